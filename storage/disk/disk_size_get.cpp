// The size of a device in 512-byte sectors.
#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

// Turns the byte count from DeviceBytesGet into sectors and returns 1, 0 when the node has no
// device behind it, or -1 on failure; *pullSectors is set only with 1.
VLIBC_UNIT("disk_size_get");

extern "C" int VEXODiskSizeGet(const char *szDevPath, uint64_t *pullSectors) {
    VLIBC_CHECK_ARG(szDevPath && pullSectors, -1);
    uint64_t bytes = 0;
    switch (vexodisk::DeviceBytesGet(kUnit, szDevPath, &bytes, true)) {
    case vexodisk::DevSize::kOk:
        *pullSectors = bytes / 512;
        return 1;
    case vexodisk::DevSize::kAbsent:
        return 0;
    case vexodisk::DevSize::kFailed:
        break;
    }
    return -1;
}
