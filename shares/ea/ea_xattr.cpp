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
// the execute bit for that, given as root for the length of the call.
class ForkAccess {
public:
    explicit ForkAccess(const struct stat &st, const char *szPath) : mode_(st.st_mode & 07777) {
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
        // The file is changed through its own descriptor: no link at its name or on the way to
        // it below the share's folder is followed.
        std::string name;
        const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &name);
        // path-ok: a name in the folder opened without links, no link, no FIFO
        self_.reset(holder ? openat(holder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                           : -1);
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

// The fork as a stream: a link or a FIFO at its name is neither followed nor waited for, and
// only a regular file is taken (errno ELOOP, EPERM).
vlibc::UniqueFile OpenFork(const std::string &fork, int flags, const char *szMode) {
    // The file and its fork: no link below the share's folder is followed on the way.
    vlibc::UniqueFd fd = vlibc::OpenNoLinksBelow(fork.c_str(), vexoea::ShareLength(fork.c_str()), flags | O_CLOEXEC);
    vlibc::UniqueFile fp(fd ? fdopen(fd.get(), szMode) : nullptr);
    if (fp) {
        fd.release();
    }
    return fp;
}

int ForkGet(const char *szPath, void *pValue, int cbValue) {
    struct stat st {};
    if (stat(szPath, &st) != 0) {
        VLIBC_ERR(errno == ENOENT ? VLIBC_E_MISSING : VLIBC_E_STAT);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIBC_ERR(VLIBC_E_MISSING);
        return -1;
    }
    ForkAccess access(st, szPath);
    const std::string fork = std::string(szPath) + "/rsrc";
    struct stat forkSt {};
    if (stat(fork.c_str(), &forkSt) != 0) {
        if (errno != ENOENT) {
            VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", fork.c_str());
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
    vlibc::UniqueFile fp = OpenFork(fork, O_RDONLY, "rb");
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open(%s). %m", fork.c_str());
        return -1;
    }
    if (fread(pValue, 1, static_cast<size_t>(size), fp.get()) != static_cast<size_t>(size)) {
        VLIBC_LOG(LOG_ERR, "Fail to read(%s). %m", fork.c_str());
        return -1;
    }
    return size;
}

int ForkSet(const char *szPath, const void *pValue, int cbValue, int flags) {
    struct stat st {};
    if (stat(szPath, &st) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", szPath);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        VLIBC_ERR(VLIBC_E_MISSING);
        return -1;
    }
    ForkAccess access(st, szPath);
    const std::string fork = std::string(szPath) + "/rsrc";
    struct stat forkSt {};
    if (stat(fork.c_str(), &forkSt) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to stat(%s). %m", fork.c_str());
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
    vlibc::UniqueFile fp = OpenFork(fork, O_RDWR | O_CREAT | O_TRUNC, "w+b");
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open(%s). %m", fork.c_str());
        return -1;
    }
    if (fwrite(pValue, 1, static_cast<size_t>(cbValue), fp.get()) != static_cast<size_t>(cbValue)) {
        VLIBC_LOG(LOG_ERR, "Fail to write(%s). %m", fork.c_str());
        return -1;
    }
    fp.reset();
    sync();
    return 0;
}

}  // namespace

extern "C" int EAXattrEnum(const char *szPath, VLIBC_SZLIST **ppList) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(((void *)0) != ppList, -1);
    VLIBC_CHECK_ARG(NULL != *ppList, -1);
    ssize_t size = listxattr(szPath, nullptr, 0);
    if (size < 0 && errno != ENOENT && errno != ENODATA) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    if (size <= 0) {
        VLIBCSzListRemoveAll(*ppList);
        return 0;
    }
    std::vector<char> names(static_cast<size_t>(size));
    size = listxattr(szPath, names.data(), names.size());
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
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, false);
    VLIBC_ERR(VLIBC_E_BUFFER);
    return -1;
}

extern "C" int EAXattrGet(const char *szPath, const char *szName, void *szValue, int cbValue) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((0 < cbValue && NULL != szValue) || 0 == cbValue), -1);
    if (strcmp(szName, kForkXattr) == 0) {
        return ForkGet(szPath, szValue, cbValue);
    }
    return static_cast<int>(getxattr(szPath, szName, szValue, static_cast<size_t>(cbValue)));
} VLIBC_CATCH_ALL(-1)

extern "C" int EAXattrSet(const char *szPath, const char *szName, const void *szValue, int cbValue, int flags) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    VLIBC_CHECK_ARG(((void *)0) != szValue, -1);
    VLIBC_CHECK_ARG(0 <= cbValue, -1);
    if (strcmp(szName, kForkXattr) == 0) {
        return ForkSet(szPath, szValue, cbValue, flags);
    }
    // The attribute goes to the entry itself, reached from its folder without a link below the
    // share's folder: a link that the share's users put at the name or on the way is refused
    // (ELOOP), never followed to a file of another folder.
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &name);
    // path-ok: no open: O_PATH of a name in the folder opened without links
    const vlibc::UniqueFd self(holder ? openat(holder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
    struct stat st {};
    if (!self || fstat(self.get(), &st) != 0) {
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    char proc[40];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", self.get());
    return setxattr(proc, szName, szValue, static_cast<size_t>(cbValue), flags);
} VLIBC_CATCH_ALL(-1)
