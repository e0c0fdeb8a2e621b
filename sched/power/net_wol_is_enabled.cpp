// Whether a LAN port wakes the unit on LAN.
#include <stdio.h>
#include <string.h>

#include "sched_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"

VLIBC_UNIT("net_wol_is_enabled");

extern "C" int VEXONetWOLIsEnabled(const char *szIf) {
    if (!szIf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_DEFAULTS_CONF, "support_wol", "yes", 0) != 1) {
        return 0;
    }
    char key[32];
    int n = snprintf(key, sizeof key, "%s%s", szIf, "_wol_options");
    if (n < 0 || static_cast<size_t>(n) >= sizeof key) {
        return 0;  // a cut key would be another port's setting
    }
    char options[32];
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, key, options, sizeof options, 0) <= 0) {
        return 0;
    }
    return strcmp(options, "d") != 0 ? 1 : 0;
}
