// The total size of the files in a folder tree.
//
// The tree may be one that other users fill (a share, a service's data), so
// it is walked from descriptors: every folder is opened from its parent's
// descriptor without following a link, every entry is looked at without
// following one, and a link counts as its own size and is never entered.  A
// user's links can then neither make the walk longer than the tree nor make
// its total larger.  Only the file system the walk starts on is walked, and
// the process never changes its working directory.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("fs_get_full_dir_size");

namespace {

constexpr char kFunc[] = "VEXOFSFullDirSizeGet";
// The longest path of a folder walked: a deeper folder counts nothing.  It
// also bounds the depth, and so the descriptors held, at half as many.
constexpr size_t kPathMax = 4096;

struct DirId {
    dev_t dev;
    ino_t ino;
};

struct Walk {
    dev_t dev;                 // the file system walked
    std::vector<DirId> chain;  // the folders on the way down
};

// The size of the tree of the open folder fd, whose path is cchPath bytes
// long.  A folder on another file system, or one already on the way down (a
// mount of the tree inside itself), counts nothing.
uint64_t TreeSize(int fd, size_t cchPath, Walk &walk) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != walk.dev) {
        return 0;
    }
    for (const DirId &up : walk.chain) {
        if (up.dev == st.st_dev && up.ino == st.st_ino) {
            return 0;
        }
    }
    walk.chain.push_back({st.st_dev, st.st_ino});
    vlibc::ScopeExit pop([&walk] { walk.chain.pop_back(); });

    // The folder's entries are read first and its stream closed, so that a
    // level of the walk holds one descriptor.
    uint64_t total = 0;
    std::vector<std::string> subs;
    {
        const int dupFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR *d = dupFd >= 0 ? fdopendir(dupFd) : nullptr;
        if (!d) {
            if (dupFd >= 0) {
                close(dupFd);
            }
            return 0;
        }
        vlibc::ScopeExit closeDir([d] { closedir(d); });
        while (const dirent *e = readdir(d)) {
            const char *name = e->d_name;
            if (name[0] == '.') {  // ".", ".." and the names a "*" leaves out
                continue;
            }
            struct stat es {};
            if (fstatat(fd, name, &es, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISREG(es.st_mode) || S_ISLNK(es.st_mode)) {
                total += static_cast<uint64_t>(es.st_size);
            } else if (S_ISDIR(es.st_mode) && cchPath + 1 + strlen(name) < kPathMax) {
                subs.emplace_back(name);
            }
        }
    }
    for (const std::string &name : subs) {
        // path-ok: a step of a walk from its folder's descriptor, no link followed
        vlibc::UniqueFd sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (sub) {  // a folder gone or replaced by another kind of entry counts nothing
            total += TreeSize(sub.get(), cchPath + 1 + name.size(), walk);
        }
    }
    return total;
}

}  // namespace

namespace vexofs {

uint64_t FullDirSizeAt(int dirFd, const char *szPath) {
    struct stat st {};
    if (fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        VLIBC_ERR(VEXO_FS_E_BADDIR);
        return 0;
    }
    Walk walk{st.st_dev, {}};
    return TreeSize(dirFd, szPath ? strlen(szPath) : 0, walk);
}

}  // namespace vexofs

extern "C" uint64_t VEXOFSFullDirSizeGet(const char *szDir) try {
    if (!szDir || !*szDir) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // The folders below are bounded by the length of their absolute paths.
    std::string dir(szDir);
    if (dir[0] != '/') {
        std::string cwd(kPathMax, '\0');
        if (!getcwd(cwd.data(), cwd.size())) {
            syslog(LOG_ERR, "%s (%d) Failed to get current directory", kFunc, __LINE__);
            return 0;
        }
        cwd.resize(strlen(cwd.c_str()));
        dir = cwd + "/" + dir;
    }
    // The folder asked about is reached as the caller names it; below it no link is followed.
    // path-ok: the caller's own folder, opened as a folder only (O_DIRECTORY: never a FIFO or device)
    vlibc::UniqueFd fd(open(szDir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        VLIBC_ERR(errno == EMFILE || errno == ENFILE || errno == ENOMEM ? VLIBC_E_OPEN : VEXO_FS_E_BADDIR);
        return 0;
    }
    return vexofs::FullDirSizeAt(fd.get(), dir.c_str());
}
VLIBC_CATCH_ALL(0)
