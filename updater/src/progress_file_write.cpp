// The in-place writes of the progress and message files.
//
// Both files live under a fixed name in /tmp and are written by root while the
// user interface reads them, so a write never follows a symlink planted there,
// never truncates (the text goes over the start of the file) and holds an
// exclusive flock while it writes.  A lock that stays busy drops the write:
// the run never waits for a reader.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "vexo/updater.h"
#include "vlibc_internal.h"

namespace {

constexpr int kLockRetries = 20;         // attempts after the first one
constexpr useconds_t kLockSleepUs = 337; // after each failed retry

// Opens an existing file for writing over its start, or creates it when it is
// missing; a symlink at the path is never followed.
vlibc::UniqueFd OpenInPlace(const char *szPath) {
    vlibc::UniqueFd fd(open(szPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        fd.reset(open(szPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    return fd;
}

bool LockExclusive(int fd, bool fRetry) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (!fRetry) {
        return false;
    }
    for (int i = 0; i < kLockRetries; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        usleep(kLockSleepUs);
    }
    return false;
}

bool WriteAll(int fd, const char *p, size_t cb) {
    while (cb > 0) {
        ssize_t n = write(fd, p, cb);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        p += n;
        cb -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int ProgressFileWrite(const char *szPath, const char *szText, int fRetry) {
    if (!szPath || !szText) {
        return -1;
    }
    vlibc::UniqueFd fd = OpenInPlace(szPath);
    if (!fd) {
        return -1;
    }
    if (!LockExclusive(fd.get(), fRetry != 0)) {
        return -2;
    }
    int ret = WriteAll(fd.get(), szText, strlen(szText)) ? 0 : -3;
    flock(fd.get(), LOCK_UN);
    return ret;
}

extern "C" void ProgressSet(char stage, int number) {
    char szText[16];
    snprintf(szText, sizeof(szText), "%c:%d:      ", stage, number);
    ProgressFileWrite(UPDT_PROGRESS_FILE, szText, 1);
}

extern "C" void MessageSet(const char *szKey, const char *szValue) {
    if (!szKey || !szValue) {
        return;
    }
    char szText[1024];
    snprintf(szText, sizeof(szText), "%s=\"%s\"", szKey, szValue);
    ProgressFileWrite(UPDT_MESSAGE_FILE, szText, 1);
}
