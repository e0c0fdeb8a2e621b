// The room a member needs beyond its component size.
#include "vexo/raid.h"

extern "C" uint64_t VEXORaidSuperblockSizeGet(const RAID_INFO *pInfo) {
    (void)pInfo;  // the same for every array
    return 65536;
}
