// Shared by the units of the core library: error and log helpers, scope guards.
#ifndef VLIBC_INTERNAL_H
#define VLIBC_INTERNAL_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "vlibc/err.h"

// Each unit names itself once:  VLIBC_UNIT("file_get_key_value");
#define VLIBC_UNIT(name) [[maybe_unused]] static constexpr const char kUnit[] = name

// Records a failure of this unit at this line.
#define VLIBC_ERR(code) VLIBCErrSet((code), kUnit, __LINE__)

// A syslog line that begins with the unit and line of the logging code.
#define VLIBC_LOG(prio, fmt, ...) syslog((prio), "%s:%d " fmt, kUnit, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The library's relay suffix of the error state: "[0x%04X %s:%d]".
#define VLIBC_ERR_FMT "[0x%04X %s:%d]"
#define VLIBC_ERR_ARGS VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet()

// Logged argument check: logs the failed condition, sets 0x0D00 and returns ret.
#define VLIBC_CHECK_ARG(cond, ret)                                                                   \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", kUnit, __LINE__, #cond, 0);        \
            VLIBC_ERR(VLIBC_E_ARG);                                                                  \
            return ret;                                                                              \
        }                                                                                            \
    } while (0)

// The end of a C entry point whose body may throw (memory that cannot be had, above all): no
// C++ exception leaves the library.  What was caught is logged, recorded at the unit (0x0200
// for memory, 0x8000 for anything else) and the function returns its failure value.
//
//     extern "C" int VLIBCFoo(const char *szFile) try {
//         ...
//     }
//     VLIBC_CATCH_ALL(-1)
#define VLIBC_CATCH_ALL(...)                         \
    catch (...) {                                     \
        vlibc::ExceptionCaught(kUnit, __LINE__, true); \
        return __VA_ARGS__;                           \
    }

namespace vlibc {

// Logs the exception being handled ("%s:%d out of memory ..." with unit and line), records
// it in the error state when fRecord is set, and returns its code.  Called in a handler only.
int ExceptionCaught(const char *unit, int line, bool fRecord) noexcept;

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        if (this != &o) {
            reset(std::exchange(o.fd_, -1));
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor; returns close()'s result (0 when there was none).
    int reset(int fd = -1) {
        int rc = 0;
        if (fd_ >= 0) {
            rc = ::close(fd_);
        }
        fd_ = fd;
        return rc;
    }

private:
    int fd_ = -1;
};

// Reads until count bytes are there, the end of the file or an error: the
// bytes read, or -1 with errno when the first read already failed.
inline ssize_t ReadFull(int fd, void *buf, size_t count) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, static_cast<char *>(buf) + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return got > 0 ? static_cast<ssize_t>(got) : n;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Copies text and its NUL into the caller's buffer when both fit.
inline bool CopyOut(std::string_view text, char *buf, int cb) {
    if (!buf || cb <= 0 || text.size() >= static_cast<size_t>(cb)) {
        return false;
    }
    memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return true;
}

// A value that would add a line to a line-based file: it holds CR or LF.
inline bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A caller's text that a program would read as an option, not as an operand.
inline bool IsOptionText(std::string_view text) { return !text.empty() && text.front() == '-'; }

// Owns a stdio stream.
class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(FILE *fp) : fp_(fp) {}
    UniqueFile(UniqueFile &&o) noexcept : fp_(std::exchange(o.fp_, nullptr)) {}
    UniqueFile &operator=(UniqueFile &&o) noexcept {
        if (this != &o) {
            reset(std::exchange(o.fp_, nullptr));
        }
        return *this;
    }
    ~UniqueFile() { reset(); }
    FILE *get() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }
    FILE *release() { return std::exchange(fp_, nullptr); }
    int reset(FILE *fp = nullptr) {
        FILE *old = std::exchange(fp_, fp);
        return old ? fclose(old) : 0;
    }

private:
    FILE *fp_ = nullptr;
};

// Owns a block from malloc().
template <typename T = void>
class UniqueMalloc {
public:
    UniqueMalloc() = default;
    explicit UniqueMalloc(T *p) : p_(p) {}
    UniqueMalloc(const UniqueMalloc &) = delete;
    UniqueMalloc &operator=(const UniqueMalloc &) = delete;
    ~UniqueMalloc() { free(p_); }
    T *get() const { return p_; }
    T **addr() { return &p_; }
    T *release() { return std::exchange(p_, nullptr); }
    void reset(T *p = nullptr) {
        free(p_);
        p_ = p;
    }

private:
    T *p_ = nullptr;
};

// Runs a callable when the scope ends.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit &) = delete;
    ~ScopeExit() {
        if (armed_) {
            f_();
        }
    }
    void dismiss() { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

// How OpenFixedName treats the entry it finds at a fixed name.
enum class FixedName {
    kExisting,  // only an entry that is there
    kCreate,    // the entry there, or a file created when there is none
    kReplace,   // as kCreate; an entry that is refused is removed and the file created anew (a
                // directory only when it is another user's, with what it holds: see RemoveEntry)
    kFresh,     // whatever is there is removed and the file created anew
};

// Opens a fixed name that root uses in a directory where others can make entries (/tmp):
// a link there is never followed and a FIFO never blocks the open, and the entry is used
// only when it is a regular file with one link (a directory when flags hold O_DIRECTORY)
// owned by this process's own user.  A file is created with O_EXCL, mode 0666 less the
// umask.  flags are the access mode with O_APPEND or O_DIRECTORY; O_NOFOLLOW, O_NONBLOCK
// and O_CLOEXEC are added (O_NONBLOCK is taken off again once the entry is accepted).
// An empty descriptor with errno set on failure (EPERM: an entry refused).  *pReplaced,
// when given, tells whether a refused entry was removed (kReplace).
UniqueFd OpenFixedName(const char *path, int flags, FixedName how, bool *pReplaced = nullptr);

// Opens a file that root reads or rewrites at a fixed path: a FIFO or a device there never
// blocks the open, and anything but a regular file is refused (errno EISDIR for a directory,
// EPERM otherwise).  A name in a sticky folder where anyone can make entries (/tmp) is never
// followed as a link, and its file must have one link and be root's or this user's own (a file
// that only they can have put there).  flags are the access mode, perhaps with O_APPEND;
// O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added, and O_NONBLOCK is taken off again once the
// file is known to be a regular one.  An empty descriptor with errno on failure.
UniqueFd OpenRegular(const char *path, int flags = O_RDONLY);
// Whether the folder that holds path is one like /tmp: sticky, and anyone may make entries.
bool InSharedFolder(const char *path);
// OpenRegular as a stdio stream for reading ("re"); nullptr with errno.
UniqueFile OpenRegularStream(const char *path);

// Removes the entry at path whatever its kind, for root clearing a name that another user
// took first: a directory with all it holds, entering only directories of its owner, never
// following a link and never leaving its file system.  True when nothing is left at path;
// false with errno set when something could not be removed.
bool RemoveEntry(const char *path);

}  // namespace vlibc

#endif
