// The info-file readers every chip and unit handle shares.
#include "ebox_internal.h"

namespace vexoebox {

namespace {

// One key of the handle's info file into the caller's buffer (at least
// minSize bytes); 1 when a value that is not empty was read.
int KeyGet(EBOX_HANDLE *h, const char *key, char *szBuf, int cbBuf, int minSize) {
    if (!h || !szBuf || cbBuf < minSize) {
        return 0;
    }
    return InfoKeyGet(h->szInfoPath, key, szBuf, cbBuf) && szBuf[0] ? 1 : 0;
}

}  // namespace

int EboxHostInfoVendorIdGet(EBOX_HANDLE *h, char *szBuf, int cbBuf) {
    return KeyGet(h, "vendorid", szBuf, cbBuf, 1);
}

int EboxHostInfoDeviceIdGet(EBOX_HANDLE *h, char *szBuf, int cbBuf) {
    return KeyGet(h, "deviceid", szBuf, cbBuf, kIdSize);
}

int EboxHostInfoDiskPathGet(EBOX_HANDLE *h, char *szBuf, int cbBuf) {
    return KeyGet(h, "vexo_device_list", szBuf, cbBuf, kListSize);
}

int EboxHostInfoDeviceListExist(EBOX_HANDLE *h) {
    char list[kListSize];
    return KeyGet(h, "vexo_device_list", list, sizeof list, kListSize);
}

}  // namespace vexoebox
