#include "conf_internal.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_support_raid");

// Asked once per process; the answer is never refreshed.
extern "C" int VLIBCConfSupportRaid(void) {
    static const int supported =
        vlibc::ConfAskYes(kUnit, "/bin/get_key_value " VLIBC_INFO_DEFAULTS_CONF " supportraid");
    return supported;
}
