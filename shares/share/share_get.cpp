// A share by name, and the frame of every share query: the smb lock shared,
// the default database opened, checked, read and closed.
#include "share_internal.h"
#include "vlibc/lock.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_get");

namespace {

constexpr int kReadLockSeconds = 5;

}  // namespace

namespace vexoshare {

int ReadShares(const std::function<int(VEXO_SHARE_DB *)> &fn) {
    if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_SH, kReadLockSeconds) != 0) {
        return -1;
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_SMB); });
    VEXO_SHARE_DB *pDb = VEXOShareDBOpenDefault();
    if (!pDb) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    vlibc::ScopeExit close([&] { CloseKeepingError(pDb); });
    return fn(pDb);
}

void CloseKeepingError(VEXO_SHARE_DB *pDb) {
    const vlibc::ErrState before;
    if (VEXOShareDBClose(pDb) != 0) {
        before.Restore();
    }
}

}  // namespace vexoshare

extern "C" int VEXOShareGet(const char *szName, VEXO_SHARE **ppShare) try {
    if (!szName || !ppShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return vexoshare::ReadShares([&](VEXO_SHARE_DB *pDb) { return VEXOShareDBGet(pDb, szName, ppShare); });
} VLIBC_CATCH_ALL(-1)
