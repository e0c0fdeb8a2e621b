#include <string.h>

#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_support_uart2");

namespace {
int g_checked = 0;
int g_supported = 0;
}  // namespace

// Read once per process; only the exact value "yes" counts.
extern "C" int VLIBCConfSupportUart2(void) {
    if (!g_checked) {
        g_checked = 1;
        char value[512] = {};
        if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, "supportuart2", value, sizeof value, 0) > 0 &&
            strcmp(value, "yes") == 0) {
            g_supported = 1;
        }
    }
    return g_supported;
}
