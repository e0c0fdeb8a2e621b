// Walking the records in key order.
#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_cursor_get");

using namespace vlibc::bdb;

namespace {

u_int SeqFlag(int type) {
    switch (type) {
        case VLIBC_BDB_CURSOR_CURRENT:
            return R_CURSOR;
        case VLIBC_BDB_CURSOR_FIRST:
            return R_FIRST;
        case VLIBC_BDB_CURSOR_LAST:
            return R_LAST;
        case VLIBC_BDB_CURSOR_PREV:
            return R_PREV;
        default:
            return R_NEXT;
    }
}

// The step that carries on past a skipped record in the same direction.
int StepOn(int type) {
    return type == VLIBC_BDB_CURSOR_LAST || type == VLIBC_BDB_CURSOR_PREV ? VLIBC_BDB_CURSOR_PREV
                                                                         : VLIBC_BDB_CURSOR_NEXT;
}

}  // namespace

extern "C" int VLIBCBdbCursorGet(VLIBC_BDB *pBdb, int fSkipSpecial, void **ppKey, size_t *pcbKey, void **ppData,
                                 size_t *pcbData) try {
    if (!pBdb || !ppKey || !pcbKey || !ppData || !pcbData) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    DB *db = Db(pBdb);
    for (;;) {
        // A current step starts at the key in the caller's key buffer.
        DBT key{};
        if (pBdb->cursorType == VLIBC_BDB_CURSOR_CURRENT) {
            key = DBT{*ppKey, *ppKey ? *pcbKey : 0};
        }
        DBT data{};
        int rc = db->seq(db, &key, &data, SeqFlag(pBdb->cursorType));
        if (rc < 0) {
            int e = errno;
            VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->seq failed.", e);
            VLIBC_ERR(ErrnoCode(e, VLIBC_E_BDB_GET, false));
            return -1;
        }
        if (rc > 0) {
            VLIBC_ERR(VLIBC_E_BDB_END);
            return -1;
        }
        // Skipped records are not copied out: the caller's buffers keep the
        // last record delivered.
        if (fSkipSpecial && IsSpecial(key.data, key.size)) {
            pBdb->cursorType = StepOn(pBdb->cursorType);
            continue;
        }
        Delivery d = Deliver(key, false, ppKey, pcbKey);
        if (d == Delivery::kDone) {
            d = Deliver(data, true, ppData, pcbData);
        }
        if (d == Delivery::kNoRoom) {
            VLIBC_LOG(LOG_ERR, "VLIBCCheckAndRealloc failed. vexoerr=0x%04X", VLIBCErrGet());
        }
        return d == Delivery::kDone ? 0 : -1;
    }
} VLIBC_CATCH_ALL(-1)
