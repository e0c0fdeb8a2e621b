#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_to_file");

namespace {

constexpr char kPlainFormat[] = "%s=%s\n";

// Formats one pair line through the caller's checked format.
bool FormatLine(std::string &out, const char *fmt, const char *key, const char *value) {
    if (fmt == kPlainFormat || strcmp(fmt, kPlainFormat) == 0) {
        // What the format makes, without the formatter.
        out.assign(key);
        out.push_back('=');
        out.append(value);
        out.push_back('\n');
        return true;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format has passed the check: two "%s" and no other conversion.
    char buf[512];
    int n = snprintf(buf, sizeof buf, fmt, key, value);
    if (n < 0) {
        return false;
    }
    if (static_cast<size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<size_t>(n));
        return true;
    }
    out.resize(static_cast<size_t>(n) + 1);
    snprintf(out.data(), out.size(), fmt, key, value);
#pragma GCC diagnostic pop
    out.resize(static_cast<size_t>(n));
    return true;
}

// Whether the first line of a written pair reads back as exactly that pair, as
// the section reader takes a body line: a line beginning with '[' ends the
// section, one beginning with '#' or ';' is a comment, and a pair is split at
// its first '=' with both sides trimmed and unquoted.
struct LineRead {
    bool pair = false;
    bool keyOk = false;
    bool valueOk = false;
};
LineRead ReadBack(std::string_view text, std::string_view key, std::string_view value) {
    LineRead r;
    std::string_view line = text.substr(0, text.find('\n'));
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return r;
    }
    std::string_view k = vlibc::TrimSpaceView(line.substr(0, eq));
    r.pair = !k.empty() && line.front() != '[' && !vlibc::IsCommentLine(line);
    r.keyOk = k == key;
    r.valueOk = vlibc::TrimSpaceView(line.substr(eq + 1)) == value;
    return r;
}

// A value that the caller encloses in double quotes itself (Samba's lists of
// quoted items, a quoted setting) is written as it stands: the reader takes it
// without its outer quotes, as it always has, and the file's other readers
// take it as given.
bool Enclosed(std::string_view value) {
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::string Quoted(std::string_view text) {
    std::string q("\"");
    q.append(text);
    q.push_back('"');
    return q;
}

// The line of one pair such that the reader takes it back as that pair: a key
// or value that trimming would change is quoted, and a line that would begin
// with '[', '#' or ';' is indented (the reader takes indented lines as pairs).
// false when no such line can be written (an empty key, or a '=' or line break
// in the key, a line break in the value, or a format that splits the line).
bool PairLine(std::string &line, const char *fmt, const char *key, const char *value) {
    if (!FormatLine(line, fmt, key, value)) {
        return false;
    }
    const bool enclosed = Enclosed(value);
    LineRead r = ReadBack(line, key, value);
    if (r.pair && r.keyOk && (r.valueOk || enclosed)) {
        return true;
    }
    const std::string k = r.keyOk ? std::string(key) : Quoted(key);
    const std::string v = r.valueOk || enclosed ? std::string(value) : Quoted(value);
    if (!FormatLine(line, fmt, k.c_str(), v.c_str())) {
        return false;
    }
    if (!line.empty() && (line.front() == '[' || vlibc::IsCommentLine(line))) {
        line.insert(0, 1, '\t');
    }
    r = ReadBack(line, key, value);
    return r.pair && r.keyOk && (r.valueOk || enclosed);
}

}  // namespace

namespace vlibc {

bool AppendSection(std::string &out, const char *section, const VLIBC_SZHASH *pHash, const char *szFormat) {
    if (!szFormat) {
        szFormat = kPlainFormat;
    } else if (!VLIBCFileCheckFormat(szFormat)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    // Every pair is made a line before the section is kept: a pair that
    // cannot be written so that it reads back leaves out as it was.
    const size_t start = out.size();
    // The pool holds each pair as "key\0value\0": as many bytes as its plain
    // line, so the text is mostly made in one block.
    if (pHash && pHash->cbPool > pHash->cbPoolFree && pHash->cbPoolFree >= 0) {
        out.reserve(start + (section ? strlen(section) + 3 : 0) +
                    static_cast<size_t>(pHash->cbPool - pHash->cbPoolFree));
    }
    if (section) {
        out.push_back('[');
        out.append(section);
        out.append("]\n");
    }
    std::string line;
    for (int i = 0; pHash && i < pHash->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &s = pHash->slots[i];
        if (!s.szKey) {
            continue;
        }
        if (!PairLine(line, szFormat, s.szKey, s.szValue)) {
            out.resize(start);
            VLIBC_ERR(VLIBC_E_ARG);
            return false;
        }
        out.append(line);
    }
    return true;
}

}  // namespace vlibc

extern "C" int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIBC_SZHASH *pHash, const char *szFormat) try {
    if (!fp) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string text;
    if (!vlibc::AppendSection(text, szSection, pHash, szFormat)) {
        return -1;
    }
    if (!text.empty() && fwrite(text.data(), 1, text.size(), fp) != text.size()) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
