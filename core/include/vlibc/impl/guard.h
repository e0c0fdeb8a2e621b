// Scope guards of the maker's libraries: a descriptor, a stdio stream and a malloc()
// block owned until the scope ends, and a callable run then.  Part of the core
// library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_GUARD_H
#define VLIBC_IMPL_GUARD_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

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
