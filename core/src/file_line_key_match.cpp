#include <string.h>

#include "file_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_line_key_match");

extern "C" int VLIBCFileLineKeyMatch(char *szLine, const char *szKey) try {
    if (!szLine || !szKey) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    std::string_view line(szLine);
    if (vlibc::IsCommentLine(line)) {
        return 0;
    }
    vlibc::KeyLine kl = vlibc::ParseKeyLine(line);
    if (!kl.hasKey) {
        return 0;
    }
    // Cut the line at the end of its key field: every '=' up to the one that
    // ends it becomes a NUL.
    size_t end = kl.keyEnd == std::string_view::npos ? line.size() : kl.keyEnd + 1;
    for (size_t i = 0; i < end; ++i) {
        if (szLine[i] == '=') {
            szLine[i] = '\0';
        }
    }
    return kl.key == szKey ? 1 : 0;
} VLIBC_CATCH_ALL(0)
