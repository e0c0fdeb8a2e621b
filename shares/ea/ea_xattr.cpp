// Listing, reading and writing the extended attributes of a file; on HFS+ the
// resource fork "com.apple.ResourceFork" is the pseudo-file <file>/rsrc.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_xattr");

namespace {

constexpr char kForkXattr[] = "com.apple.ResourceFork";

// The fork is reached through the file as if it were a folder: the owner needs
// the execute bit for that, given as root for the length of the call, to the
// file open at self (an O_PATH descriptor reached without links).
class ForkAccess {
public:
    ForkAccess(const struct stat &st, const std::string &self) : mode_(st.st_mode & 07777) {
        if (mode_ & S_IXUSR) {
            return;
        }
        prevEuid_ = geteuid();
        if (prevEuid_ != 0) {
            if (seteuid(0) != 0) {
                VLIBC_LOG(LOG_ERR, "Fail to seteuid(0). %m");
            } else {
                switched_ = true;
            }
        }
        // The file is changed through a descriptor of its own, opened through root's: the file
        // root checked, whatever stands at its name by now.
        // path-ok: /proc/self/fd: the file open above
        self_.reset(open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!self_ || fchmod(self_.get(), mode_ | S_IXUSR) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to chmod. %m");
        }
        changed_ = true;
    }
    ~ForkAccess() {
        if (!changed_) {
            return;
        }
        const int saved = errno;
        if (!self_ || fchmod(self_.get(), mode_) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to chmod. %m");
        }
        if (switched_ && seteuid(prevEuid_) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to seteuid() back. %m");
        }
        errno = saved;
    }
    ForkAccess(const ForkAccess &) = delete;
    ForkAccess &operator=(const ForkAccess &) = delete;

private:
    vlibc::UniqueFd self_;
    mode_t mode_;
    uid_t prevEuid_ = 0;
    bool changed_ = false;
    bool switched_ = false;
};

// The fork of the file open at self: the pseudo-file "rsrc" below it, never followed as a link
// and taken only as a regular file (errno ELOOP, EPERM), so that a FIFO is never waited for.
vlibc::UniqueFile OpenFork(const std::string &self, int flags, const char *szMode) {
    const std::string fork = self + "/rsrc";
    vlibc::UniqueFd fd = vlibc::OpenNoLinksBelow(fork.c_str(), self.size(), flags | O_CLOEXEC);
    vlibc::UniqueFile fp(fd ? fdopen(fd.get(), szMode) : nullptr);
    if (fp) {
        fd.release();
    }
    return fp;
}

int ForkGet(int fd, const char *szShown, void *pValue, int cbValue) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        VLIBC_ERR(errno == ENOENT ? VLIBC_E_MISSING : VLIBC_E_STAT);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIBC_ERR(VLIBC_E_MISSING);
        return -1;
    }
    const std::string self = vexoea::FdPath(fd);
    const std::string shown = std::string(szShown) + "/rsrc";
    ForkAccess access(st, self);
    struct stat forkSt {};
    // path-ok: /proc/self/fd: the fork below the file open above
    if (stat((self + "/rsrc").c_str(), &forkSt) != 0) {
        if (errno != ENOENT) {
            VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", shown.c_str());
        }
        return -1;
    }
    if (forkSt.st_size == 0) {
        VLIBC_ERR(VLIBC_E_MISSING);
        errno = ENODATA;
        return -1;
    }
    const int size = static_cast<int>(forkSt.st_size);
    if (cbValue == 0) {
        return size;
    }
    if (cbValue < size) {
        VLIBC_ERR(VEXO_E_EA_RANGE);
        errno = ERANGE;
        return -1;
    }
    vlibc::UniqueFile fp = OpenFork(self, O_RDONLY, "rb");
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open(%s). %m", shown.c_str());
        return -1;
    }
    if (fread(pValue, 1, static_cast<size_t>(size), fp.get()) != static_cast<size_t>(size)) {
        VLIBC_LOG(LOG_ERR, "Fail to read(%s). %m", shown.c_str());
        return -1;
    }
    return size;
}

int ForkSet(int fd, const char *szShown, const void *pValue, int cbValue, int flags) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", szShown);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIBC_ERR(VLIBC_E_MISSING);
        return -1;
    }
    const std::string self = vexoea::FdPath(fd);
    const std::string shown = std::string(szShown) + "/rsrc";
    ForkAccess access(st, self);
    struct stat forkSt {};
    // path-ok: /proc/self/fd: the fork below the file open above
    if (stat((self + "/rsrc").c_str(), &forkSt) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", shown.c_str());
        return -1;
    }
    if ((flags & XATTR_REPLACE) && forkSt.st_size == 0) {
        errno = ENODATA;
        return -1;
    }
    if ((flags & XATTR_CREATE) && forkSt.st_size != 0) {
        errno = EEXIST;
        return -1;
    }
    vlibc::UniqueFile fp = OpenFork(self, O_RDWR | O_CREAT | O_TRUNC, "w+b");
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open(%s). %m", shown.c_str());
        return -1;
    }
    if (fwrite(pValue, 1, static_cast<size_t>(cbValue), fp.get()) != static_cast<size_t>(cbValue)) {
        VLIBC_LOG(LOG_ERR, "Fail to write(%s). %m", shown.c_str());
        return -1;
    }
    fp.reset();
    sync();
    return 0;
}

