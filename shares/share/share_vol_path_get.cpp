// The volume root of a share path.
#include "vexo/share_move.h"
#include "vlibc/conf.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_vol_path_get");

extern "C" int VEXOShareVolPathGet(const char *szPath, char *szBuf, int cbBuf) {
    if (!szPath || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The root ends before the second '/' (/volume1), or on units with USB
    // volumes before the third (/volumeUSB1/usbshare1-1).
    const int slashes = VLIBCConfSupportCheck("support_usb_volume") ? 3 : 2;
    const char *end = szPath;
    for (int n = 0; n < slashes; ++n) {
        end = strchr(n == 0 ? end : end + 1, '/');
        if (!end) {
            VLIBC_LOG(LOG_ERR, "Bad parameters: %s", szPath);
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    if (!vlibc::CopyOut(std::string_view(szPath, end - szPath), szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
