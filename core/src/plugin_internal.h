// Shared by the plug-in units.
#ifndef VLIBC_PLUGIN_INTERNAL_H
#define VLIBC_PLUGIN_INTERNAL_H

#include "vlibc/err.h"

namespace vlibc {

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

// A text for a log line that may be NULL.
inline const char *OrNull(const char *s) { return s ? s : "(null)"; }

}  // namespace vlibc

#define VLIBC_KEEP_ERR_CODE() vlibc::ErrCodeKeeper keepErrCode_(kUnit, __LINE__, false)
#define VLIBC_KEEP_ERR_CODE_ALWAYS() vlibc::ErrCodeKeeper keepErrCode_(kUnit, __LINE__, true)

#endif
