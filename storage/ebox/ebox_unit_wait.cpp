// A unit has no semaphore of its own: its chips take theirs.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_wait");

namespace vexoebox {

int EboxUnitWait(EBOX_HANDLE *) {
    VLIBC_LOG(LOG_ERR, "This function should not be called!!!");
    return 1;
}

}  // namespace vexoebox
