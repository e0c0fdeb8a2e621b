/*
 * Copies a line that matches a pattern, without its newline, into the caller's buffer: the first
 * match, or the last with VLIBC_FILE_LAST. The result is the text's size with its NUL, 0 when
 * nothing matches.
 */
#include <string.h>

#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_get_line");

extern "C" int VLIBCFileGetLine(const char *szFile, const char *szPattern, char *szBuf, int cbBuf, int flags) try {
    if (!szFile || !szPattern || !szBuf || cbBuf <= 0 || flags < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }
    const size_t cb = static_cast<size_t>(cbBuf);
    size_t result = 0;
    std::string line;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        line.assign(vlibc::CText(raw));
        if (!VLIBCFileLineMatch(line.c_str(), szPattern, flags)) {
            return true;
        }
        // Clearing the whole buffer ends the copy with a NUL and removes what a longer, earlier
        // match left. A match that does not fit leaves it all zero.
        memset(szBuf, 0, cb);
        std::string_view text = vlibc::StripNewline(line);
        result = text.size() + 1;
        if (result <= cb) {
            memcpy(szBuf, text.data(), text.size());
        }
        return (flags & VLIBC_FILE_LAST) != 0;
    });
    if (result == 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    if (result > cb) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return static_cast<int>(result);
} VLIBC_CATCH_ALL(-1)
