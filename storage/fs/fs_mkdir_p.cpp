// Making a directory with its parents, a mode and an owner.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("fs_mkdir_p");

namespace {

// Sets the file-creation mask to 0 for the guard's life when the mode is to be given exactly.
class ExactModeGuard {
public:
    explicit ExactModeGuard(bool exact) : active_(exact), old_(exact ? umask(0) : 0) {}
    ~ExactModeGuard() {
        if (active_) {
            umask(old_);
        }
    }
    ExactModeGuard(const ExactModeGuard &) = delete;
    ExactModeGuard &operator=(const ExactModeGuard &) = delete;

private:
    bool active_;
    mode_t old_;
};

}  // namespace

extern "C" int VEXOFSMkdirP(const char *szPath, const char **ppEnd, int bReplace, int uid, int gid, int mode) {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(0 != *szPath, -1);
    vlibc::UniqueMalloc<char> copy(strdup(szPath));
    if (!copy.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    char *path = copy.get();
    const size_t len = strlen(path);
    const bool exact = mode != -1;
    const mode_t dirMode = exact ? static_cast<mode_t>(mode) : 0777;
    const bool giveOwner = uid != -1 || gid != -1;
    const uid_t owner = uid == -1 ? geteuid() : static_cast<uid_t>(uid);
    const gid_t group = gid == -1 ? getegid() : static_cast<gid_t>(gid);
    ExactModeGuard modeGuard(exact);

    int rc = 0;
    size_t end = path[0] == '/' ? 1 : 0;  // the end of the component examined
    for (size_t start = end;; start = end + 1) {
        end = start;
        while (end < len && path[end] != '/') {
            ++end;
        }
        const bool last = end + 1 >= len;
        const char saved = path[end];
        path[end] = '\0';
        struct stat st;
        // path-ok: the caller's own folder path below root's folders (a volume's root, /var, /usr)
        bool make = stat(path, &st) != 0;
        if (!make && !S_ISDIR(st.st_mode)) {
            if (!bReplace) {
                VLIBC_ERR(last ? VEXO_FS_E_EXIST : VEXO_FS_E_NOTDIR);
                errno = last ? EEXIST : ENOTDIR;
                rc = -1;
                break;
            }
            unlink(path);  // path-ok: the caller's own path: this call's job
            make = true;
        }
        if (make) {
            if (mkdir(path, dirMode) != 0) {  // path-ok: the caller's own path: this call's job
                const int err = errno;
                VLIBC_ERR(VEXO_FS_E_MKDIR);
                errno = err;
                rc = -1;
                break;
            }
            if (giveOwner && chown(path, owner, group) != 0) {  // path-ok: the caller's own path: this call's job
                // the directory stands; its owner is the caller's
            }
        }
        path[end] = saved;
        if (last) {
            break;
        }
    }
    if (ppEnd) {
        *ppEnd = szPath + end;
    }
    return rc;
}
