// The DOS attribute bits kept in a user extended attribute.
#include "platform/dosattr.h"

#include <errno.h>
#include <stdint.h>
#include <sys/xattr.h>

#include "platform/xstat.h"

namespace platform {

namespace {

// The word with the command applied; false for an unknown command.
bool Apply(int cmd, uint32_t *word) {
    switch (cmd) {
    case kDosArchiveClear:
        *word &= ~kDosArchive;
        return true;
    case kDosArchiveSet:
        *word |= kDosArchive;
        return true;
    case kDosHiddenSet:
        *word |= kDosHidden;
        return true;
    case kDosSystemSet:
        *word |= kDosSystem;
        return true;
    case kDosHiddenClear:
        *word &= ~kDosHidden;
        return true;
    default:
        return false;
    }
}

// Reads the word (0 when the attribute is absent), applies the command and
// writes the word back.  get and set are the getxattr and setxattr of the file.
template <typename Get, typename Set>
int Change(int cmd, Get get, Set set) {
    unsigned char buf[4] = {};
    ssize_t n = get(buf, sizeof buf);
    if (n < 0 && errno != ENODATA) {
        return -1;
    }
    uint32_t word = n == 4 ? (uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 |
                              uint32_t(buf[3]) << 24)
                           : 0;
    if (!Apply(cmd, &word)) {
        errno = EINVAL;
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        buf[i] = static_cast<unsigned char>(word >> (8 * i));
    }
    return set(buf, sizeof buf);
}

}  // namespace

int DosAttrFcntl(int fd, int cmd) {
    return Change(
        cmd, [fd](unsigned char *buf, size_t cb) { return fgetxattr(fd, kDosAttrXattr, buf, cb); },
        [fd](const unsigned char *buf, size_t cb) { return fsetxattr(fd, kDosAttrXattr, buf, cb, 0); });
}

int DosAttrPathSet(const char *path, int cmd) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return Change(
        // path-ok: the kernel call this stands in for takes the caller's path (callers below a share give "/proc/self/fd/N")
        cmd, [path](unsigned char *buf, size_t cb) { return getxattr(path, kDosAttrXattr, buf, cb); },
        // path-ok: the kernel call this stands in for takes the caller's path (callers below a share give "/proc/self/fd/N")
        [path](const unsigned char *buf, size_t cb) { return setxattr(path, kDosAttrXattr, buf, cb, 0); });
}

}  // namespace platform
