/*
 * Recognizes [section] header lines, either of any name or of one given name. Both tests want '['
 * as the very first byte and allow only white space after the closing ']'.
 */
#include <string_view>

#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_match_section");

// White space as isspace() knows it in the C locale.
static bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

extern "C" int VLIBCFileLineIsSection(const char *szLine, int cbLine) {
    if (!szLine || cbLine <= 0 || szLine[0] != '[') {
        return 0;
    }
    std::string_view line(szLine, static_cast<size_t>(cbLine));
    // For "[a] \n" last drops from 5 to 3, and the byte before it is the ']'.
    size_t last = line.size();
    while (last > 0 && IsWhite(line[last - 1])) {
        --last;
    }
    return last > 1 && line[last - 1] == ']' ? 1 : 0;
}

extern "C" int VLIBCFileMatchSection(const char *szLine, int cbLine, const char *szSection) {
    if (!szLine || !szSection || cbLine < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string_view line(szLine, static_cast<size_t>(cbLine));
    std::string_view name(szSection);
    // The size test comes first because it keeps the later indexes in range: name "ab" needs 4
    // bytes, with ']' at index 3.
    if (line.size() < name.size() + 2 || line[0] != '[' || line.substr(1, name.size()) != name ||
        line[name.size() + 1] != ']') {
        return 0;
    }
    for (char c : line.substr(name.size() + 2)) {
        if (!IsWhite(c)) {
            return 0;
        }
    }
    return 1;
}
