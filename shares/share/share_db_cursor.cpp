// Walking the shares of the share database: the cursor, the enumeration
// through a filter, the lookup by path.
#include <errno.h>
#include <string.h>

#include "share_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_db_cursor");

namespace {

// A share's path holds the attribute path: equal, or a parent folder of it.
bool PathHolds(const char *szSharePath, const char *szAttr) {
    const size_t n = strlen(szSharePath);
    return strncmp(szAttr, szSharePath, n) == 0 && (szAttr[n] == '\0' || szAttr[n] == '/');
}

// The handle's cursor back at the first key.
int Rewind(VEXO_SHARE_DB *pDb) { return VLIBCBdbCursorSetType(pDb->pBdb, VLIBC_BDB_CURSOR_FIRST); }

// A walk's buffers, kept for all its steps.
struct Walk {
    vexoacct::ValueBuffer key, value;
};

// The next share record into *ppShare.
int Step(VEXO_SHARE_DB *pDb, Walk &w, VEXO_SHARE **ppShare) {
    if (VLIBCBdbCursorGet(pDb->pBdb, 1, &w.key.p, &w.key.cb, &w.value.p, &w.value.cb) != 0) {
        return -1;
    }
    // The step after a first, last or current one carries on in its direction.
    int &type = pDb->pBdb->cursorType;
    if (type == VLIBC_BDB_CURSOR_FIRST || type == VLIBC_BDB_CURSOR_CURRENT) {
        type = VLIBC_BDB_CURSOR_NEXT;
    } else if (type == VLIBC_BDB_CURSOR_LAST) {
        type = VLIBC_BDB_CURSOR_PREV;
    }
    return VEXOShareDBUnPack(w.value.p, static_cast<int>(w.value.cb), ppShare);
}

}  // namespace

extern "C" int VEXOShareDBCursorGet(VEXO_SHARE_DB *pDb, VEXO_SHARE **ppShare) {
    if (!pDb || !ppShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Walk w;
    return Step(pDb, w, ppShare);
}

extern "C" int VEXOShareDBEnumInternal(VEXO_SHARE_DB *pDb, VLIBC_SZLIST **ppList, VEXO_SHARE_ENUM_FILTER *pFilter,
                                       void *pArg, int flags) {
    if (!pDb || !ppList || !*ppList || !pFilter || !pFilter->match || !pFilter->begin != !pFilter->end) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (pFilter->begin && pFilter->begin(pFilter, pArg) != 0) {
        pFilter->end(pFilter);
        return -1;
    }
    int n = 0;
    int rc = Rewind(pDb);
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    Walk w;
    while (rc == 0 && Step(pDb, w, share.addr()) == 0) {
        if (pFilter->match(pFilter, share.get(), flags) != 0) {
            continue;
        }
        if (VLIBCSzListPush(ppList, share.get()->szName) < 0) {
            int e = errno;
            VLIBC_LOG(LOG_WARNING, "VLIBCSzListPush error. errno=%d/%m", e);
            rc = -1;
            break;
        }
        ++n;
    }
    if (pFilter->end) {
        pFilter->end(pFilter);
    }
    return rc == 0 ? n : -1;
}

extern "C" int VEXOShareDBGetByAttrStr(VEXO_SHARE_DB *pDb, const char *szAttr, int attrKind, VEXO_SHARE **ppShare) {
    if (!pDb || !szAttr || !ppShare || attrKind != VEXO_SHARE_ATTR_PATH) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Rewind(pDb) != 0) {
        return -1;
    }
    Walk w;
    while (Step(pDb, w, ppShare) == 0) {
        if (PathHolds((*ppShare)->szPath, szAttr)) {
            return 0;
        }
    }
    if (VLIBCErrGet() == VLIBC_E_BDB_END) {
        VLIBC_ERR(VEXO_E_SHARE_NOTFOUND);
    }
    return -1;
}
