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
//
// The schema of that database is the user's too: a view, a virtual table or
// a generated column named like the archive table would run SQL the user
// wrote.  Only an ordinary table is read, and of it only its first column
// by name; SQLite runs in its defensive mode without trusting the schema,
// and a progress handler ends any statement that runs past a bound no
// archive of the largest size read needs.
//
// The users of a share can put one archive in as many folders as they like
// (hard links cost no space), so each archive file is read once however many
// names it has, and the whole walk, over all destinations of all shares, has
// a bound on the rows it handles and on its time: past either the walk ends
// as a failure.  The rows that name no share, or nothing, are counted per
// destination: one archive cannot fill the log with two lines a row.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string_view>
#include <utility>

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
// The progress handler is called every kProgressOps steps of SQLite's
// machine; past kMaxProgress calls the statement ends.  A table of the
// largest archive read (a few million rows) takes far fewer.
constexpr int kProgressOps = 1000;
constexpr long kMaxProgress = 1L << 18;
// The bounds of the whole walk: rows handled in all archives, and time.
constexpr long kMaxRows = 1L << 22;
constexpr std::chrono::seconds kMaxTime{600};
// The kinds plain, USB, eSATA and encrypted-and-mounted: every share whose
// folder can be read.
constexpr int kShareKinds = VEXO_SHARE_KIND_PLAIN | VEXO_SHARE_KIND_USB | VEXO_SHARE_KIND_SATA |
                            VEXO_SHARE_KIND_MOUNTED;

struct StrFree {
    char *p;
    ~StrFree() { VLIBCStrFree(p); }
};

using Clock = std::chrono::steady_clock;

// The bounds tests may set smaller.
long gMaxRows = kMaxRows;
Clock::duration gMaxTime = kMaxTime;

// What the walk over all destinations has used of its bounds, and the
// archives it has read.
struct Walk {
    Walk() : rowsLeft(gMaxRows), deadline(Clock::now() + gMaxTime) {}

    long rowsLeft;
    Clock::time_point deadline;
    bool over = false;  // a bound was reached: the walk ends
    std::set<std::pair<dev_t, ino_t>> archives;
    long repeats = 0;  // destinations whose archive was read already

    // Whether the walk may go on; the first time it may not, that is logged.
    bool Within() {
        if (!over && (rowsLeft < 0 || Clock::now() >= deadline)) {
            over = true;
            UPDLIB_LOG("Stop marking folder base backup: more than %ld rows or %lld s", gMaxRows,
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(gMaxTime).count()));
        }
        return !over;
    }
};

