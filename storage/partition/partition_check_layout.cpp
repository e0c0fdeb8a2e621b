// Whether a disk carries one of the known layouts.
#include <syslog.h>

#include "partition_internal.h"
#include "vexo/partition.h"
#include "vlibc/impl/unit.h"

// Reads partitions 1 and 2 of a disk and looks for a layout table row that has the same start,
// size and type for both, under the given raid flag and the unit's built-in storage flag.
// Partition 3 is not compared.
VLIBC_UNIT("partition_check_layout");

namespace {

// The sign test comes before the cast, so a negative size cannot turn into a huge unsigned one and
// match a row.
bool Equal(const PARTITION_LAYOUT_PART &row, uint64_t start, int64_t size, int type) {
    return row.ullStart == start && size >= 0 && row.ullSize == static_cast<uint64_t>(size) &&
           row.type == static_cast<uint32_t>(type);
}

}  // namespace

extern "C" int VEXOPartitionCheckLayout(const char *szDisk, int raid, int *pVersion) {
    if (!szDisk) {
        return 0;
    }
    const int buildin = vexopart::BuildinStorage();
    uint64_t start[2];
    int64_t size[2];
    int type[2];
    for (int i = 0; i < 2; ++i) {
        size[i] = RCPartitionConfigs(i + 1, szDisk, &start[i], &type[i]);
        // A disk without one of the two partitions gives the same 0 as a disk with an unknown
        // layout.
        if (size[i] == -1) {
            VLIBC_LOG(LOG_DEBUG, "%s: dont contain partition [%d]", szDisk, i + 1);
            return 0;
        }
    }
    for (const PARTITION_LAYOUT &row : gPartitionLayoutTable) {
        if (row.raid == static_cast<uint32_t>(raid) && row.buildin == static_cast<uint32_t>(buildin) &&
            Equal(row.part[0], start[0], size[0], type[0]) && Equal(row.part[1], start[1], size[1], type[1])) {
            if (pVersion) {
                *pVersion = static_cast<int>(row.version);
            }
            return 1;
        }
    }
    return 0;
}
