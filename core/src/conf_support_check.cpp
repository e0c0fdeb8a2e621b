#include <strings.h>

#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_support_check");

extern "C" int VLIBCConfSupportCheck(const char *szKey) {
    if (!szKey) {
        return 0;
    }
    // A missing key, or a value too long for the buffer, leaves it empty.
    char value[5] = {};
    VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, szKey, value, sizeof value, 0);
    return strcasecmp(value, "yes") == 0 ? 1 : 0;
}
