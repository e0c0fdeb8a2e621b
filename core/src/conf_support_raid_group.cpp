#include "conf_internal.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_support_raid_group");

// Asked once per process; the answer is never refreshed.
extern "C" int VLIBCConfSupportRaidGroup(void) {
    static const int supported =
        vlibc::ConfAskYes(kUnit, "/bin/get_key_value " VLIBC_INFO_DEFAULTS_CONF " supportraidgroup");
    return supported;
}
