// Marks every folder that a folder-based network backup holds on a share
// with ".MetaUpdate", which asks the backup application to renew that
// folder's metadata.
//
// The archive database and the folders below a destination are written by
// network users, so the marker's folder is reached from the destination one
// component at a time without following links, and the marker itself is made
// without following one: a row can never make root create or open a file
// outside the destination, nor give mode 0777 to anything but the marker.
//
// The archive database is opened once, from the destination's folder, never
// through a link and without blocking on a FIFO, and read whole under the
// lock SQLite's readers take; SQLite is given those bytes and never a name,
// so a file swapped in after the open is never read.  (A name such as
// /proc/self/fd/N would not do: SQLite resolves links in the names it opens
// and would open the database's path again.)  Nothing is written, so no
// journal is needed; a database left in WAL mode is read as its main file
// holds it, which after its writer's last close is all of it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "updater_lib_internal.h"
#include "vexo/share.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

UPDLIB_UNIT();

namespace {

constexpr char kInfoDb[] = "vexobkpinfo.db";
constexpr char kArchiveDb[] = "_Vexo_NetShareArchive.db";
constexpr char kMarker[] = ".MetaUpdate";
// The largest archive database read: it lists folders; a larger file is
// refused rather than taken into memory.
constexpr off_t kMaxArchiveBytes = off_t(64) << 20;
// SQLite's lock bytes: a reader holds the pending byte while it takes its
// shared range, so a writer cannot change the file while it is read.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;
// The kinds plain, USB, eSATA and encrypted-and-mounted: every share whose
// folder can be read.
constexpr int kShareKinds = VEXO_SHARE_KIND_PLAIN | VEXO_SHARE_KIND_USB | VEXO_SHARE_KIND_SATA |
                            VEXO_SHARE_KIND_MOUNTED;

struct StrFree {
    char *p;
    ~StrFree() { VLIBCStrFree(p); }
};

// Opens the folder R below dirfd, one component at a time, never through a
// link.  An empty, "." or ".." component is refused (EINVAL).
vlibc::UniqueFd OpenBelow(int dirfd, std::string_view rel) {
    vlibc::UniqueFd cur(fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    while (cur) {
        size_t slash = rel.find('/');
        std::string comp(rel.substr(0, slash));
        if (comp.empty() || comp == "." || comp == "..") {
            errno = EINVAL;
            return {};
        }
        // path-ok: a step of a walk without links
        cur = vlibc::UniqueFd(openat(cur.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (slash == std::string_view::npos) {
            break;
        }
        rel.remove_prefix(slash + 1);
    }
    return cur;
}

// Creates the marker in the folder when no file is there and gives it mode
// 0777.  Only a regular file with one name is accepted (EPERM otherwise).
// false with errno, and the failed step in *pChmod.
bool MakeMarker(int dirfd, bool *pChmod) {
    *pChmod = false;
    // path-ok: no link, no FIFO, in a folder reached without links
    vlibc::UniqueFd fd(openat(dirfd, kMarker, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        return false;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = EPERM;
        return false;
    }
    if (fchmod(fd.get(), 0777) != 0) {
        *pChmod = true;
        return false;
    }
    return true;
}

// One row of the archive table: its folder in the destination (folder
// destFd, path P/T) gets the marker.
void MarkRow(int destFd, const char *szShare, const char *szDest, const char *szRow) {
    if (!szRow) {
        UPDLIB_LOG("Invalid parameter");
        UPDLIB_LOG("Fail to mark folder base backup");
        return;
    }
    char vol[1024] = {};
    if (VEXOShareNamePathGet(szRow, vol, sizeof(vol)) != 0) {
        UPDLIB_LOG("Fail to invoke VEXOShareNamePathGet()");
        UPDLIB_LOG("Fail to mark folder base backup");
        return;
    }
    // R: the path below the volume root, without its "/".  A row that is the
    // volume root itself has none.
    const size_t cchVol = strlen(vol);
    if (strncmp(szRow, vol, cchVol) != 0 || szRow[cchVol] != '/') {
        return;
    }
    const char *rel = szRow + cchVol + 1;
    if (!strchr(rel, '/')) {
        return;  // a whole share
    }
    StrFree marker{VLIBCStrGet("%s/%s/%s/%s", szShare, szDest, rel, kMarker)};
    if (!marker.p) {
        UPDLIB_LOG("Fail to invoke VLIBCStrGet()");
        UPDLIB_LOG("Fail to mark folder base backup");
        return;
    }
    bool chmodFailed = false;
    vlibc::UniqueFd dir = OpenBelow(destFd, rel);
    if (!dir || !MakeMarker(dir.get(), &chmodFailed)) {
        int err = errno;
        if (chmodFailed) {
            UPDLIB_LOG("Fail to invoke chmod() (%s) (%d)(%s)", marker.p, err, strerror(err));
        } else {
            UPDLIB_LOG("Fail to invoke VLIBCFileTouch() (%s) (%d)(%s)", marker.p, err, strerror(err));
        }
        UPDLIB_LOG("Fail to mark folder base backup");
    }
}

// A regular file of the folder, seen without following a link.
bool IsRegularAt(int dirfd, const char *szName) {
    struct stat st {};
    return fstatat(dirfd, szName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The archive database of the destination opened for reading, from its
// folder: never through a link, a FIFO or device never blocking the open, and
// only a regular file.  An empty descriptor when there is none.
vlibc::UniqueFd OpenArchive(int destFd) {
    // path-ok: no link, in a folder reached without links
    vlibc::UniqueFd app(openat(destFd, "@app", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!app) {
        return {};
    }
    // path-ok: no link, no FIFO, in a folder reached without links
    vlibc::UniqueFd fd(openat(app.get(), kArchiveDb, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {};
    }
    return fd;
}

// Takes (or with F_UNLCK drops) a lock on a range of the file without waiting.
bool Lock(int fd, off_t start, off_t len, short type = F_RDLCK) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fcntl(fd, F_SETLK, &fl) == 0;
}

// The database file whole, read under a reader's lock, as a block of
// SQLite's own heap (nullptr when it cannot be had).
unsigned char *ReadArchive(int fd, sqlite3_int64 *pSize) {
    if (!Lock(fd, kPendingByte, 1)) {
        return nullptr;
    }
    const bool shared = Lock(fd, kSharedFirst, kSharedSize);
    Lock(fd, kPendingByte, 1, F_UNLCK);
    struct stat st {};
    if (!shared || fstat(fd, &st) != 0 || st.st_size > kMaxArchiveBytes) {
        return nullptr;
    }
    auto *buf = static_cast<unsigned char *>(sqlite3_malloc64(st.st_size > 0 ? sqlite3_uint64(st.st_size) : 1));
    if (!buf || vlibc::ReadFull(fd, buf, size_t(st.st_size)) != ssize_t(st.st_size)) {
        sqlite3_free(buf);
        return nullptr;
    }
    // The read and write versions of a WAL database: the copy is read as a
    // database without its log.
    if (st.st_size >= 20 && buf[18] == 2 && buf[19] == 2) {
        buf[18] = buf[19] = 1;
    }
    *pSize = st.st_size;
    return buf;
}

// A read-only database made of the bytes of the archive file.
int OpenArchiveDb(int fd, sqlite3 **ppDb) {
    // path-ok: an in-memory database, no file
    int rc = sqlite3_open_v2(":memory:", ppDb, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        return rc;
    }
    sqlite3_int64 size = 0;
    unsigned char *image = ReadArchive(fd, &size);
    if (!image) {
        return SQLITE_CANTOPEN;
    }
    return sqlite3_deserialize(*ppDb, "main", image, size, size,
                               SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE);
}

// Marks the folders of the destination P/T when it is one: false when its
// database cannot be opened or queried.
bool MarkDestination(int destFd, const char *szShare, const char *szDest) {
    if (!IsRegularAt(destFd, kInfoDb)) {
        return true;
    }
    vlibc::UniqueFd archive = OpenArchive(destFd);
    if (!archive) {
        return true;
    }
    StrFree dbPath{VLIBCStrGet("%s/%s/@app/%s", szShare, szDest, kArchiveDb)};
    if (!dbPath.p) {
        return true;
    }
    sqlite3 *db = nullptr;
    int rc = OpenArchiveDb(archive.get(), &db);
    archive.reset();
    vlibc::ScopeExit closeDb([&db] { sqlite3_close(db); });
    if (rc != SQLITE_OK) {
        UPDLIB_LOG("Fail to open backup database (%s)", dbPath.p);
        return false;
    }
    char *sql = sqlite3_mprintf("%s", "select * from share_archive_tb;");
    vlibc::ScopeExit freeSql([sql] { sqlite3_free(sql); });
    sqlite3_stmt *stmt = nullptr;
    if (!sql || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        UPDLIB_LOG("Fail to query archive database");
        return false;
    }
    vlibc::ScopeExit finalize([stmt] { sqlite3_finalize(stmt); });
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        MarkRow(destFd, szShare, szDest, reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    if (rc != SQLITE_DONE) {
        UPDLIB_LOG("sqlite3_step: [%d] %s\n", rc, sqlite3_errmsg(db));
    }
    return true;
}

// Every folder entry of the share (. and .. among them) is a possible
// destination.
void MarkShare(const char *szName) {
    char path[1024] = {};
    if (VEXOSharePathGet(szName, path, sizeof(path)) != 0) {
        UPDLIB_LOG("Fail to get share path (%s)", szName);
        return;
    }
    // path-ok: the share's own folder from the share database, not a name its users make (opendir never blocks)
    DIR *d = opendir(path);
    if (!d) {
        UPDLIB_LOG("Fail to open folder (%s) (%m)", path);
        return;
    }
    vlibc::ScopeExit closeDir([d] { closedir(d); });
    const int shareFd = dirfd(d);
    while (dirent *e = readdir(d)) {
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = fstatat(shareFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir) {
            continue;
        }
        // path-ok: no link
        vlibc::UniqueFd destFd(openat(shareFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!destFd) {
            continue;  // no longer the folder that was listed
        }
        if (!MarkDestination(destFd.get(), path, e->d_name)) {
            UPDLIB_LOG("Fail to check folder base backup");
        }
    }
}

}  // namespace

extern "C" int FolderBkpMetadataMark(void) try {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    if (!list) {
        UPDLIB_LOG("Out of memory");
        return -1;
    }
    vlibc::ScopeExit freeList([&list] { VLIBCSzListFree(list); });
    if (VEXOShareEnum(&list, kShareKinds) < 0) {
        UPDLIB_LOG("Fail to enum share folder");
        return -1;
    }
    for (int i = 0; i < list->nItem; ++i) {
        MarkShare(VLIBCSzListGet(list, i));
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
