// Closing a key/value database file.
#include <stdlib.h>
#include <sys/stat.h>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_close");

using namespace vlibc::bdb;

namespace {

int CloseCode(int e) { return e == EROFS ? VLIBC_E_BDB_READONLY : ErrnoCode(e, 0, true); }

// A file that no longer has a name (replaced by a rename, or removed) is gone
// after a crash whatever reached the disk: its writes go to the page cache,
// where the processes that still have it open read them, without a wait for
// the disk.
bool Unnamed(DB *db) {
    struct stat st;
    const int fd = db->fd(db);
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink == 0;
}

struct NoSyncScope {
    explicit NoSyncScope(bool on) : on_(on) {
        if (on_) {
            VLIBCBdbScratchBegin();
        }
    }
    ~NoSyncScope() {
        if (on_) {
            VLIBCBdbScratchEnd();
        }
    }
    NoSyncScope(const NoSyncScope &) = delete;
    NoSyncScope &operator=(const NoSyncScope &) = delete;
    bool on_;
};

}  // namespace

extern "C" int VLIBCBdbClose(VLIBC_BDB *pBdb) {
    if (!pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<VLIBC_BDB> h(pBdb);
    ForgetSnapshot(pBdb);
    DB *db = Db(pBdb);
    NoSyncScope noSync(Unnamed(db));
    int rc = 0;
    // The records written since the open reach the file here: a failed flush
    // is a failed close, and the close still runs to release the handle.
    if (db->sync(db, 0) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->sync failed.", e);
        if (int code = CloseCode(e)) {
            VLIBC_ERR(code);
        }
        rc = -1;
    }
    if (db->close(db) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", e);
        if (int code = CloseCode(e)) {
            VLIBC_ERR(code);
        }
        rc = -1;
    }
    return rc;
}
