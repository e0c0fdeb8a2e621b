// Shared by the forwarders to the HA library.
#ifndef VEXO_HA_INTERNAL_H
#define VEXO_HA_INTERNAL_H

#include "vexo/ha.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexoha {

// The priority of a storage CGI while it waits for the HA library.
inline constexpr HA_PRIORITY kStorageCgiPriority = {-15, 8192};

// Calls the library's entry point `symbol` with args and returns its answer,
// or `failure` when HA does not run or the library or the entry point is
// missing.  In a storage CGI the call runs at kStorageCgiPriority; the library
// is closed and the priority restored on every way out.
template <typename R, typename... Args>
R Forward(const char *symbol, R failure, Args... args) {
    HA_PRIORITY own{};
    const bool boosted = HAIsStorageCGI() && HAPriorityGet(&own) == 1;
    if (boosted) {
        HAPrioritySet(&kStorageCgiPriority);
    }
    vlibc::ScopeExit restore([&] {
        if (boosted) {
            HAPrioritySet(&own);
        }
    });
    void *fp = nullptr;
    if (VEXOHADlGetFP(symbol, &fp) != 0) {
        return failure;
    }
    vlibc::ScopeExit close([] { VEXOHADlClose(); });
    if (!fp) {
        return failure;
    }
    return reinterpret_cast<R (*)(Args...)>(fp)(args...);
}

}  // namespace vexoha

#endif
