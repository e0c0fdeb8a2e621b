// Heap strings and heap-buffer growth.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <limits.h>
#include <string.h>
#include <sys/types.h>

#include "vlibc/str.h"
#include "vlibc_internal.h"

// Appends to and formats into malloc-family blocks that grow on demand, and grows raw buffers in
// the same way. The block belongs to the caller, who passes its pointer and, for the calls that
// track it, its size, and must take over the new values as growth may move it. The calls differ on
// failure: the append leaves the caller's string as it was, while a failed format or reallocation
// frees the old block.
VLIBC_UNIT("str_heap");

namespace {
constexpr int kCatBlock = 1024;
constexpr int kFormatBlock = 256;
}  // namespace

extern "C" int VLIBCStrCat(char **pszStr, int *pcbAlloc, const char *szText) {
    if (!pszStr || !pcbAlloc) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!szText || !*szText) {
        return 0;
    }
    const size_t cchText = strlen(szText);
    if (cchText >= static_cast<size_t>(INT_MAX)) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    char *str = *pszStr;
    int cbAlloc = *pcbAlloc;
    if (!str || cbAlloc <= 0) {
        // Up to 1022 characters get a whole block; longer text gets its length plus the NUL.
        cbAlloc = cchText > kCatBlock - 2 ? static_cast<int>(cchText) + 1 : kCatBlock;
        str = static_cast<char *>(calloc(1, cbAlloc));
        if (!str) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
    }
    // Bounded, as the buffer may hold no NUL: cch is then cbAlloc, no room counts as free, and the
    // text goes behind the old bytes.
    const size_t cch = strnlen(str, cbAlloc);
    if (static_cast<size_t>(cbAlloc) - cch < cchText + 1) {
        int64_t cbNew = static_cast<int64_t>(cbAlloc) + kCatBlock;
        // Growth is one block or the text with its NUL, whichever is more: from 1024 bytes, 30
        // characters that do not fit give 2048, and 2000 give 3025. Counting from cbAlloc, not
        // cch, leaves room even when the old buffer was full to its last byte.
        if (cbNew < static_cast<int64_t>(cbAlloc) + static_cast<int64_t>(cchText) + 1) {
            cbNew = static_cast<int64_t>(cbAlloc) + static_cast<int64_t>(cchText) + 1;
        }
        // The text may be a piece of the string itself: find it again after the move.
        const auto from = reinterpret_cast<uintptr_t>(str);
        const auto at = reinterpret_cast<uintptr_t>(szText);
        const bool inside = at >= from && at < from + static_cast<size_t>(cbAlloc);
        char *grown = cbNew > INT_MAX ? nullptr : static_cast<char *>(realloc(str, static_cast<size_t>(cbNew)));
        if (!grown) {
            if (str != *pszStr) {
                free(str);
            }
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        if (inside) {
            szText = grown + (at - from);
        }
        str = grown;
        cbAlloc = static_cast<int>(cbNew);
    }
    // When the text is the tail of the string, its NUL is where the first new byte goes. memmove
    // copes with that overlap: "abc" with its own "bc" gives "abcbc".
    memmove(str + cch, szText, cchText + 1);
    *pszStr = str;
    *pcbAlloc = cbAlloc;
    return 0;
}

