// The disk check (-d): the system installed on the disk against the patch in
// the volume-path directory, allowed only in the installer environment.
#include "updt_internal.h"
#include "vexo/disk.h"
#include "vexo/updater.h"

int UPDTDiskCheck(void) {
    static const char kRoot[] = "/tmpRoot";
    if (!gUpdt.fNetInstall) {
        UPDT_ERR_LOG("Bad parameters: is network install: %d", 0);
        return -1;
    }
    char dev[32] = "";
    int result = UPDT_OK;
    if (VEXODiskSysDevicePathGet(dev, sizeof dev) != 0 || MountRootPartition(dev, kRoot) != 0) {
        UPDT_ERR_LOG("fail to mount root partition at %s", kRoot);
        result = UPDT_ERR_MOUNT_ROOT;
    } else {
        UPDT_VERSION_INFO sys{};
        UPDT_PATCH_INFO patch{};
        int err = 0;
        if (SysInfoGet(kRoot, &sys, &err) != 0) {
            result = UPDT_OK;  // no readable system on the disk: nothing to compare with
        } else if (PatchInfoGet(gUpdt.szVolume, &patch, &err) != 0) {
            result = err;
        } else if (VersionCheck(&sys, &patch, 1, 1, &err) != 0) {
            result = err;
        }
    }
    UnmountPath(kRoot);
    return result;
}
