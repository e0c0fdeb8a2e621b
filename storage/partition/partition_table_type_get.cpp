// The kind of partition table a disk carries.
#include <stdint.h>
#include <syslog.h>

#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vlibc/impl/unit.h"

// Reads the first sector of a disk and tells from it whether there is no table, an MS-DOS one or a
// GPT one.
VLIBC_UNIT("partition_table_type_get");

namespace {

constexpr size_t kEntries = 446;  // the four 16-byte partition entries
constexpr size_t kEntryType = 4;  // the type byte in an entry
constexpr uint8_t kProtective = 0xEE;

}  // namespace

extern "C" int VEXOPartitionTableTypeGet(const char *szDisk, int *pKind) {
    if (!szDisk || !pKind) {
        VLIBC_LOG(LOG_ERR, "VEXOReadOneSectorF");
        return -1;
    }
    uint8_t sector[512];
    if (VEXOReadOneSectorFromDev(szDisk, 0, sector) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXOReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDisk, VLIBCErrGet());
        return -1;
    }
    int kind = PARTITION_TABLE_NONE;
    // Without the two signature bytes at the end of the sector, the entries are not looked at and
    // the kind stays NONE.
    if (sector[510] == 0x55 && sector[511] == 0xAA) {
        kind = PARTITION_TABLE_MSDOS;
        for (size_t k = 0; k < 4; ++k) {
            // Looks at bytes 450, 466, 482 and 498. One protective entry in any slot is enough for
            // GPT, even beside ordinary entries.
            if (sector[kEntries + 16 * k + kEntryType] == kProtective) {
                kind = PARTITION_TABLE_GPT;
                break;
            }
        }
    }
    VLIBC_LOG(LOG_ERR, "pTable %d", kind);
    *pKind = kind;
    return 0;
}
