// The record of one disk: its parsed path, device, model, size and temperature.
#include <errno.h>
#include <stdlib.h>

#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Fills a zeroed record step by step and hands it over only when the path, the whole-disk name and
// the size have all been obtained. Returns 1 with a record the caller must release with
// VEXODiskInfoFree, 0 when the node has no device behind it, and -1 on failure; *ppInfo is written
// only with 1.
VLIBC_UNIT("disk_info_get");

extern "C" int VEXODiskInfoGet(const char *szPath, DISK_INFO **ppInfo) try {
    if (!szPath || !ppInfo) {
        VLIBC_LOG(LOG_ERR, "bad paramters");
        return -1;
    }
    vlibc::UniqueMalloc<DISK_INFO> info(static_cast<DISK_INFO *>(calloc(1, sizeof(DISK_INFO))));
    if (!info.get()) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc for %s, errno=%m", szPath);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (VEXODiskPathParse(szPath, &info.get()->pathInfo) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to parse disk path %s", szPath);
        return -1;
    }
    char disk[128];
    // For /dev/sda3 this gives /dev/sda, so size, model and temperature belong to the whole disk
    // while pathInfo keeps partition 3.
    if (VEXODiskPartitionNumRemove(szPath, disk, sizeof disk) != 0) {
        return -1;
    }
    const std::string dev = vexodisk::DevPath(disk);
    if (!vexodisk::CopyOut(dev, info.get()->szDevicePath, sizeof info.get()->szDevicePath)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    uint64_t bytes = 0;
    switch (vexodisk::DeviceBytesGet(kUnit, dev.c_str(), &bytes, true)) {
    case vexodisk::DevSize::kOk:
        break;
    case vexodisk::DevSize::kAbsent:
        return 0;
    case vexodisk::DevSize::kFailed:
        return -1;
    }
    DISK_INFO *p = info.get();
    // Rounds down to whole 512-byte sectors: 1000 bytes become 512.
    p->ullSize = bytes / 512 * 512;
    // Without a model the text stays empty.
    VEXODiskLnxDiskGetModel(dev.c_str(), p->szModel, sizeof p->szModel);
    // A failed reading does not fail the call either.
    p->temperature = VEXODiskTemperatureGet(dev.c_str());
    *ppInfo = info.release();
    return 1;
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXODiskInfoFree(DISK_INFO *pInfo) { free(pInfo); }
