// Opening a key/value database file.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_open");

using namespace vlibc::bdb;

namespace {

// A file that is not a sound database is removed: its table is rebuilt from
// the configuration by the caller, who may open again with O_CREAT.
void RemoveBroken(const char *szPath) {
    unlink(szPath);  // path-ok: the caller's database file, refused by its check
    VLIBC_LOG(LOG_ERR, "[%s] format error, remove it.", szPath);
    VLIBC_ERR(VLIBC_E_BDB_FORMAT);
}

// The check found damage inside the pages, which the 1.85 layer would read
// unchecked.  The same state is seen while another handle's cache reaches the
// file page by page, so only the library's own refusal of the file removes it;
// otherwise the file stays for its writer (a caller that rebuilds the table
// opens it with O_TRUNC).
void RefuseDamaged(const char *szPath, BTREEINFO *params) {
    // Opening reads no more than the file's meta page.
    // path-ok: the caller's database, probed through OpenRegular first
    DB *probe = dbopen(szPath, O_RDONLY, 0, DB_BTREE, params);
    if (!probe && errno == EINVAL) {
        RemoveBroken(szPath);
        return;
    }
    if (probe) {
        probe->close(probe);
    }
    VLIBC_LOG(LOG_ERR, "[%s] format error, left in place.", szPath);
    VLIBC_ERR(VLIBC_E_BDB_FORMAT);
}

// The db library's page cache of a handle (it takes memory only as pages
// come into it).  Left alone, it is 256 KB, which a table of many accounts
// outgrows: every get then reads its pages again and every put writes back
// pages it pushes out.  A table gets room for its whole file and a quarter
// more for the pages it may add; a new or emptied one, room for what a
// rebuild writes into it.  The file's format is the same whatever the cache.
constexpr off_t kDefaultCache = 256 * 1024;
constexpr off_t kNewTableCache = 16 * 1024 * 1024;
constexpr off_t kMaxCache = 64 * 1024 * 1024;

u_int32_t CacheSize(off_t fileSize, bool fresh) {
    const off_t want = fresh ? kNewTableCache : fileSize + fileSize / 4;
    return static_cast<u_int32_t>(std::clamp(want, kDefaultCache, kMaxCache));
}

}  // namespace

VLIBC_BDB *vlibc::bdb::OpenAt(const char *szPath, int flags, int fDup, mode_t mode, bool fShareAsRoot) {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    vlibc::UniqueMalloc<VLIBC_BDB> h(static_cast<VLIBC_BDB *>(calloc(1, sizeof(VLIBC_BDB))));
    if (!h.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    // Only a regular file is a table, and under /tmp only one that root or this user made
    // there: a FIFO would hang the open, a link would take the writes to another file.
    off_t fileSize = 0;
    if (!(flags & O_EXCL)) {
        // path-ok: the caller's database path: every caller of the database opens is checked
        if (vlibc::UniqueFd probe = vlibc::OpenRegular(szPath, O_RDONLY); probe) {
            struct stat st;
            fileSize = fstat(probe.get(), &st) == 0 ? st.st_size : 0;
        } else {
            // Missing, not ours to read or a directory: the open below says so.
            if (errno != ENOENT && errno != EACCES && errno != EISDIR) {
                VLIBC_LOG(LOG_ERR, "[%s] is no table file of its own, not opened.", szPath);
                VLIBC_ERR(VLIBC_E_OPEN);
                return nullptr;
            }
            if (errno == ENOENT && (flags & O_CREAT) && vlibc::InSharedFolder(szPath)) {
                flags |= O_EXCL;  // created here, never through a link put there meanwhile
            }
        }
    }
    BTREEINFO info{};
    info.flags = fDup ? R_DUP : 0;
    info.cachesize = CacheSize(fileSize, (flags & O_TRUNC) || fileSize == 0);
    BTREEINFO *params = &info;
    // A file being emptied by the open needs no check.
    if (!(flags & O_TRUNC) && CheckFile(szPath) == Soundness::kBad) {
        RefuseDamaged(szPath, params);
        return nullptr;
    }
    // path-ok: the caller's database, probed through OpenRegular first
    DB *db = dbopen(szPath, flags, mode, DB_BTREE, params);
    if (!db) {
        int e = errno;
        switch (e) {
            case EINVAL:
                RemoveBroken(szPath);
                break;
            case EACCES:
                VLIBC_ERR(VLIBC_E_ACCESS);
                break;
            case ENOSPC:
                VLIBC_ERR(VLIBC_E_BDB_NOSPACE);
                break;
            case ENOENT:
                VLIBC_ERR(VLIBC_E_MISSING);
                break;
            default:
                VLIBC_ERR(VLIBC_E_OPEN);
                errno = e;
                VLIBC_LOG(LOG_NOTICE, "errno=%d/%m, dbopen failed.", e);
                break;
        }
        return nullptr;
    }
    // Set only when it differs: a chmod changes the file's change time, which
    // would make the next process check the whole file again.
    // The mode goes to the file the database has open, never to what the name holds by now.
    struct stat st;
    const int fd = db->fd(db);
    if (fShareAsRoot && geteuid() == 0 && fd >= 0 && (fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0666) &&
        fchmod(fd, 0666) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, chmod failed.", e);
    }
    h.get()->db = db;
    h.get()->cursorType = VLIBC_BDB_CURSOR_NEXT;
    return h.release();
}

extern "C" VLIBC_BDB *VLIBCBdbOpen(const char *szPath, int flags, int fDup) {
    return OpenAt(szPath, flags, fDup, 0666, true);
}