// The entry itself, reached without a link below the share's folder; the missing or refused
// entry with the error code the fork steps give a file whose status cannot be had.
vlibc::UniqueFd OpenTarget(const char *szPath) { return vexoea::OpenSelf(szPath); }

}  // namespace

namespace vexoea {

int XattrEnumAt(int fd, VLIBC_SZLIST **ppList) {
    // listxattr, not flistxattr: fd may be an O_PATH descriptor, which the f-calls refuse.
    const std::string self = FdPath(fd);
    // path-ok: /proc/self/fd/N of the descriptor the caller holds: the object itself
    ssize_t size = listxattr(self.c_str(), nullptr, 0);
    if (size < 0 && errno != ENOENT && errno != ENODATA) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    if (size <= 0) {
        VLIBCSzListRemoveAll(*ppList);
        return 0;
    }
    std::vector<char> names(static_cast<size_t>(size));
    // path-ok: /proc/self/fd/N of the descriptor the caller holds: the object itself
    size = listxattr(self.c_str(), names.data(), names.size());
    if (size < 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    for (ssize_t at = 0; at < size;) {
        const char *szName = names.data() + at;
        const size_t len = strnlen(szName, static_cast<size_t>(size - at));
        if (VLIBCSzListPush(ppList, std::string(szName, len).c_str()) < 0) {
            return -1;
        }
        at += static_cast<ssize_t>(len) + 1;
    }
    return 0;
}

int XattrGetAt(int fd, const char *szShown, const char *szName, void *szValue, int cbValue) {
    if (strcmp(szName, kForkXattr) == 0) {
        return ForkGet(fd, szShown, szValue, cbValue);
    }
    // path-ok: /proc/self/fd/N of the descriptor the caller holds: the object itself
    return static_cast<int>(getxattr(FdPath(fd).c_str(), szName, szValue, static_cast<size_t>(cbValue)));
}

int XattrSetAt(int fd, const char *szShown, const char *szName, const void *szValue, int cbValue, int flags) {
    if (strcmp(szName, kForkXattr) == 0) {
        return ForkSet(fd, szShown, szValue, cbValue, flags);
    }
    // path-ok: /proc/self/fd/N of the descriptor the caller holds: the object itself
    return setxattr(FdPath(fd).c_str(), szName, szValue, static_cast<size_t>(cbValue), flags);
}

}  // namespace vexoea

// Each call works on the entry at szPath itself, reached from its folder without a link below the
// share's folder: a link that the share's users put at the name or on the way is refused (ELOOP),
// never followed to a file of another folder.

extern "C" int EAXattrEnum(const char *szPath, VLIBC_SZLIST **ppList) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(((void *)0) != ppList, -1);
    VLIBC_CHECK_ARG(NULL != *ppList, -1);
    const vlibc::UniqueFd self = OpenTarget(szPath);
    if (!self) {
        if (errno != ENOENT && errno != ENODATA) {
            VLIBC_ERR(VLIBC_E_CHILD);
            return -1;
        }
        VLIBCSzListRemoveAll(*ppList);
        return 0;
    }
    return vexoea::XattrEnumAt(self.get(), ppList);
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, false);
    VLIBC_ERR(VLIBC_E_BUFFER);
    return -1;
}

extern "C" int EAXattrGet(const char *szPath, const char *szName, void *szValue, int cbValue) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((0 < cbValue && NULL != szValue) || 0 == cbValue), -1);
    const vlibc::UniqueFd self = OpenTarget(szPath);
    if (!self) {
        if (strcmp(szName, kForkXattr) == 0) {
            const int err = errno;
            VLIBC_ERR(err == ENOENT ? VLIBC_E_MISSING : VLIBC_E_STAT);
            errno = err;
        }
        return -1;
    }
    return vexoea::XattrGetAt(self.get(), szPath, szName, szValue, cbValue);
} VLIBC_CATCH_ALL(-1)

extern "C" int EAXattrSet(const char *szPath, const char *szName, const void *szValue, int cbValue, int flags) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((void *)0) != szValue, -1);
    VLIBC_CHECK_ARG(0 <= cbValue, -1);
    const vlibc::UniqueFd self = OpenTarget(szPath);
    if (!self) {
        if (strcmp(szName, kForkXattr) == 0) {
            VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", szPath);
        }
        return -1;
    }
    return vexoea::XattrSetAt(self.get(), szPath, szName, szValue, cbValue, flags);
} VLIBC_CATCH_ALL(-1)
