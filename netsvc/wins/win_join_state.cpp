// The state file of a domain join or leave: each step's last message, and the
// first failure since the pair last read "start" or "success".
#include <string.h>

#include "vexo/wins.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("win_join_state");

namespace {

// A recorded text that "start" or "success" begins with (an empty one too)
// is no failure: the next message takes its place.
bool IsNoFailure(const char *recorded) {
    const size_t n = strlen(recorded);
    return strncmp(recorded, "start", n) == 0 || strncmp(recorded, "success", n) == 0;
}

}  // namespace

extern "C" int WINIState1Set(const char *szKey, const char *szValue) {
    VLIBC_CHECK_ARG(((void *)0) != szKey, -1);
    VLIBC_CHECK_ARG(NULL != szValue, -1);
    if (VLIBCFileSetKeyValue(VEXO_WINLOCK_STATE, szKey, szValue, "%s=%s\n") < 0) {
        return -1;
    }
    char recorded[1024] = "";
    const int n = VLIBCFileGetKeyValue(VEXO_WINLOCK_STATE, "winstate_error", recorded, sizeof recorded, 0);
    if (n < 0) {
        return -1;
    }
    if (n > 0 && !IsNoFailure(recorded)) {
        return 0;  // the first failure stays
    }
    if (VLIBCFileSetKeyValue(VEXO_WINLOCK_STATE, "winstate_func", szKey, "%s=%s\n") < 0 ||
        VLIBCFileSetKeyValue(VEXO_WINLOCK_STATE, "winstate_error", szValue, "%s=%s\n") < 0) {
        return -1;
    }
    return 0;
}
