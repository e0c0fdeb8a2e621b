#include <errno.h>
#include <sys/stat.h>

#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock_check_dir");

extern "C" int VLIBCFileLockCheckDir(void) {
    struct stat st;
    if (stat(vlibc::kLockDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Another process may make it between the test and mkdir(): a directory
        // that is there by then is as good as one made here.
        bool made = mkdir(vlibc::kLockDir, 0700) == 0;
        if (!made && !(errno == EEXIST && stat(vlibc::kLockDir, &st) == 0 && S_ISDIR(st.st_mode))) {
            VLIBC_ERR(VLIBC_E_LOCKDIR);
            return -1;
        }
        if (chmod(vlibc::kLockDir, 0755) != 0) {
            VLIBC_ERR(VLIBC_E_LOCKDIR);
            return -1;
        }
    }
    for (const VLIBC_FILE_LOCK *row = vlibc::g_fileLocks; row->bit; ++row) {
        if (stat(row->szPath, &st) == 0 && S_ISREG(st.st_mode)) {
            continue;
        }
        // Created empty; never truncated, so a file made meanwhile by another
        // process (and perhaps locked by it) stays as it is.
        vlibc::UniqueFd fd(open(row->szPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        if (!fd) {
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
    }
    return 0;
}
