// Splitting strings into string lists.
#include <string.h>

#include <string>

#include "vlibc/str.h"
#include "vlibc/szlist.h"
#include "vlibc_internal.h"

// Cuts a private copy of the text into pieces and pushes them in order onto a list the caller has
// already made. VLIBCStrSep keeps empty fields; VLIBCStrTok drops them by way of VLIBCStrTokNext,
// which works directly on its caller's text. A failed push ends the call, and the pieces pushed
// before it are not taken back.
VLIBC_UNIT("str_split");

extern "C" int VLIBCStrSep(const char *szSrc, const char *szDelim, VLIBC_SZLIST **ppList) try {
    if (!szSrc || !szDelim || !ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string copy(szSrc);
    char *cursor = copy.data();
    int n = 0;
    // strsep sets the cursor to NULL after the last field, so "a,,b" gives 3 fields and an empty
    // text gives one.
    while (cursor) {
        char *field = strsep(&cursor, szDelim);
        if (VLIBCSzListPush(ppList, field) < 0) {
            return -1;
        }
        ++n;
    }
    return n;
} VLIBC_CATCH_ALL(-1)

extern "C" char *VLIBCStrTokNext(char **ppszCursor, const char *szDelim) {
    if (!ppszCursor || !*ppszCursor || !szDelim) {
        return nullptr;
    }
    // The delimiters in the caller's text are overwritten with NULs, and the token returned points
    // into that text.
    while (*ppszCursor) {
        char *field = strsep(ppszCursor, szDelim);
        if (*field) {
            return field;
        }
    }
    return nullptr;
}

extern "C" int VLIBCStrTok(const char *szSrc, const char *szDelim, VLIBC_SZLIST **ppList) try {
    if (!szSrc || !szDelim || !ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string copy(szSrc);
    char *cursor = copy.data();
    int n = 0;
    while (char *token = VLIBCStrTokNext(&cursor, szDelim)) {
        if (VLIBCSzListPush(ppList, token) < 0) {
            return -1;
        }
        ++n;
    }
    return n;
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCStrSepPair(const char *szText, VLIBC_SZLIST **ppList) try {
    if (!szText || !ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string copy(szText);
    size_t eq = copy.find('=');
    if (eq == std::string::npos) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Only the first '=' cuts: "k=a=b" gives "k" and "a=b".
    copy[eq] = '\0';
    char *key = copy.data();
    char *value = key + eq + 1;
    // A key left empty by the trim is refused, a value may be empty; both lose a surrounding pair
    // of quotes.
    if (VLIBCStrTrimSpace(key, nullptr) <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBCStrTrimSpace(value, nullptr);
    if (VLIBCSzListPush(ppList, key) < 0 || VLIBCSzListPush(ppList, value) < 0) {
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
