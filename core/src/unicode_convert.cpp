// UTF-8 to UTF-16 and upper-casing steps shared by the Unicode units.
#include <string.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "unicode_internal.h"
#include "vlibc/err.h"
#include "vlibc/unicode.h"

namespace vlibc::unicode {

// Converts UTF-8 to UTF-16 and upper-cases UTF-16, each into a UBuf that is grown before ICU
// writes to it. Growing drops the old contents and resets len, so a source text must not lie in
// the output buffer. Both steps set len only on success.
bool UBuf::Reserve(int32_t cap) {
    if (cap <= cap_) {
        return true;
    }
    auto *p = static_cast<UChar *>(malloc(sizeof(UChar) * static_cast<size_t>(cap)));
    if (!p) {
        return false;
    }
    if (p_ != inline_) {
        free(p_);
    }
    p_ = p;
    cap_ = cap;
    len = 0;
    return true;
}

const char *CaseLocale() {
    const char *szLocale = "";
    if (VLIBCUnicodeLocaleGet(0, &szLocale) != 1) {
        // Not a locale we support: the root rules apply.
        return "";
    }
    return szLocale;
}

int ToUtf16(const char *sz, UBuf &out) {
    size_t cb = strlen(sz);
    // Every UTF-8 byte gives at most one UTF-16 unit; keep the lengths in int32_t.
    if (cb >= static_cast<size_t>(INT32_MAX / 4)) {
        return VLIBC_E_ARG;
    }
    if (!out.Reserve(static_cast<int32_t>(cb) + 1)) {
        return VLIBC_E_NOMEM;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    u_strFromUTF8(out.data(), out.cap(), &len, sz, static_cast<int32_t>(cb), &status);
    if (U_FAILURE(status)) {
        return VLIBC_E_SYSTEM;
    }
    out.len = len;
    return 0;
}

int ToUpper(const UChar *src, int32_t len, UBuf &out) {
    // A first guess at the size; the loop corrects it when the text grows more.
    if (!out.Reserve(2 * len + 1)) {
        return VLIBC_E_NOMEM;
    }
    const char *szLocale = CaseLocale();
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t need = u_strToUpper(out.data(), out.cap(), src, len, szLocale, &status);
        // The missing NUL is only a warning to ICU, so U_FAILURE would let it pass. It means need
        // equals the capacity, and need + 1 then forces a larger buffer.
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            if (need >= INT32_MAX - 1 || !out.Reserve(need + 1)) {
                return VLIBC_E_NOMEM;
            }
            continue;
        }
        if (U_FAILURE(status)) {
            return VLIBC_E_SYSTEM;
        }
        out.len = need;
        return 0;
    }
}

}  // namespace vlibc::unicode
