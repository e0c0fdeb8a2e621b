// The position of a chip inside its unit: key EMID of its info file.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_host_info_device_emid_get");

extern "C" int VEXOEboxHostInfoDeviceEmidGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf) {
    if (!pHandle || !szBuf || cbBuf < vexoebox::kIdSize) {
        return 0;
    }
    if (!vexoebox::InfoKeyGet(pHandle->szInfoPath, "EMID", szBuf, cbBuf)) {
        VLIBC_LOG(LOG_ERR, "Failed to get EMID of host %u", static_cast<unsigned>(pHandle->hostNo));
        return 0;
    }
    return 1;
}
