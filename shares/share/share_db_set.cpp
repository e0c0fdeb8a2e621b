// Storing and deleting shares in the share database.
#include <stdlib.h>

#include "share_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_db_set");

namespace {

constexpr size_t kSmallValue = 1024;

}  // namespace

namespace vexoshare {

int Store(VEXO_SHARE_DB *pDb, const char *szOldName, const VEXO_SHARE *pShare, const StoreHow &how) {
    // The setter's own path check: what is stored is what the dump writes.
    if (!pDb || !pShare || !PathReadsBack(pShare->szPath)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    ShareKey own;
    const ShareKey *key = how.key;
    if (!key) {
        if (!MakeKey(pShare->szName, &own)) {
            return -1;
        }
        key = &own;
    }
    // Checked and packed before anything is changed: a record that cannot be
    // stored never costs the share its old key.
    vlibc::UniqueMalloc<VEXO_SHARE> copy(how.exact ? nullptr : VEXOShareAlloc(pShare));
    if (!how.exact && !copy.get()) {
        return -1;
    }
    // A checked record of known lengths is packed on the stack when it fits.
    unsigned char small[kSmallValue];
    vlibc::UniqueMalloc<void> packed;
    void *value = nullptr;
    if (how.exact && how.lengths) {
        const size_t cb = PackedSize(*how.lengths);
        if (!cb) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        // A plain store kept back is packed where the batch keeps it.
        if (!szOldName && how.addNew && how.isNew && how.batch) {
            if (void *kept = how.batch->Place(*key, cb)) {
                PackInto(pShare, *how.lengths, static_cast<unsigned char *>(kept));
                return 0;
            }
        }
        if (cb > sizeof small) {
            packed.reset(malloc(cb));
            if (!packed.get()) {
                VLIBC_ERR(VLIBC_E_NOMEM);
                return -1;
            }
        }
        value = packed.get() ? packed.get() : small;
        PackInto(pShare, *how.lengths, static_cast<unsigned char *>(value));
    } else {
        packed.reset(VEXOShareDBPack(how.exact ? pShare : copy.get()));
        if (!packed.get()) {
            return -1;
        }
        value = packed.get();
    }
    if (szOldName) {
        ShareKey oldKey;
        if (MakeKey(szOldName, &oldKey)) {
            VLIBCBdbDelete(pDb->pBdb, oldKey.sz, oldKey.cb);
        }
    } else if (how.addNew) {
        const size_t cb = PackedLength(value);
        // A store not kept back comes after those that were, and the test
        // for the key sees them (a failed one is logged by the flush).
        if (how.batch) {
            how.batch->Flush();
        }
        const int rc = how.isNew ? VLIBCBdbSet(pDb->pBdb, key->sz, key->cb, value, cb)
                                 : VLIBCBdbAdd(pDb->pBdb, key->sz, key->cb, value, cb);
        if (rc == 1) {
            VLIBC_ERR(VEXO_E_SHARE_EXISTS);
        }
        return rc == 0 ? 0 : -1;
    } else if (VEXOShareDBCheckExists(pDb, key->sz, static_cast<int>(key->cb))) {
        VLIBC_ERR(VEXO_E_SHARE_EXISTS);
        return -1;
    }
    return VLIBCBdbSet(pDb->pBdb, key->sz, key->cb, value, PackedLength(value)) == 0 ? 0 : -1;
}

}  // namespace vexoshare

extern "C" int VEXOShareDBSet(VEXO_SHARE_DB *pDb, const char *szOldName, const VEXO_SHARE *pShare) try {
    vexoshare::WholeChange change(pDb);
    if (!change.ok() || vexoshare::Store(pDb, szOldName, pShare, {}) != 0) {
        return -1;
    }
    return change.Publish();
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOShareDBDelete(VEXO_SHARE_DB *pDb, const char *szName) try {
    if (!pDb || !szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoshare::ShareKey key;
    if (!vexoshare::MakeKey(szName, &key)) {
        VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper [%s] failed.", szName);
        return -1;
    }
    vexoshare::WholeChange change(pDb);
    if (!change.ok() || VLIBCBdbDelete(pDb->pBdb, key.sz, key.cb) != 0) {
        return -1;
    }
    return change.Publish();
} VLIBC_CATCH_ALL(-1)
