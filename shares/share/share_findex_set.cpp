// Switching the file indexing of a share on or off: its index database, its
// queue and the file-index daemon.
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

bool IsDir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/bin/rm" "-rf" with the paths: its exit status.
int Remove(std::initializer_list<std::string_view> paths) {
    std::vector<std::string> words = {"/bin/rm", "-rf"};
    words.insert(words.end(), paths.begin(), paths.end());
    return vlibc::ProcRunLine(true, words);
}

// The database made by the tool in a folder of root's own, so that the tool
// never opens a database or follows a link that a share's users put at the
// name (the folder that holds it is open to all).  Its bytes then go to a new
// file beside the name, reached without a link below the volume's folder,
// which gets mode 0777 and is renamed over the name.  false when any step fails.
bool MakeDatabase(const char *szDb, const char *szSharePath) {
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
    if (vlibc::ProcExitStatus(vlibc::ProcSpawn(argv, redirect)) != 0 ||
        !vlibc::ReadFileImage(kUnit, made.c_str(), image)) {
        return false;
    }
    char volume[VEXO_EA_PATH_MAX];
    const std::string_view db(szDb);
    const size_t slash = db.rfind('/');
    if (VEXOShareNamePathGet(szSharePath, volume, sizeof volume) != 0 || slash == std::string_view::npos ||
        db.substr(0, strlen(volume)) != volume) {
        return false;
    }
    const std::string dir(db.substr(0, slash)), name(db.substr(slash + 1));
    const vlibc::UniqueFd dirFd =
        vlibc::OpenNoLinksBelow(dir.c_str(), strlen(volume), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!dirFd) {
        return false;
    }
    const std::string temp = "." + name + "." + std::string(work + strlen("/tmp/.vexofindex."));
    // path-ok: a new name in a folder reached without links, never through a link
    vlibc::UniqueFd fd(openat(dirFd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return false;
    }
    if (!vlibc::WriteAll(fd.get(), image) || fchmod(fd.get(), 0777) != 0 || fsync(fd.get()) != 0 ||
        renameat(dirFd.get(), temp.c_str(), dirFd.get(), name.c_str()) != 0) {
        unlinkat(dirFd.get(), temp.c_str(), 0);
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
    unlink(db);
    const std::string dbPath(db);
    const std::string dir = dbPath.substr(0, dbPath.rfind('/'));
    if (!IsDir(dir)) {
        Remove({dir});
        if (EAMkdir(1, dir.c_str()) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to mkdir [%s]" VLIBC_ERR_FMT, dir.c_str(), VLIBC_ERR_ARGS);
            return -1;
        }
    }
    if (!MakeDatabase(db, pShare->szPath)) {
        VLIBC_LOG(LOG_ERR, "Failed to create the index database [%s]", db);
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    chmod(db, 0777);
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
    if (Remove({db, journal, queue, work}) != 0) {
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
