// Text helpers of the maker's libraries: trimming and splitting the lines of a file
// image as the core's readers do, formatting into a string, copying a result out
// to a caller's buffer.  Part of the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_TEXT_H
#define VLIBC_IMPL_TEXT_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

namespace vlibc {

// Blank, tab, LF or CR: one test of a bit where the byte is at most a blank.
inline bool IsSpaceChar(char c) {
    constexpr uint64_t kSpaces = 1ULL << ' ' | 1ULL << '\t' | 1ULL << '\n' | 1ULL << '\r';
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && (kSpaces >> u & 1) != 0;
}

// Trims tab, LF, CR and blank at both ends and removes one enclosing pair of
// double quotes: the rule of VLIBCStrTrimSpace, on a view.  Inline: it runs
// for every line of every file read.
inline std::string_view TrimSpaceView(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsSpaceChar(s[b])) {
        ++b;
    }
    size_t e = s.size();
    while (e > b && IsSpaceChar(s[e - 1])) {
        --e;
    }
    s = s.substr(b, e - b);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
    }
    return s;
}

// A comment line has '#' or ';' as its very first character.
inline bool IsCommentLine(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

// The text of a line as the C string functions see it: up to its first NUL.
inline std::string_view CText(std::string_view line) {
    size_t nul = line.find('\0');
    return nul == std::string_view::npos ? line : line.substr(0, nul);
}

// A line without its final "\n".
inline std::string_view StripNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

// Splits a file image into lines, each with its "\n" when it has one.
// fn(line) returns false to stop.
template <typename Fn>
void ForEachLine(std::string_view data, Fn &&fn) {
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
        if (!fn(data.substr(pos, end - pos))) {
            return;
        }
        pos = end;
    }
}

// The lines of a file image that begin with '[' (the only ones that can open
// or end a section), found from their '[' without a pass over the others:
// fn(at, end) with the line's offset and the offset past its "\n" (or the end
// of data); it returns false to stop.
template <typename Fn>
void ForEachBracketLine(std::string_view data, Fn &&fn) {
    for (size_t at = data.find('['); at != std::string_view::npos; at = data.find('[', at + 1)) {
        if (at > 0 && data[at - 1] != '\n') {
            continue;
        }
        const size_t nl = data.find('\n', at);
        const size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
        if (!fn(at, end)) {
            return;
        }
        at = end - 1;  // the next line
    }
}

// Appends fmt applied to (key, value); false when formatting failed.
bool AppendFormat(std::string &out, const char *fmt, const char *key, const char *value);
bool AppendFormat(std::string &out, const char *fmt, std::string_view key, std::string_view value);

// Copies text and its NUL into the caller's buffer when both fit.
inline bool CopyOut(std::string_view text, char *buf, int cb) {
    if (!buf || cb <= 0 || text.size() >= static_cast<size_t>(cb)) {
        return false;
    }
    if (!text.empty()) {  // an empty view may have no data at all
        memcpy(buf, text.data(), text.size());
    }
    buf[text.size()] = '\0';
    return true;
}

// Whether path is dir or lies under it: it begins with dir and goes on with '/' or ends there
// (/volume10 is not under /volume1).
inline bool AtOrUnder(std::string_view path, std::string_view dir) {
    return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

// A value that would add a line to a line-based file: it holds CR or LF.
inline bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A caller's text that a program would read as an option, not as an operand.
inline bool IsOptionText(std::string_view text) { return !text.empty() && text.front() == '-'; }

}  // namespace vlibc

#endif
