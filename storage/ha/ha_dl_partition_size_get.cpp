// The size the HA library gives a disk or one of its partitions.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" uint64_t VEXOHADlPartitionSizeGet(const char *szDiskPath, int iPart) {
    return vexoha::Forward<uint64_t, const char *, int>("VEXOHAGetPartitionSize", 0, szDiskPath, iPart);
}
