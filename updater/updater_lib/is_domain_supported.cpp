// Whether the model supports Windows domains.
#include "updater_lib_internal.h"

extern "C" int IsDomainSupported(void) {
    return VLIBCFileCheckKeyValue(VLIBC_INFO_DEFAULTS_CONF, "supportdomain", "yes", 0);
}
