// Texts a careful user may hand to any function that writes a file line, a
// list item or a program argument, one table for the tests of every area.
#ifndef VEXOTEST_HOSTILE_TEXTS_H
#define VEXOTEST_HOSTILE_TEXTS_H

#include <string>
#include <string_view>
#include <vector>

namespace vexotest {

struct HostileText {
    const char *what;
    std::string text;

    // CR or LF: would add a line to a line-based file.
    bool HasLineBreak() const { return text.find_first_of("\r\n") != std::string::npos; }
    // A leading '-': a program would take it for an option.
    bool LooksLikeOption() const { return !text.empty() && text[0] == '-'; }
    // Bytes XML 1.0 cannot hold, or that are no UTF-8.
    bool NoXmlText() const {
        for (unsigned char c : text) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x80) {
                return true;  // the table holds no valid multi-byte text
            }
        }
        return false;
    }
};

inline const std::vector<HostileText> &HostileTexts() {
    static const std::vector<HostileText> kTexts = {
        {"newline", "winbind\nhosts: evil"},
        {"carriage return", "abc\revil"},
        {"leading dash", "-kitU"},
        {"double dash", "--help"},
        {"double quote", "a\"b"},
        {"single quote", "a'b"},
        {"number sign", "a#b"},
        {"equals", "a=b"},
        {"control byte", std::string("a\x01") + "b"},
        {"escape", std::string("a\x1b") + "[0m"},
        {"invalid UTF-8", std::string("a\xff\xfe") + "b"},
        {"4 KiB", std::string(4096, 'k')},
    };
    return kTexts;
}

}  // namespace vexotest

#endif
