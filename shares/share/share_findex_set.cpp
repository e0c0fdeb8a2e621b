// Switching the file indexing of a share on or off: its index database, its
// queue and the file-index daemon.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "share_internal.h"
#include "vexo/ea.h"
#include "vexo/index.h"

VLIBC_UNIT("share_findex_set");

namespace {

constexpr char kSqlite[] = "/usr/vexo/bin/sqlite3";
constexpr char kSchema[] = "/usr/vexo/etc.defaults/fileindex.sql";

// The length of path's volume folder ("/volume1" of "/volume1/@eaDir/photo/..."): below it, in
// the share's metadata folder that its users may write, no link is followed.
size_t VolumeLength(const char *path) {
    const char *meta = strstr(path, "/@eaDir/");
    return meta ? static_cast<size_t>(meta - path) : 0;
}

// Removes one of the share's index files from a descriptor of its folder, reached without links
// below its volume (a folder of its name only when empty): true when it is gone, or when a link
// or a file stands on the way (what a link leads to is not the share's).
bool RemoveIndexFile(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash), name = path.substr(slash + 1);
    vlibc::UniqueFd folder(
        vlibc::OpenNoLinksBelow(dir.c_str(), VolumeLength(path.c_str()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder && (errno == ELOOP || errno == ENOTDIR)) {
        // Nothing of the share's stands below a link (or a file): it is never followed.
        VLIBC_LOG(LOG_WARNING, "No folder on the way to [%s]: nothing removed", path.c_str());
        return true;
    }
    if (!folder) {
        return errno == ENOENT;
    }
    return unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT ||
           (errno == EISDIR && unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0);
}

// The database made by the tool in a folder of root's own, so that the tool
// never opens a database or follows a link that a share's users put at the
// name (the folder that holds it, dirFd, is open to all).  Its bytes then go
// to a new file beside the name, which gets mode 0777 and is renamed over it.
// false when any step fails.
bool MakeDatabase(const char *szDb, int dirFd) {
    char work[] = "/tmp/.vexofindex.XXXXXX";
    // path-ok: a new folder of a name nothing had, made 0700 (the name is never taken over)
    if (!mkdtemp(work)) {
        return false;
    }
    const std::string made = std::string(work) + "/db";
    vlibc::ScopeExit clean([&] {
        for (const char *tail : {"/db", "/db-journal"}) {
            unlink((work + std::string(tail)).c_str());  // path-ok: in root's own new 0700 folder
        }
        rmdir(work);  // path-ok: root's own new 0700 folder
    });
    // The tool runs without a shell (never as "/usr/vexo/bin/sqlite3 \"%s\" < %s")
    // and reads the statements on its standard input.
    vlibc::ProcRedirect redirect = vlibc::kRedirectQuiet;
    redirect.in = kSchema;
    const char *argv[] = {kSqlite, made.c_str(), nullptr};
    std::string image;
    // path-ok: the database in root's new 0700 folder that mkdtemp made
    if (vlibc::ProcExitStatus(vlibc::ProcSpawn(argv, redirect)) != 0 ||
        // path-ok: the database in root's new 0700 folder that mkdtemp made
        !vlibc::ReadFileImage(kUnit, made.c_str(), image)) {
        return false;
    }
    const std::string_view db(szDb);
    const std::string name(db.substr(db.rfind('/') + 1));
    const std::string temp = "." + name + "." + std::string(work + strlen("/tmp/.vexofindex."));
    // path-ok: a new name in a folder reached without links, never through a link
    vlibc::UniqueFd fd(openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return false;
    }
    if (!vlibc::WriteAll(fd.get(), image) || fchmod(fd.get(), 0777) != 0 || fsync(fd.get()) != 0 ||
        renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        unlinkat(dirFd, temp.c_str(), 0);
        return false;
    }
    return true;
}

int On(const char *szName, const VEXO_SHARE *pShare) {
    char db[VEXO_EA_PATH_MAX];
    if (VEXOShareFindexDBPathGet(szName, db, sizeof db) <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get the index database path of share [%s]", szName);
        return -1;
    }
    RemoveIndexFile(db);
    const std::string dbPath(db);
    const std::string dir = dbPath.substr(0, dbPath.rfind('/'));
    vlibc::UniqueFd have(
        vlibc::OpenNoLinksBelow(dir.c_str(), VolumeLength(db), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!have) {
        RemoveIndexFile(dir);
        if (EAMkdir(1, dir.c_str()) != 0 ||
            !(have = vlibc::OpenNoLinksBelow(dir.c_str(), VolumeLength(db), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            VLIBC_LOG(LOG_ERR, "Failed to mkdir [%s]" VLIBC_ERR_FMT, dir.c_str(), VLIBC_ERR_ARGS);
            return -1;
        }
    }
    if (!MakeDatabase(db, have.get())) {
        VLIBC_LOG(LOG_ERR, "Failed to create the index database [%s]", db);
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    VEXOFindexAdd(pShare->szPath, nullptr, VEXO_FINDEX_REINDEX);
    return VEXOFindexNotify(szName, VEXO_FINDEX_OP_ENABLE) == 0 ? 0 : -1;
}

int Off(const char *szName) {
    char db[VEXO_EA_PATH_MAX], queue[VEXO_EA_PATH_MAX];
    VEXOFindexNotify(szName, VEXO_FINDEX_OP_DISABLE);
    if (VEXOShareFindexDBPathGet(szName, db, sizeof db) <= 0 ||
        VEXOShareFindexQueuePathGet(szName, queue, sizeof queue) <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get the index paths of share [%s]", szName);
        return -1;
    }
    const std::string journal = std::string(db) + "-journal", work = std::string(queue) + ".tmp";
    bool removed = true;
    for (const std::string &path : {std::string(db), journal, std::string(queue), work}) {
        removed = RemoveIndexFile(path) && removed;
    }
    if (!removed) {
        VLIBC_LOG(LOG_ERR, "Failed to remove the index of share [%s]", szName);
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOShareFindexSet(int mode, const char *szName) try {
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    if (!VEXOFindexIsSupported()) {
        VLIBC_ERR(VEXO_E_FINDEX_UNSUPPORTED);
        return -1;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(szName, share.addr()) != 0) {
        return -1;
    }
    const char *path = vexoshare::Str(share.get()->szPath);
    if (vexoshare::OnRemovableVolume(path)) {
        VLIBC_LOG(LOG_ERR, "File indexing is not for share [%s] on %s", szName, path);
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return -1;
    }
    return mode == 1 ? On(szName, share.get()) : Off(szName);
}
VLIBC_CATCH_ALL(-1)
