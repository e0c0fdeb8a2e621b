// Shared by the units of the core library: error and log helpers, scope guards.
#ifndef VLIBC_INTERNAL_H
#define VLIBC_INTERNAL_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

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

namespace vlibc {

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

}  // namespace vlibc

#endif
