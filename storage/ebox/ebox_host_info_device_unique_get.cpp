// The model of a chip's unit: key Unique of its info file.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_host_info_device_unique_get");

extern "C" int VEXOEboxHostInfoDeviceUniqueGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf) {
    if (!pHandle || !szBuf || cbBuf < vexoebox::kIdSize) {
        return 0;
    }
    if (!vexoebox::InfoKeyGet(pHandle->szInfoPath, "Unique", szBuf, cbBuf)) {
        VLIBC_LOG(LOG_ERR, "Failed to get Unique of host %u", static_cast<unsigned>(pHandle->hostNo));
        return 0;
    }
    return 1;
}
