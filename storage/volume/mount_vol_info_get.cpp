// The mounted volume that a path lies on.
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <memory>
#include <new>

#include "vexo/fs.h"
#include "vexo/volume.h"
#include "volume_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("mount_vol_info_get");

namespace {

using vexovol::SetField;

// The file system mounted at the first n components of szPath: 1 mounted (*ppFs), 0 not or
// the path has fewer components, -1 when the lookup failed (logged).
int LookUp(const char *szPath, char *szWork, size_t cbWork, int n, FS_INFO **ppFs) {
    if (VolumePathKeepComponents(szPath, szWork, cbWork, n) != 0) {
        return 0;
    }
    const int rc = FSInfoGet(szWork, ppFs);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to FSInfoGet (%s)", szWork);
    }
    return rc;
}

// A removable disk's file system: the mount point of the first two components
// (/volumeUSB1/usbshare1-2), else of the first one (/volumeUSB1).
int RemovableGet(const char *szPath, char *szWork, size_t cbWork, const VOLUME_ID &id, VEXOVOLINFO *pInfo) {
    FS_INFO *fs = nullptr;
    vlibc::ScopeExit freeFs([&fs] { FSInfoFree(fs); });
    int rc = LookUp(szPath, szWork, cbWork, 2, &fs);
    if (rc != 1) {
        rc = LookUp(szPath, szWork, cbWork, 1, &fs);
    }
    if (rc < 0) {
        VLIBC_ERR(VLIBC_E_NOOBJ);
        return -1;
    }
    if (rc == 0) {
        if (pInfo) {
            pInfo->writable = 0;
        }
        VLIBC_ERR(VLIBC_E_NOOBJ);
        return -1;
    }
    if (!pInfo) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    pInfo->number = id.number;
    pInfo->kind = id.kind;
    pInfo->location = VOLUME_LOCATION_REMOVABLE;
    pInfo->mounted = 1;
    SetField(pInfo->szMountPath, szWork);
    SetField(pInfo->szDevPath, fs->szDevice);
    pInfo->ullAvail = fs->ullAvailBytes;
    pInfo->ullTotal = fs->ullTotalBytes;
    pInfo->fsType = fs->fsType;
    pInfo->writable = fs->mountMode == FS_MOUNT_RW;
    return 0;
}

// An internal volume: the record of the volume whose root is the path's first component.
int InternalGet(const char *szPath, char *szWork, size_t cbWork, VEXOVOLINFO *pInfo) {
    if (VolumePathKeepComponents(szPath, szWork, cbWork, 1) != 0) {
        return -1;
    }
    VEXOVOLINFOLIST *list = VEXOMountVolInfoEnum(0);
    vlibc::ScopeExit freeList([&list] { VEXOVolInfoListFree(list); });
    for (const VEXOVOLINFOLIST *p = list; p; p = p->pNext) {
        if (strcmp(p->info.szMountPath, szWork) == 0) {
            if (pInfo) {
                *pInfo = p->info;
            }
            return 0;
        }
    }
    VLIBC_ERR(VLIBC_E_NOOBJ);
    return -1;
}

}  // namespace

extern "C" int VEXOMountVolInfoGet(const char *szPath, VEXOVOLINFO *pInfo) {
    if (!szPath || szPath[0] != '/') {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Room for the whole path and its NUL: a path kept whole fills it.
    const size_t cbWork = strlen(szPath) + 1;
    std::unique_ptr<char[]> work(new (std::nothrow) char[cbWork]);
    if (!work) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    VOLUME_ID id = {0, 0};
    if (VEXOVolumePathTypeGet(szPath, &id) != 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (id.kind == VOLUME_TYPE_USB || id.kind == VOLUME_TYPE_SATA) {
        return RemovableGet(szPath, work.get(), cbWork, id, pInfo);
    }
    return InternalGet(szPath, work.get(), cbWork, pInfo);
}
