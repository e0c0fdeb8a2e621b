#include <stdint.h>
#include <string.h>

#include <string>

#include "vlibc/str.h"
#include "vlibc_internal.h"

VLIBC_UNIT("str_replace");

extern "C" int VLIBCStrReplace(char *szSrc, const char *szPattern, const char *szReplace, char *szDst, int cbDst) try {
    if (!szSrc || !szPattern || !szReplace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const size_t cchSrc = strlen(szSrc);
    const size_t cchPattern = strlen(szPattern);
    const size_t cchReplace = strlen(szReplace);
    // Room for the result with its NUL; worked signed, as a pattern longer than
    // the source gives a negative figure (and is never found).
    const int64_t cbResult = static_cast<int64_t>(cchSrc) + 1 - static_cast<int64_t>(cchPattern) +
                             static_cast<int64_t>(cchReplace);
    if (static_cast<int64_t>(cbDst) < cbResult) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    char *hit = strstr(szSrc, szPattern);
    if (!hit) {
        return 0;
    }
    const size_t cchBefore = static_cast<size_t>(hit - szSrc);
    const char *rest = hit + cchPattern;
    const size_t cbRest = cchSrc - cchBefore - cchPattern + 1;
    const std::string replace(szReplace, cchReplace);  // it may lie in the buffer being changed
    if (!szDst || szDst == szSrc) {
        memmove(hit + cchReplace, rest, cbRest);
        memcpy(hit, replace.data(), cchReplace);
    } else {
        memmove(szDst, szSrc, cchBefore);
        memmove(szDst + cchBefore + cchReplace, rest, cbRest);
        memcpy(szDst + cchBefore, replace.data(), cchReplace);
    }
    return 1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCStrDelete(char *szSrc, const char *szPattern, char *szDst, int cbDst) {
    return VLIBCStrReplace(szSrc, szPattern, "", szDst, cbDst);
}
