// Handlers that are not built yet.
//
// Each name below is a placeholder that logs that the handler is not available
// yet and returns 0, so the tables can point at every handler by its real name
// and no row fails or ends a table early.  When a handler is built it leaves
// this file: delete its line from the list below and define the function in
// its own source file.
#include <stddef.h>

#include "config_handlers.h"

#define CONFIG_PENDING_HANDLERS(X)  \
    X(UpdateRecycleBinConf)         \
    X(UpdateBkpTaskConf)

extern "C" int ConfigUpdateHandlerNotReady(const char *szName) {
    CONFIG_UPDATE_LOG("%s: handler not available yet", szName ? szName : "(null)");
    return 0;
}

#define CONFIG_PENDING_DEFINE(name) \
    extern "C" int name(void) { return ConfigUpdateHandlerNotReady(#name); }
CONFIG_PENDING_HANDLERS(CONFIG_PENDING_DEFINE)
#undef CONFIG_PENDING_DEFINE

namespace {

#define CONFIG_PENDING_ENTRY(name) name,
int (*const kPending[])(void) = {CONFIG_PENDING_HANDLERS(CONFIG_PENDING_ENTRY) nullptr};
#undef CONFIG_PENDING_ENTRY

}  // namespace

extern "C" int ConfigUpdateHandlerIsPending(int (*pfnHandler)(void)) {
    for (size_t i = 0; pfnHandler && kPending[i]; ++i) {
        if (kPending[i] == pfnHandler) {
            return 1;
        }
    }
    return 0;
}
