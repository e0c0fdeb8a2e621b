// The analysis of a patch before anything is written: the patch's version,
// room for it on the system partition and a data volume, the running system
// and, in the installer environment, the system installed on the disk.
#include <stdint.h>
#include <stdio.h>
#include <strings.h>

#include <limits>
#include <string>

#include "updt_internal.h"
#include "vexo/disk.h"
#include "vexo/fs.h"
#include "vexo/updater.h"
#include "vexo/volume.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace {

constexpr const char kDiskRoot[] = "/tmpRoot";

// The walk over the read-write mount points under /volume: 0 passed, -1 no
// internal volume with room, -2 the mount points cannot be listed.
int PackageRoomWalk(int64_t neededKb) {
    VLIBC_SZLIST *pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        return -2;
    }
    vlibc::ScopeExit freeList([&pList] { VLIBCSzListFree(pList); });
    const FS_PATH_FILTER filter = {"/volume", FS_PATH_FILTER_RW};
    if (VEXOFSPathEnum(&pList, &filter) < 0) {
        UPDT_ERR_LOG("Failed to enumerate file system path, errno=%d \n", VLIBCErrGet());
        return -2;
    }
    int nExternal = 0;
    bool roomFound = false;
    for (int i = 0; i < pList->nItem && !roomFound; ++i) {
        const char *szPath = pList->ppszItem[i];
        VOLUME_ID id = {0, 0};
        VEXOVolumePathTypeGet(szPath, &id);
        if (id.kind != VOLUME_TYPE_INTERNAL) {
            ++nExternal;
            continue;
        }
        const uint64_t freeKb = VEXOFSAvailSizeGet(szPath) / 1024;
        roomFound = neededKb < 0 || freeKb > static_cast<uint64_t>(neededKb);
    }
    if (pList->nItem == nExternal) {
        return 0;  // no internal volume: nothing to test
    }
    UPDT_ERR_LOG("[%s] Find [%d] internal volume, external volume count= [%d]", "CheckPackageSize", pList->nItem,
                 nExternal);
    if (roomFound) {
        return 0;
    }
    char szText[256];
    snprintf(szText, sizeof(szText),
             "Insufficient capacity for update. Please make sure the volume has at least %.2f MB available.",
             static_cast<double>(neededKb / 1024 + 1));
    updt::ExtraMsgSet(szText);
    return -1;
}

}  // namespace

extern "C" int CheckPackageSize(const UPDT_PATCH_INFO *pPatch) try {
    if (!pPatch) {
        UPDT_ERR_LOG("bad parameters");
        return UPDT_ERR_SPACE;
    }
    // The packages are unpacked beside their archive; the index database is not counted.
    int64_t neededKb = 0;
    if (__builtin_mul_overflow(pPatch->packageextractsize, int64_t(2), &neededKb)) {
        neededKb = std::numeric_limits<int64_t>::max();
    }
    const int walk = PackageRoomWalk(neededKb);
    UPDT_ERR_LOG("%s, err=%d", "CheckPackageSize", walk == 0 ? 0 : -1);
    return walk == 0 ? UPDT_OK : UPDT_ERR_SPACE;
} UPDT_CATCH_ALL(UPDT_ERR_SPACE)

namespace {

// Steps 1 to 6: the patch against the running system.
int AnalyzeRunningSystem(int fNetInstall, UPDT_PATCH_INFO *pPatch) {
    int err = UPDT_ERR_READ_PATCH_VER;
    if (PatchInfoGet(gUpdt.szUpdateDir, pPatch, &err) != 0) {
        return err;
    }
    if (updt::PatchImageNotPlain()) {
        return UPDT_ERR_BOOTMEDIAOP;
    }
    if (!SysPartRoomCheck(pPatch->extractsize)) {
        updt::ExtraMsgSet("System volume is insufficient to extract upgrade patch, please backup all files and "
                          "restore to factory default.");
        return UPDT_ERR_SPACE;
    }
    UPDT_VERSION_INFO sys = {};
    err = UPDT_ERR_READ_VER;
    if (SysInfoGet("/", &sys, &err) != 0) {
        return err;
    }
    err = UPDT_ERR_VERSION;
    if (VersionCheck(&sys, pPatch, fNetInstall, 0, &err) != 0) {
        return err;
    }
    if (strncasecmp(sys.unique, pPatch->unique, 32) != 0) {
        UPDT_ERR_LOG("Org Unique = [%s], New Unique=[%s]", sys.unique, pPatch->unique);
        return UPDT_ERR_COMPANY;
    }
    return CheckPackageSize(pPatch);
}

// Step 8: the patch against the system installed on the disk.
int AnalyzeDiskSystem(const UPDT_PATCH_INFO *pPatch) {
    char szDev[32] = "";
    if (VEXODiskSysDevicePathGet(szDev, sizeof(szDev)) != 0 || MountRootPartition(szDev, kDiskRoot) != 0) {
        UPDT_ERR_LOG("fail to mount root partition at %s", kDiskRoot);
        return UPDT_ERR_MOUNT_ROOT;
    }
    UPDT_VERSION_INFO disk = {};
    int err = UPDT_ERR_READ_VER;
    if (SysInfoGet(kDiskRoot, &disk, &err) != 0) {
        return UPDT_OK;  // no installed system to compare with
    }
    err = UPDT_ERR_VERSION;
    if (VersionCheck(&disk, pPatch, 1, 1, &err) != 0) {
        return err;
    }
    return UPDT_OK;
}

}  // namespace

extern "C" int AnalyzePatch(int fNetInstall, UPDT_PATCH_INFO *pPatch) {
    // In the installer environment the disk's system partition is let go
    // whatever the outcome, also when it was never mounted.
    vlibc::ScopeExit unmount([fNetInstall] {
        if (fNetInstall) {
            UnmountPath(kDiskRoot);
        }
    });
    int result = AnalyzeRunningSystem(fNetInstall, pPatch);
    if (result != UPDT_OK || !fNetInstall) {
        return result;
    }
    return AnalyzeDiskSystem(pPatch);
}
