// Reading a share of the share database by name.
#include <string.h>

#include "share_internal.h"
#include "vlibc/impl/unit.h"

// Turns a share name into its database key and reads the record stored under it. MakeKey
// upper-cases the name, so a lookup ignores case. VEXOShareDBGet fetches by that key and has
// VEXOShareDBUnPack fill the record, while VEXOShareDBCheckExists expects a key already made.
VLIBC_UNIT("share_db_get");

namespace vexoshare {

bool MakeKey(const char *szName, ShareKey *pKey) {
    size_t cch = 0;
    if (!szName || !vexoacct::Upper(szName, pKey->sz, sizeof pKey->sz, &cch)) {
        if (!szName) {
            VLIBC_ERR(VLIBC_E_ARG);
        }
        return false;
    }
    // The length counts the closing NUL, so "photo" gives 6; storing and deleting build their keys
    // here too and must match.
    pKey->cb = cch + 1;
    return true;
}

}  // namespace vexoshare

extern "C" int VEXOShareDBGet(VEXO_SHARE_DB *pDb, const char *szName, VEXO_SHARE **ppShare) try {
    if (!pDb || !szName || !ppShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoshare::ShareKey key;
    if (!vexoshare::MakeKey(szName, &key)) {
        return -1;
    }
    vexoacct::ValueBuffer value;
    if (VLIBCBdbGet(pDb->pBdb, key.sz, key.cb, &value.p, &value.cb) != 0) {
        // Only a missing key becomes the share error; other failures keep their own code.
        if (VLIBCErrGet() == VLIBC_E_NOTFOUND) {
            VLIBC_ERR(VEXO_E_SHARE_NOTFOUND);
        }
        return -1;
    }
    return VEXOShareDBUnPack(value.p, static_cast<int>(value.cb), ppShare);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOShareDBCheckExists(VEXO_SHARE_DB *pDb, const char *szUpperKey, int cbKey) {
    if (!pDb || !szUpperKey || cbKey <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    vexoacct::ValueBuffer value;
    if (VLIBCBdbGet(pDb->pBdb, szUpperKey, static_cast<size_t>(cbKey), &value.p, &value.cb) != 0) {
        VLIBC_ERR(VEXO_E_SHARE_NOTFOUND);
        return 0;
    }
    return 1;
}
