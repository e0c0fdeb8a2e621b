/*
 * Tests one line against a literal pattern, as a prefix, a suffix or anywhere in the line, as the
 * flags choose. A comment line never matches, and a failure also gives 0, so callers cannot tell
 * it from a mismatch by the result.
 */
#include <string.h>

#include <string>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/unicode.h"

VLIBC_UNIT("file_line_match");

// Upper-cases a text through the Unicode helpers; false when that fails.
static bool Upper(const char *sz, std::string &out) {
    // The first call only measures; n leaves out the NUL, hence the extra byte for the second
    // call, dropped again afterwards.
    int n = VLIBCUnicodeUTF8StrUpper(sz, nullptr, 0);
    if (n < 0) {
        return false;
    }
    out.assign(static_cast<size_t>(n) + 1, '\0');
    if (VLIBCUnicodeUTF8StrUpper(sz, out.data(), n + 1) != n) {
        return false;
    }
    out.resize(static_cast<size_t>(n));
    return true;
}

extern "C" int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags) try {
    if (!szLine || !szPattern || flags < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (vlibc::IsCommentLine(szLine)) {
        return 0;
    }
    std::string_view line(szLine), pattern(szPattern);
    // Declared outside the block below because the views may point into them until the return.
    std::string upLine, upPattern;
    if (flags & VLIBC_FILE_CASELESS) {
        if (!Upper(szLine, upLine) || !Upper(szPattern, upPattern)) {
            return 0;
        }
        line = upLine;
        pattern = upPattern;
    }
    // Prefix wins when both flags are set.
    if (flags & VLIBC_FILE_PREFIX) {
        return line.starts_with(pattern) ? 1 : 0;
    }
    if (flags & VLIBC_FILE_SUFFIX) {
        return vlibc::StripNewline(line).ends_with(pattern) ? 1 : 0;
    }
    return line.find(pattern) != std::string_view::npos ? 1 : 0;
} VLIBC_CATCH_ALL(0)
