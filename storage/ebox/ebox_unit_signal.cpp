// A unit has no semaphore of its own: its chips give theirs back.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_signal");

namespace vexoebox {

int EboxUnitSignal(EBOX_HANDLE *) {
    VLIBC_LOG(LOG_ERR, "This function should not be called!!!.");
    return 1;
}

}  // namespace vexoebox
