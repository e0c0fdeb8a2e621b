// A read-only handle of a file that a handle has open.
#include <stdlib.h>
#include <sys/stat.h>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_open_reader");

using namespace vlibc::bdb;

namespace {

bool SameFile(DB *a, DB *b) {
    struct stat sa, sb;
    const int fa = a->fd(a), fb = b->fd(b);
    return fa >= 0 && fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

extern "C" VLIBC_BDB *VLIBCBdbOpenReader(VLIBC_BDB *pBdb, const char *szPath, int fDup) {
    if (!pBdb || !szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    vlibc::UniqueMalloc<VLIBC_BDB> h(static_cast<VLIBC_BDB *>(calloc(1, sizeof(VLIBC_BDB))));
    if (!h.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    BTREEINFO info{};
    info.flags = R_DUP;
    // No page check: the file is the one pBdb opened, which was checked then.
    // path-ok: the file the caller's open database was checked at
    DB *db = dbopen(szPath, O_RDONLY, 0, DB_BTREE, fDup ? &info : nullptr);
    if (!db) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    // Another file moved to the path since pBdb's open is not taken unchecked.
    if (!SameFile(Db(pBdb), db)) {
        db->close(db);
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    h.get()->db = db;
    h.get()->cursorType = VLIBC_BDB_CURSOR_NEXT;
    return h.release();
}
