// The row of the layout table for a version.
#include "partition_internal.h"
#include "vexo/partition.h"
#include "vlibc/impl/unit.h"

// Finds the layout table row whose version, raid flag and built-in flag all match, and returns its
// index or -1.
VLIBC_UNIT("partition_layout_index_get");

extern "C" int VEXOPartitionLayoutIndexGet(int version, int raid) {
    // Version 0 counts as 7, so with raid 1 and no built-in storage it gives index 9.
    if (version == 0) {
        version = 7;
    }
    const int buildin = vexopart::BuildinStorage();
    for (int i = 0; i < PARTITION_LAYOUT_COUNT; ++i) {
        const PARTITION_LAYOUT &row = gPartitionLayoutTable[i];
        if (row.version == static_cast<uint32_t>(version) && row.raid == static_cast<uint32_t>(raid) &&
            row.buildin == static_cast<uint32_t>(buildin)) {
            return i;
        }
    }
    return -1;
}
