// Bounded conversions of one string: lower case, trim, colon decoding, escaping.
#include <stdint.h>
#include <string.h>

#include "vlibc/str.h"
#include "vlibc_internal.h"

// Rewrites NUL-terminated text byte by byte and keeps no state between calls. Lower-casing and
// trimming can work in place; colon decoding refuses to, and escaping doubles the length. The trim
// takes no buffer size, so its caller must provide the room.
VLIBC_UNIT("str_convert");

extern "C" char *VLIBCStrCaseLower(const char *szSrc, char *szDst, int cbDst) {
    if (!szSrc) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    size_t cch = strlen(szSrc);
    char *out = const_cast<char *>(szSrc);
    // Without a separate szDst the source itself is changed, const or not, and cbDst is not looked
    // at.
    if (szDst && szDst != szSrc) {
        if (cbDst < 0 || cch + 1 > static_cast<size_t>(cbDst)) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            return nullptr;
        }
        memmove(szDst, szSrc, cch + 1);
        out = szDst;
    }
    for (size_t i = 0; i < cch; ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z') {
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        }
    }
    return out;
}

static bool IsTrimSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

extern "C" int VLIBCStrTrimSpace(char *szSrc, char *szDst) {
    if (!szSrc) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    size_t cch = strlen(szSrc);
    auto src = reinterpret_cast<uintptr_t>(szSrc);
    auto dst = reinterpret_cast<uintptr_t>(szDst);
    // A target inside the source can push the NUL past its end: "abc" written to szSrc + 1 ends at
    // szSrc + 4, one byte beyond the old NUL.
    if (szDst && dst > src && dst <= src + cch) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char *out = szDst ? szDst : szSrc;
    const char *begin = szSrc;
    const char *end = szSrc + cch;
    while (begin < end && IsTrimSpace(*begin)) {
        ++begin;
    }
    while (end > begin && IsTrimSpace(end[-1])) {
        --end;
    }
    // One pair of quotes goes after the outer blanks; blanks inside it stay. The length test keeps
    // a lone quote from counting as both ends.
    if (end - begin >= 2 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    size_t n = static_cast<size_t>(end - begin);
    memmove(out, begin, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

extern "C" int VLIBCStrDecodeColon(const char *szSrc, char *szDst, int cbDst) {
    if (!szSrc || !szDst || szSrc == szDst) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Decoding never lengthens the text, so room for the source is enough and the loop needs no
    // check: "a;,b;;c" becomes "a:b;c".
    if (cbDst <= 0 || strlen(szSrc) + 1 > static_cast<size_t>(cbDst)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    int n = 0;
    for (const char *p = szSrc; *p; ++p) {
        if (*p != ';') {
            szDst[n++] = *p;
        } else if (p[1] == ',') {
            szDst[n++] = ':';
            ++p;
        } else if (p[1] == ';') {
            szDst[n++] = ';';
            ++p;
        } else {
            break;  // a lone semicolon ends the text
        }
    }
    szDst[n] = '\0';
    return n;
}

extern "C" int VLIBCStrBackslashEscape(const char *szSrc, char *szDst, int cbDst) {
    if (!szSrc || !szDst) {
        return -1;
    }
    if (cbDst <= 0) {  // not even room for the terminating NUL
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    int n = 0;  // characters escaped so far
    for (const char *p = szSrc; *p; ++p) {
        // The pair and the NUL must both fit, so "ab" takes 5 bytes. With cbDst 4 the second
        // character fails (2 * 2 >= 4) and the first pair stays, terminated.
        if (2 * (static_cast<int64_t>(n) + 1) >= cbDst) {
            szDst[2 * n] = '\0';
            VLIBC_ERR(VLIBC_E_BUFFER);
            return -1;
        }
        szDst[2 * n] = '\\';
        szDst[2 * n + 1] = *p;
        ++n;
    }
    szDst[2 * n] = '\0';
    return 0;
}
