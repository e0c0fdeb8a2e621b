// What every unit of the maker's libraries writes with: the unit's name, the error
// state recorded at it, its log lines and argument checks, the end of a C entry point
// that may throw, and the keeper of a caller's error code.  Part of the core library,
// for the maker's own libraries only (not the public interface).
#ifndef VLIBC_IMPL_UNIT_H
#define VLIBC_IMPL_UNIT_H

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
// The libraries are compiled several units to one compiler run (cmake/area.cmake), and the
// build then defines VEXO_UNIT_ID as a name of each unit's file: kUnit is each unit's own.
#define VLIBC_UNIT(name) [[maybe_unused]] static constexpr const char kUnit[] = name
#define VLIBC_UNIT_CAT_(a, b) a##b
#define VLIBC_UNIT_NAME_(id) VLIBC_UNIT_CAT_(kUnit_, id)
#define kUnit VLIBC_UNIT_NAME_(VEXO_UNIT_ID)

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

// Gives the caller's error code back when the scope ends: when it changed, or
// in every case with always.  The failure point recorded is the keeper's own.
class ErrCodeKeeper {
public:
    ErrCodeKeeper(const char *unit, int line, bool always) : code_(VLIBCErrGet()), unit_(unit), line_(line), always_(always) {}
    ~ErrCodeKeeper() {
        if (always_ || VLIBCErrGet() != code_) {
            VLIBCErrSet(code_, unit_, line_);
        }
    }
    ErrCodeKeeper(const ErrCodeKeeper &) = delete;
    ErrCodeKeeper &operator=(const ErrCodeKeeper &) = delete;

private:
    int code_;
    const char *unit_;
    int line_;
    bool always_;
};

// The whole error state (code, unit and line) as it stood when this was
// made, for a caller that gives it back, when it chooses, over what the calls
// in between recorded.
class ErrState {
public:
    ErrState() : code_(VLIBCErrGet()), file_(VLIBCErrFileGet()), line_(VLIBCErrLineGet()) {}
    int code() const { return code_; }
    void Restore() const { VLIBCErrSet(code_, file_, line_); }

private:
    int code_;
    const char *file_;
    int line_;
};

}  // namespace vlibc

#define VLIBC_KEEP_ERR_CODE() vlibc::ErrCodeKeeper keepErrCode_(kUnit, __LINE__, false)
#define VLIBC_KEEP_ERR_CODE_ALWAYS() vlibc::ErrCodeKeeper keepErrCode_(kUnit, __LINE__, true)

#endif
