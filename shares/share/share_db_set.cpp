// Storing and deleting shares in the share database.
#include <stdlib.h>

#include "share_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_db_set");

extern "C" int VEXOShareDBSet(VEXO_SHARE_DB *pDb, const char *szOldName, const VEXO_SHARE *pShare) {
    if (!pDb || !pShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoshare::ShareKey key;
    if (!vexoshare::MakeKey(pShare->szName, &key)) {
        return -1;
    }
    // Checked and packed before anything is changed: a record that cannot be
    // stored never costs the share its old key.
    vlibc::UniqueMalloc<VEXO_SHARE> copy(VEXOShareAlloc(pShare));
    if (!copy.get()) {
        return -1;
    }
    vlibc::UniqueMalloc<void> packed(VEXOShareDBPack(copy.get()));
    if (!packed.get()) {
        return -1;
    }
    if (szOldName) {
        vexoshare::ShareKey oldKey;
        if (vexoshare::MakeKey(szOldName, &oldKey)) {
            VLIBCBdbDelete(pDb->pBdb, oldKey.sz, oldKey.cb);
        }
    } else if (VEXOShareDBCheckExists(pDb, key.sz, static_cast<int>(key.cb))) {
        VLIBC_ERR(VEXO_E_SHARE_EXISTS);
        return -1;
    }
    return VLIBCBdbSet(pDb->pBdb, key.sz, key.cb, packed.get(), vexoshare::PackedLength(packed.get())) == 0 ? 0 : -1;
}

extern "C" int VEXOShareDBDelete(VEXO_SHARE_DB *pDb, const char *szName) {
    if (!pDb || !szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoshare::ShareKey key;
    if (!vexoshare::MakeKey(szName, &key)) {
        VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper [%s] failed.", szName);
        return -1;
    }
    return VLIBCBdbDelete(pDb->pBdb, key.sz, key.cb);
}
