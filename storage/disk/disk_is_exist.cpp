// Whether a device is there: it opens and tells its size.
#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_is_exist");

extern "C" int VEXODiskIsExist(const char *szDevPath) {
    if (!szDevPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    uint64_t bytes = 0;
    return vexodisk::DeviceBytesGet(kUnit, szDevPath, &bytes, true) == vexodisk::DevSize::kOk ? 1 : 0;
}
