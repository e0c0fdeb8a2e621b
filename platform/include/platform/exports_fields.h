// The fields of one exports(5) line as the exports parser library reads them,
// for the library and for code that edits exports files line by line.
#ifndef PLATFORM_EXPORTS_FIELDS_H
#define PLATFORM_EXPORTS_FIELDS_H

#include <string>
#include <string_view>
#include <vector>

namespace exportsfields {

// Splits a line at blanks outside double quotes; the quotes are dropped and an
// unquoted "#" ends the line.
inline std::vector<std::string> Tokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::string tok;
    bool have = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                tok.push_back(c);
            }
            continue;
        }
        if (c == '#') {
            break;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            if (have) {
                tokens.push_back(std::move(tok));
                tok.clear();
                have = false;
            }
            continue;
        }
        have = true;
        if (c == '"') {
            quoted = true;
        } else {
            tok.push_back(c);
        }
    }
    if (have) {
        tokens.push_back(std::move(tok));
    }
    return tokens;
}

inline bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// "\ooo" escapes decoded; any other backslash stays.
inline std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && IsOctal(s[i + 1]) && IsOctal(s[i + 2]) && IsOctal(s[i + 3])) {
            int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            if (v > 0 && v < 256) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace exportsfields

#endif