// What a destination's rows did that is logged once, with a count.
struct RowCounts {
    long invalid = 0;  // rows without text
    long noShare = 0;  // rows that name no share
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
// The first row of a destination without text, and the first that names no
// share, log their two lines; the others are counted in *pCounts.
void MarkRow(int destFd, const char *szShare, const char *szDest, const char *szRow, RowCounts *pCounts) {
    if (!szRow) {
        if (pCounts->invalid++ == 0) {
            UPDLIB_LOG("Invalid parameter");
            UPDLIB_LOG("Fail to mark folder base backup");
        }
        return;
    }
    char vol[1024] = {};
    if (VEXOShareNamePathGet(szRow, vol, sizeof(vol)) != 0) {
        if (pCounts->noShare++ == 0) {
            UPDLIB_LOG("Fail to invoke VEXOShareNamePathGet()");
            UPDLIB_LOG("Fail to mark folder base backup");
        }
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

// The bounds of a statement: its own steps, and the walk's time.
struct StatementBound {
    long calls = 0;
    Clock::time_point deadline;
};

// Ends a statement once it has run kMaxProgress times kProgressOps steps, or
// past the walk's time.
int Progress(void *pBound) {
    auto *bound = static_cast<StatementBound *>(pBound);
    return ++bound->calls > kMaxProgress || Clock::now() >= bound->deadline;
}

// A read-only database made of the bytes of the archive file, with no trust
// in its schema and a bound on its statements counted in *pBound.
int OpenArchiveDb(int fd, sqlite3 **ppDb, StatementBound *pBound) {
    // path-ok: an in-memory database, no file
    int rc = sqlite3_open_v2(":memory:", ppDb, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        return rc;
    }
    const std::pair<int, int> configs[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                           {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                           {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                           {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}};
    for (const auto &[op, on] : configs) {
        if ((rc = sqlite3_db_config(*ppDb, op, on, nullptr)) != SQLITE_OK) {
            return rc;
        }
    }
    sqlite3_progress_handler(*ppDb, kProgressOps, Progress, pBound);
    sqlite3_int64 size = 0;
    unsigned char *image = ReadArchive(fd, &size);
    if (!image) {
        return SQLITE_CANTOPEN;
    }
    return sqlite3_deserialize(*ppDb, "main", image, size, size,
                               SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE);
}

// The one text value of the first row of a query without parameters, as a
// string of SQLite's heap (nullptr when there is none).
char *QueryText(sqlite3 *db, const char *szSql) {
    sqlite3_stmt *stmt = nullptr;
    char *text = nullptr;
    if (sqlite3_prepare_v2(db, szSql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
        text = sqlite3_mprintf("%s", reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return text;
}

// The statement that reads the archive table's rows: its first column, by
// name, of the table scanned in its own order (as "select *" reads it), when
// SQLite's schema holds an ordinary table of that name whose first column is
// stored (not computed).  nullptr otherwise.
char *ArchiveQuery(sqlite3 *db) {
    char *kind = QueryText(db, "select type from pragma_table_list where schema = 'main' "
                               "and name = 'share_archive_tb' collate nocase;");
    const bool table = kind && strcmp(kind, "table") == 0;
    sqlite3_free(kind);
    if (!table) {
        return nullptr;
    }
    // hidden: 0 for a plain column, 2 for a computed and 3 for a stored
    // generated one.
    char *column = QueryText(db, "select name from pragma_table_xinfo('share_archive_tb', 'main') "
                                 "where cid = 0 and hidden in (0, 3);");
    if (!column) {
        return nullptr;
    }
    char *sql = sqlite3_mprintf("select \"%w\" from main.share_archive_tb not indexed;", column);
    sqlite3_free(column);
    return sql;
}

// Marks the folders of the destination P/T when it is one: false when its
// database cannot be opened or queried.  An archive file read already (under
// another name) is not read again.
bool MarkDestination(int destFd, const char *szShare, const char *szDest, Walk &walk) {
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
    struct stat st {};
    if (fstat(archive.get(), &st) != 0) {
        return true;
    }
    if (!walk.archives.emplace(st.st_dev, st.st_ino).second) {
        ++walk.repeats;
        return true;
    }
    sqlite3 *db = nullptr;
    StatementBound bound{0, walk.deadline};
    int rc = OpenArchiveDb(archive.get(), &db, &bound);
    archive.reset();
    vlibc::ScopeExit closeDb([&db] { sqlite3_close(db); });
    if (rc != SQLITE_OK) {
        UPDLIB_LOG("Fail to open backup database (%s)", dbPath.p);
        return false;
    }
    char *sql = ArchiveQuery(db);
    vlibc::ScopeExit freeSql([sql] { sqlite3_free(sql); });
    sqlite3_stmt *stmt = nullptr;
    if (!sql || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        UPDLIB_LOG("Fail to query archive database");
        return false;
    }
    vlibc::ScopeExit finalize([stmt] { sqlite3_finalize(stmt); });
    RowCounts counts;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        --walk.rowsLeft;
        if (!walk.Within()) {
            break;
        }
        MarkRow(destFd, szShare, szDest, reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), &counts);
    }
    if (counts.invalid > 1) {
        UPDLIB_LOG("Fail to mark folder base backup: %ld more rows without a path in (%s)", counts.invalid - 1,
                   dbPath.p);
    }
    if (counts.noShare > 1) {
        UPDLIB_LOG("Fail to mark folder base backup: %ld more rows of no share in (%s)", counts.noShare - 1,
                   dbPath.p);
    }
    if (!walk.Within()) {
        return true;  // the walk's failure, logged once
    }
    if (rc != SQLITE_DONE) {
        UPDLIB_LOG("sqlite3_step: [%d] %s\n", rc, sqlite3_errmsg(db));
    }
    // A statement ended by its bound has not read the whole table.
    return rc != SQLITE_INTERRUPT;
}

// Every folder entry of the share (. and .. among them) is a possible
// destination.
void MarkShare(const char *szName, Walk &walk) {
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
    while (walk.Within()) {
        const dirent *e = readdir(d);
        if (!e) {
            break;
        }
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
        if (!MarkDestination(destFd.get(), path, e->d_name, walk)) {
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
    Walk walk;
    for (int i = 0; i < list->nItem && walk.Within(); ++i) {
        MarkShare(VLIBCSzListGet(list, i), walk);
    }
    if (walk.repeats > 0) {
        UPDLIB_LOG("%ld backup databases read once already under another name", walk.repeats);
    }
    return walk.over ? -1 : 0;
}
VLIBC_CATCH_ALL(-1)

namespace updlib {

void FolderBkpMetadataBoundsSet(long maxRows, int maxSeconds) {
    gMaxRows = maxRows > 0 ? maxRows : kMaxRows;
    gMaxTime = maxSeconds > 0 ? Clock::duration(std::chrono::seconds(maxSeconds)) : Clock::duration(kMaxTime);
}

}  // namespace updlib
