// Marks every folder that a folder-based network backup holds on a share
// with ".MetaUpdate", which asks the backup application to renew that
// folder's metadata.
//
// The archive database and the folders below a destination are written by
// network users, so the marker's folder is reached from the destination one
// component at a time without following links, and the marker itself is made
// without following one: a row can never make root create or open a file
// outside the destination, nor give mode 0777 to anything but the marker.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "updater_lib_internal.h"
#include "vexo/share.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

UPDLIB_UNIT();

namespace {

constexpr char kInfoDb[] = "vexobkpinfo.db";
constexpr char kArchiveDb[] = "_Vexo_NetShareArchive.db";
constexpr char kMarker[] = ".MetaUpdate";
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

// Marks the folders of the destination P/T when it is one: false when its
// database cannot be opened or queried.
bool MarkDestination(int destFd, const char *szShare, const char *szDest) {
    StrFree info{VLIBCStrGet("%s/%s/%s", szShare, szDest, kInfoDb)};
    if (!info.p || VLIBCFileExist(info.p) != 1) {
        return true;
    }
    StrFree dbPath{VLIBCStrGet("%s/%s/@app/%s", szShare, szDest, kArchiveDb)};
    if (!dbPath.p || VLIBCFileExist(dbPath.p) != 1) {
        return true;
    }
    sqlite3 *db = nullptr;
    // Read only: the database belongs to the backup application.
    // path-ok: the backup application's database in a share
    int rc = sqlite3_open_v2(dbPath.p, &db, SQLITE_OPEN_READONLY, nullptr);
    vlibc::ScopeExit closeDb([db] { sqlite3_close(db); });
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
    DIR *d = opendir(path);  // path-ok: the caller's folder (O_DIRECTORY never blocks)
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
