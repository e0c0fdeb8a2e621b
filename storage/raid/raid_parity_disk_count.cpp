// How many members a level can lose.
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Maps a level bit and a member count to a number of disks, or -1 for an unknown level.
VLIBC_UNIT("raid_parity_disk_count");

extern "C" int VEXORaidParityDiskCount(uint32_t level, int raidDisks) {
    switch (level) {
    case RAID_LEVEL_0:
    case RAID_LEVEL_LINEAR: return 0;
    case RAID_LEVEL_1: return raidDisks - 1;
    case RAID_LEVEL_5: return 1;
    case RAID_LEVEL_6: return 2;
    // Integer division rounds down: 4 members give 2, and 5 give 2 as well.
    case RAID_LEVEL_10: return raidDisks / 2;
    }
    VLIBC_LOG(LOG_DEBUG, "bad parameters: unknown raid level='%d'", int(level));
    return -1;
}
