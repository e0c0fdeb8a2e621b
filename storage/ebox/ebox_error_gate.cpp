// The question every chip operation asks first: is the chip in error handling?
#include "ebox_internal.h"

namespace vexoebox {

Gate ErrorGate(EBOX_HANDLE *h) {
    if (!h->ops.ErrorProcessGet) {
        return Gate::kClear;
    }
    int inErrorHandling = 0;
    if (!h->ops.ErrorProcessGet(h, &inErrorHandling)) {
        return Gate::kFailed;
    }
    return inErrorHandling ? Gate::kErrorHandling : Gate::kClear;
}

Gate ErrorGateCoded(const char *unit, EBOX_HANDLE *h) {
    Gate g = ErrorGate(h);
    if (g == Gate::kFailed) {
        VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
    }
    return g;
}

}  // namespace vexoebox
