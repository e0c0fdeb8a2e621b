// The number under which a removable disk is shown, from its device name.
#include "vexo/disk.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_dev_get_postfix_number");

extern "C" int VEXODiskDevGetPostfixNumber(const char *szDevice, int *pNumber, int portType) {
    if (!szDevice || !pNumber) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pNumber = -1;
    const char *table = nullptr;
    if (portType == DISK_PORT_ESATA) {
        table = "/tmp/esataguidtab";
    } else if (portType == DISK_PORT_USB) {
        table = "/tmp/usbguidtab";
    } else {
        VLIBC_LOG(LOG_ERR, "DISK_PORT_TYPE unsupported %d", portType);
        return -1;
    }
    char guid[256];
    // path-ok: a fixed name in sticky /tmp: the core's reader takes only root's own file there
    int rc = VLIBCFileGetKeyValue(table, szDevice, guid, sizeof guid, 0);
    if (rc == 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
    }
    if (rc <= 0) {
        return -1;
    }
    return VEXODiskGuidGetPostfixNumber(guid, pNumber, portType);
}