// Formats into buf (cbAlloc bytes, NULL for a fresh block), growing it to fit.
// On failure the buffer is freed and NULL returned.
static char *FormatV(char *buf, int *pcbAlloc, int *pcchLen, const char *szFormat, va_list ap) {
    int cbAlloc = buf ? *pcbAlloc : kFormatBlock;
    if (!buf) {
        buf = static_cast<char *>(malloc(kFormatBlock));
        if (!buf) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return nullptr;
        }
    }
    // Cast to size_t, a negative size would become a huge one; with 0 the first pass only
    // measures.
    if (cbAlloc < 0) {
        cbAlloc = 0;
    }
    va_list aq;
    // Each pass uses up its va_list, so both work on a copy and ap stays fresh for the second.
    va_copy(aq, ap);
    int n = vsnprintf(buf, static_cast<size_t>(cbAlloc), szFormat, aq);
    va_end(aq);
    if (n < 0) {
        free(buf);
        VLIBC_ERR(VLIBC_E_FORMAT);
        return nullptr;
    }
    // n leaves out the NUL, so n == cbAlloc is already cut short: 256 characters in a 256-byte
    // block need 257.
    if (n >= cbAlloc) {
        // n + 1 would overflow the int size.
        if (n == INT_MAX) {
            free(buf);
            VLIBC_ERR(VLIBC_E_NOMEM);
            return nullptr;
        }
        char *grown = static_cast<char *>(realloc(buf, static_cast<size_t>(n) + 1));
        if (!grown) {
            free(buf);
            VLIBC_ERR(VLIBC_E_NOMEM);
            return nullptr;
        }
        buf = grown;
        cbAlloc = n + 1;
        va_copy(aq, ap);
        n = vsnprintf(buf, static_cast<size_t>(cbAlloc), szFormat, aq);
        va_end(aq);
        if (n < 0 || n >= cbAlloc) {
            free(buf);
            VLIBC_ERR(VLIBC_E_FORMAT);
            return nullptr;
        }
    }
    if (pcbAlloc) {
        *pcbAlloc = cbAlloc;
    }
    if (pcchLen) {
        *pcchLen = n;
    }
    return buf;
}

extern "C" char *VLIBCStrGet(const char *szFormat, ...) {
    VLIBC_CHECK_ARG(((void *)0) != szFormat, nullptr);
    va_list ap;
    va_start(ap, szFormat);
    char *buf = FormatV(nullptr, nullptr, nullptr, szFormat, ap);
    va_end(ap);
    return buf;
}

// The caller must replace its pointer with the result, as szBuf may have moved or, after a failed
// format, been freed. The arguments must not point into szBuf, which is overwritten while they are
// read.
extern "C" char *VLIBCStrSet(char *szBuf, int *pcbAlloc, int *pcchLen, const char *szFormat, ...) {
    VLIBC_CHECK_ARG(((void *)0) != szFormat, nullptr);
    VLIBC_CHECK_ARG(((void *)0) == szBuf || ((void *)0) != pcbAlloc, nullptr);
    va_list ap;
    va_start(ap, szFormat);
    char *buf = FormatV(szBuf, pcbAlloc, pcchLen, szFormat, ap);
    va_end(ap);
    return buf;
}

extern "C" void VLIBCStrFree(char *sz) { free(sz); }

// Only ever grows: a block of 100 bytes asked for 50 stays as it is. A first block comes zeroed,
// but bytes added later are not set.
extern "C" int VLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed) {
    if (!ppData || !pcbAlloc || cbNeed == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!*ppData) {
        void *p = calloc(1, cbNeed);
        if (!p) {
            int e = errno;
            VLIBC_ERR(VLIBC_E_NOMEM);
            errno = e;
            VLIBC_LOG(LOG_ERR, "NULL == *ppData, NULL == malloc(%zd). errno=%d/%m", static_cast<ssize_t>(cbNeed), e);
            return -1;
        }
        *ppData = p;
        *pcbAlloc = cbNeed;
        return 0;
    }
    if (*pcbAlloc == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (*pcbAlloc >= cbNeed) {
        return 0;
    }
    void *p = realloc(*ppData, cbNeed);
    if (!p) {
        // Saved at once, since the calls before the log may change errno and %m prints it.
        int e = errno;
        free(*ppData);
        *ppData = nullptr;
        VLIBC_ERR(VLIBC_E_NOMEM);
        errno = e;
        VLIBC_LOG(LOG_ERR, "NULL != *ppData, cbNeed=[%zd] > *pcbAlloc=[%zd]. errno=%d/%m", static_cast<ssize_t>(cbNeed),
                  static_cast<ssize_t>(*pcbAlloc), e);
        return -1;
    }
    *ppData = p;
    *pcbAlloc = cbNeed;
    return 0;
}

// The old block is given up in every case, so p = VLIBCReallocOrFree(p, cb) does not leak. NULL is
// an error only when cb is not 0.
extern "C" void *VLIBCReallocOrFree(void *p, size_t cb) {
    if (cb == 0) {
        free(p);
        return nullptr;
    }
    void *q = p ? realloc(p, cb) : malloc(cb);
    if (!q) {
        free(p);
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return q;
}
