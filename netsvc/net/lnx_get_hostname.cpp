// The host name, up to its first dot.
#include <string.h>
#include <unistd.h>

#include "vexo/net.h"
#include "vlibc/lock.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("lnx_get_hostname");

namespace {
constexpr int kLockSeconds = 5;
constexpr size_t kNameBuf = 64;
}  // namespace

extern "C" int VEXOILnxGetHostname(char *szBuf) {
    if (!szBuf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCFileLock(VLIBC_LOCK_HOST | VLIBC_LOCK_SH, kLockSeconds) != 0) {
        return -1;
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_HOST); });
    char name[kNameBuf];
    // glibc refuses a name that does not fit, with its NUL, in the buffer.
    if (gethostname(name, sizeof name) != 0 || !memchr(name, '\0', sizeof name)) {
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return -1;
    }
    name[strcspn(name, ".")] = '\0';
    strcpy(szBuf, name);
    return name[0] ? 1 : 0;
}
