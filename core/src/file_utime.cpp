// Sets the access, modification and birth times of a path.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/xstat.h"
#include "vlibc/xstat.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_utime");

// Records a failed call (errno kept) and logs it when asked.
#define UTIME_FAIL(what)                                                                             \
    do {                                                                                             \
        int e_ = errno;                                                                              \
        VLIBC_ERR((e_ == EPERM || e_ == EACCES || e_ == ENOSYS) ? VLIBC_E_NOTSUPPORTED : VLIBC_E_SYSTEM2); \
        if (flags & VLIBC_UTIME_LOG) {                                                               \
            errno = e_;                                                                              \
            VLIBC_LOG(LOG_ERR, "failed to " what " [%s], err: %m", szFilePath);                      \
        }                                                                                            \
        errno = e_;                                                                                  \
        return -1;                                                                                   \
    } while (0)

extern "C" int VLIBCFileUTime(const char *szFilePath, int flags, const struct timespec *pTime) {
    VLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    if (flags & VLIBC_UTIME_BIRTH) {
        VLIBC_CHECK_ARG(((void *)0) != pTime, -1);
    }
    if (flags & VLIBC_UTIME_ACCESS_MODIFY) {
        struct timespec times[2];
        const struct timespec *accessModify = nullptr;  // both now
        if (pTime) {
            times[0] = pTime[0];
            times[1] = pTime[1];
            accessModify = times;
        }
        int at = (flags & VLIBC_UTIME_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        // path-ok: the caller's own path: this call's job (VLIBC_UTIME_NOFOLLOW for a link)
        if (utimensat(AT_FDCWD, szFilePath, accessModify, at) != 0) {
            UTIME_FAIL("__NR_utimensat");
        }
    }
    if (flags & VLIBC_UTIME_BIRTH) {
        // path-ok: the caller's path: every caller of the time call is checked
        if (platform::BirthTimeSet(szFilePath, &pTime[2]) != 0) {
            UTIME_FAIL("VEXOUtime");
        }
    }
    return 0;
}

#undef UTIME_FAIL
