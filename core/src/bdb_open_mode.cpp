// Opening a key/value database file whose mode is the caller's.
#include <sys/stat.h>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_open_mode");

using namespace vlibc::bdb;

extern "C" VLIBC_BDB *VLIBCBdbOpenMode(const char *szPath, int flags, int fDup, mode_t mode) {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    mode &= 07777;
    struct stat st;
    // path-ok: the caller's database path: every caller of the database opens is checked
    const bool absent = lstat(szPath, &st) != 0 && errno == ENOENT;
    const bool create = flags & O_CREAT;
    const bool exclusive = create && (flags & O_EXCL);
    // The db library opens an existing file even with O_EXCL.
    if (exclusive && !absent) {
        VLIBC_LOG(LOG_ERR, "[%s] exists, not created.", szPath);
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    VLIBC_BDB *h = OpenAt(szPath, flags & ~O_EXCL, fDup, mode, false);
    if (!h || !create || !absent) {
        return h;
    }
    DB *db = Db(h);
    const int fd = db->fd(db);
    // A file that someone else placed there after the check is not this call's.
    if (exclusive && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)) {
        VLIBC_LOG(LOG_ERR, "[%s] was not created by this open.", szPath);
        VLIBCBdbClose(h);
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    // The file this call made gets the mode whole, whatever the umask.
    if (fchmod(fd, mode) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, chmod failed.", e);
    }
    return h;
}
