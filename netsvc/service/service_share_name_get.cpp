// The folder text of a service's data: its shared folder, "@<name>" or "@database/<name>".
#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vlibc/impl/unit.h"

// Picks a fixed format by share type and fills in the service's name, reporting a short buffer by
// the size it needs.
VLIBC_UNIT("service_share_name_get");

extern "C" int VEXOServiceShareNameGet(const VEXO_SERVICE_SETTING *pSetting, char *szBuf, int cbBuf) try {
    if (!pSetting || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *format = nullptr;
    switch (pSetting->share_type) {
    case vexosvc::kSharedFolder:
        format = "%s";
        break;
    case vexosvc::kDatabaseFolder:
        format = "@database/%s";
        break;
    case vexosvc::kHiddenFolder:
        format = "@%s";
        break;
    default:
        VLIBC_LOG(LOG_ERR, "Unknown share type [%d]", pSetting->share_type);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int n = snprintf(szBuf, static_cast<size_t>(cbBuf), format, pSetting->name);
    // "@database/mysql" has 15 characters, so a buffer of 15 holds a cut text and the result is
    // 16, the size with the terminator. Callers must test for nonzero, not just for a negative
    // value.
    if (n >= cbBuf) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return n + 1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
