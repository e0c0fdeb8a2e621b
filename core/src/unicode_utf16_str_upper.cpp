// Locale-aware upper-casing of a UTF-16 text into a heap buffer that grows.
#include <unicode/ustring.h>

#include "unicode_internal.h"
#include "vlibc/unicode.h"
#include "vlibc_internal.h"

VLIBC_UNIT("unicode_utf16_str_upper");

extern "C" int VLIBCUnicodeUTF16StrUpper(const UChar *pSrc, UChar **ppDst, int cchDst) {
    if (!pSrc || !ppDst || !*ppDst || cchDst <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *szLocale = vlibc::unicode::CaseLocale();
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t need = u_strToUpper(*ppDst, cchDst, pSrc, -1, szLocale, &status);
        // A result that fills the buffer without room for its NUL does not fit either.
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            if (need >= INT32_MAX - 1) {
                VLIBC_ERR(VLIBC_E_ARG);
                return -1;
            }
            auto *p = static_cast<UChar *>(realloc(*ppDst, sizeof(UChar) * (static_cast<size_t>(need) + 1)));
            if (!p) {
                VLIBC_ERR(VLIBC_E_NOMEM);
                return -1;
            }
            *ppDst = p;
            cchDst = need + 1;
            continue;
        }
        if (U_FAILURE(status)) {
            VLIBC_ERR(VLIBC_E_SYSTEM);
            return -1;
        }
        return need;
    }
}
