// The total size of the regular files in a folder tree.
#include <glob.h>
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
constexpr size_t kPathMax = 4096;

// A folder on the way down from the folder asked about.
struct DirId {
    dev_t dev;
    ino_t ino;
};

// The working directory into *pCwd; false (logged) when it cannot be had.
bool SaveCwd(std::string *pCwd) {
    pCwd->assign(kPathMax, '\0');
    if (!getcwd(pCwd->data(), pCwd->size())) {
        syslog(LOG_ERR, "%s (%d) Failed to get current directory", kFunc, __LINE__);
        return false;
    }
    pCwd->resize(strlen(pCwd->c_str()));
    return true;
}

// The size of the tree at dir (an absolute path), worked out in the folder itself.  A folder
// already on the chain (reached again through a link) counts nothing, so a link to a folder
// above it cannot make the walk endless.
uint64_t TreeSize(const std::string &dir, std::vector<DirId> &chain) {
    std::string cwd;
    if (!SaveCwd(&cwd)) {
        return 0;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        VLIBC_ERR(VEXO_FS_E_BADDIR);
        return 0;
    }
    for (const DirId &up : chain) {
        if (up.dev == st.st_dev && up.ino == st.st_ino) {
            return 0;
        }
    }
    if (chdir(dir.c_str()) != 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return 0;
    }
    vlibc::ScopeExit back([&cwd] {
        if (chdir(cwd.c_str()) != 0) {
            syslog(LOG_ERR, "%s (%d) Failed to change back to %s, errno=%m", kFunc, __LINE__, cwd.c_str());
        }
    });
    chain.push_back({st.st_dev, st.st_ino});
    vlibc::ScopeExit pop([&chain] { chain.pop_back(); });

    // "*" leaves out the names that begin with '.'.
    glob_t entries{};
    vlibc::ScopeExit freeGlob([&entries] { globfree(&entries); });
    if (glob("*", GLOB_NOSORT, nullptr, &entries) != 0) {
        return 0;  // empty, or unreadable
    }
    uint64_t total = 0;
    for (size_t i = 0; i < entries.gl_pathc; ++i) {
        const char *name = entries.gl_pathv[i];
        struct stat es;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || stat(name, &es) != 0) {
            continue;
        }
        if (S_ISREG(es.st_mode)) {
            total += static_cast<uint64_t>(es.st_size);
        } else if (S_ISDIR(es.st_mode)) {
            std::string sub = dir + "/" + name;
            if (sub.size() < kPathMax) {  // a longer path would be cut: that folder counts nothing
                total += TreeSize(sub, chain);
            }
        }
    }
    return total;
}

}  // namespace

extern "C" uint64_t VEXOFSFullDirSizeGet(const char *szDir) try {
    if (!szDir || !*szDir) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    std::string dir(szDir);
    if (dir[0] != '/') {  // the subfolders are named from the folder's absolute path
        std::string cwd;
        if (!SaveCwd(&cwd)) {
            return 0;
        }
        dir = cwd + "/" + dir;
    }
    std::vector<DirId> chain;
    return TreeSize(dir, chain);
} VLIBC_CATCH_ALL(0)
