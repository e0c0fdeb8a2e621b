// A user by uid: a local user from the user database, else the name service.
#include <pwd.h>

#include <string>
#include <vector>

#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "user_internal.h"
#include "user_nss.h"

// Finds a user by uid, first in the user database and then in the name service. UserDBGetByUid
// makes its lookups under one account lock: the uid table gives a name, and UserDBGet uses that
// name as the key to the other tables. When this fails for whatever reason, VEXOUserGetByUid asks
// getpwuid_r and lets UserFromNss build the record.
VLIBC_UNIT("user_get_by_uid");

using namespace vexouser;

namespace {

int UserDBGetByUid(uid_t uid, VEXO_USER **ppUser) {
    vexoacct::AccountLock lock;
    if (lock.Take() != 0) {
        return -1;
    }
    VEXO_USER_DB *pDb = VEXOUserDBOpen();
    if (!pDb) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // Declared after the lock, so the tables are closed before the lock object is destroyed, on
    // each return below.
    vlibc::ScopeExit close([&] { VEXOUserDBClose(pDb); });
    const vexoacct::IdKey key(static_cast<uint32_t>(uid));
    vlibc::UniqueMalloc<void> buf;
    size_t cb = 0;
    if (VLIBCBdbGet(pDb->pUid, key.sz, sizeof key.sz, buf.addr(), &cb) != 0) {
        if (VLIBCErrGet() == VLIBC_E_NOTFOUND) {
            VLIBC_ERR(VEXO_E_USER_NOTFOUND);
        }
        return -1;
    }
    // The uid table stores names already in upper case, so this one serves as a key without
    // another conversion.
    const std::string name(vlibc::CText(std::string_view(static_cast<const char *>(buf.get()), cb)));
    if (VEXOUserNameTypeGet(name.c_str()) != VEXO_USER_NAME_LOCAL) {
        return -1;
    }
    return UserDBGet(pDb, name.c_str(), ppUser);
}

}  // namespace

extern "C" int VEXOUserGetByUid(uid_t uid, VEXO_USER **ppUser) try {
    VLIBC_CHECK_ARG(((void *)0) != ppUser, -1);
    if (UserDBGetByUid(uid, ppUser) == 0) {
        return 0;
    }
    struct passwd pw, *found = nullptr;
    std::vector<char> buf;
    // pw's strings lie in buf, which must stay alive until UserFromNss has copied them.
    int rc = NssCall(buf, [&](char *b, size_t cb) { return getpwuid_r(uid, &pw, b, cb, &found); });
    if (rc == ERANGE) {
        VLIBC_LOG(LOG_ERR, "getpwuid_r failed. [%u]. Too many buffer needed.", static_cast<unsigned>(uid));
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (!found) {
        VLIBC_ERR(rc == 0 ? VEXO_E_USER_NOTFOUND : VEXO_E_USER_NSS);
        return -1;
    }
    return UserFromNss(pw, ppUser);
} VLIBC_CATCH_ALL(-1)
