// The acting user's name, as the event log records it.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vexo/user.h"
#include "vlibc/impl/unit.h"

// Takes the name from USERNAME or else from the effective uid's user record, into one static
// buffer that the next call overwrites.
VLIBC_UNIT("log_user_name_get");

namespace {

constexpr size_t kNameBuffer = 256;

}  // namespace

extern "C" const char *VEXOLogUserNameGet(void) {
    static char szName[kNameBuffer];
    memset(szName, 0, sizeof szName);
    if (const char *env = getenv("USERNAME")) {
        // One byte less than the buffer keeps memset's last zero as the terminator: 255 bytes at
        // most.
        strncpy(szName, env, sizeof szName - 1);
    } else {
        VEXO_USER *pUser = nullptr;
        if (VEXOUserGetByUid(geteuid(), &pUser) == 0) {
            strncpy(szName, pUser->szName, sizeof szName - 1);
        }
        VEXOUserFree(pUser);
    }
    if (strcmp(szName, "root") == 0) {
        strcpy(szName, "SYSTEM");
    }
    return szName;
}
