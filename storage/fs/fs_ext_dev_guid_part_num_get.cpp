// The GUID and partition number of the USB or eSATA disk behind a volume path.
#include <stdio.h>

#include <string>

#include "vexo/disk_port.h"
#include "vexo/fs.h"
#include "vexo/volume.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

// Resolves a volume path to its device, picks the GUID table of the device's port kind and looks
// up the disk there. The result is 1 with both outputs filled, 0 when the volume is not on a USB
// or eSATA disk, and -1 on failure. Callers must test for 1, since the outputs are not filled on
// 0.
VLIBC_UNIT("fs_ext_dev_guid_part_num_get");

extern "C" int VEXOFSExtDevGuidPartNumGet(const char *szVolPath, char *szGuid, int cbGuid, int *pPartNum) try {
    if (!szVolPath || !szGuid || cbGuid <= 0 || !pPartNum) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VOLUME_PATH_INFO vol;
    if (VEXOVolumePathParse(szVolPath, &vol) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to parse volume path of [%s]", szVolPath);
        return -1;
    }
    if (vol.kind != VOLUME_TYPE_USB && vol.kind != VOLUME_TYPE_SATA) {
        return 0;
    }
    VEXOVOLINFO info;
    if (VEXOMountVolInfoGet(szVolPath, &info) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get mount volume info of [%s]", szVolPath);
        return -1;
    }
    const std::string dev = info.szDevPath;
    const char *table = nullptr;
    switch (VEXODiskPortTypeGet(dev.c_str())) {
    case DISK_PORT_USB:
        table = "/tmp/usbguidtab";
        break;
    case DISK_PORT_ESATA:
        table = "/tmp/esataguidtab";
        break;
    default:
        return 0;
    }
    char disk[32];
    int part = 0;
    // The letters give the disk and the digits the partition: /dev/sdb3 yields sdb and 3 with n
    // equal to 2. The width 31 leaves room in disk for the terminator.
    int n = sscanf(dev.c_str(), "/dev/%31[a-z]%d", disk, &part);
    // A file system on the whole disk, such as /dev/sdb, has no number and is reported as
    // partition 0.
    if (n == 1) {
        part = 0;
    } else if (n != 2) {
        VLIBC_LOG(LOG_ERR, "Fail to parse dev name and partition number from [%s]", dev.c_str());
        return -1;
    }
    // path-ok: a fixed name in sticky /tmp: the core's reader takes only root's own file there
    if (VLIBCFileGetKeyValue(table, disk, szGuid, cbGuid, 0) <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get GUID of %s from %s", disk, table);
        return -1;
    }
    *pPartNum = part;
    return 1;
}
VLIBC_CATCH_ALL(-1)
