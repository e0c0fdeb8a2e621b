// The built-in port(s) of one settings key.
#include <string>

#include "servconf_internal.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("get_service_port");

namespace {

// 1 with the port, 0 for an absent key, -1 for a failed read or a value that
// is not a port.
int PortOf(const char *key, int &port) {
    std::string value;
    const int rc = netsvc::ReadSetting(VLIBC_INFO_CONF, key, value);
    if (rc <= 0) {
        return rc;
    }
    if (!netsvc::ParsePortNumber(netsvc::TrimBlanks(value), port)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return 1;
}

}  // namespace

extern "C" int GetServicePort(const char *szKey, VLIB_PORT_RANGE *pSet) try {
    if (!szKey || !pSet) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_SERVICE_CONF_PORT range{};
    const int got = PortOf(szKey, range.port);
    if (got < 0) {
        return -1;
    }
    range.port_end = range.port;
    if (strcmp(szKey, "ftplowport") == 0) {
        const int high = PortOf("ftphighport", range.port_end);
        if (high < 0 || (high == 1 && got == 0)) {
            if (high == 1) {
                VLIBC_ERR(VLIBC_E_ARG);  // a passive range without its low port
            }
            return -1;
        }
        if (high == 0) {
            return 0;
        }
        range.is_range = 1;
    }
    return got == 1 ? VLIBPortRangeAdd(pSet, &range) : 0;
}
VLIBC_CATCH_ALL(-1)
