#include <limits.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("file_modify_section");

static int SectionLineSize(std::string_view line) { return static_cast<int>(std::min<size_t>(line.size(), INT_MAX)); }

extern "C" int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName,
                                      VLIBC_SZHASH *pHash, int bWrite, const char *szFormat) try {
    if (!szFile || !szSection) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *header = szNewName ? szNewName : szSection;
    if (bWrite && !vlibc::IsWritableSection(header, pHash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(szFile) < 0 || !rw.Read(VLIBC_E_READ)) {
        return -1;
    }

    // Every section of the name is treated.  Its header gives way to the new
    // section; its body, up to the next header line, is dropped but for the
    // comment lines, which stay where they are.
    std::string &out = rw.out();
    bool found = false;
    bool inBody = false;
    bool ok = true;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (VLIBCFileMatchSection(line.data(), SectionLineSize(line), szSection) == 1) {
            found = inBody = true;
            if (bWrite) {
                ok = vlibc::AppendSection(out, header, pHash, szFormat);
            }
            return ok;
        }
        if (inBody && VLIBCFileLineIsSection(line.data(), SectionLineSize(line))) {
            inBody = false;
        }
        if (!inBody || vlibc::IsCommentLine(line)) {
            out.append(raw);
        }
        return true;
    });
    if (!ok) {
        return -1;
    }
    if (!found) {
        // Nothing to change: the file is left as it is.
        rw.Abort();
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    return rw.Commit() ? 1 : -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCFileRemoveSection(const char *szFile, const char *szSection) {
    // path-ok: the caller's file: every caller of the file calls is checked
    return VLIBCFileModifySection(szFile, szSection, nullptr, nullptr, 0, nullptr);
}

// Whether a line is a header, and the name it is matched with: the text
// between its '[' and the ']' that only white space follows.
static bool HeaderNameOf(std::string_view line, std::string_view &name) {
    if (!VLIBCFileLineIsSection(line.data(), SectionLineSize(line))) {
        return false;
    }
    name = line.substr(1, line.find_last_not_of(" \t\n\r\v\f") - 1);
    return true;
}

// Whether a section text, once in a file, is read back whole as one section
// body: no line after its header is a comment or begins with '['.  Only then
// does one pass leave what the writes one after another leave.
static bool KeepsOneBody(std::string_view text) {
    bool header = true, plain = true;
    vlibc::ForEachLine(text, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (!header && (vlibc::IsCommentLine(line) || (!line.empty() && line.front() == '['))) {
            plain = false;
        }
        header = false;
        return plain;
    });
    return plain;
}

namespace vlibc {

// The rewrite of SetSections: each section of a name in last gives way to the
// text of its last write, its body but for the comment lines dropped; names
// the file lacks are added at its end in the order of their first writes.
// The new content is written as pieces of the old one and of the texts;
// ownFile: the file is this process's own (FileRewrite::ReadOwn).
static int RewriteSections(const char *path, const std::unordered_map<std::string_view, size_t> &last,
                           const std::vector<std::string_view> &names, const std::vector<std::string_view> &texts,
                           bool ownFile = false) {
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(path) < 0 || !(ownFile ? rw.ReadOwn(VLIBC_E_READ) : rw.Read(VLIBC_E_READ))) {
        return -1;
    }
    const std::string_view data = rw.data();
    std::vector<std::string_view> pieces;
    // Lines kept one after another in the old content make one piece.
    auto keep = [&pieces](std::string_view raw) {
        if (!pieces.empty() && pieces.back().data() + pieces.back().size() == raw.data()) {
            pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + raw.size());
        } else {
            pieces.push_back(raw);
        }
    };
    std::vector<bool> found(texts.size());
    // Only the lines that begin with '[' (found from their '[') can change
    // what follows them; between them the old content is kept whole, or in a
    // body that gives way to a text, only its comment lines.
    bool inBody = false;
    auto keepSpan = [&](size_t from, size_t to) {
        const std::string_view span = data.substr(from, to - from);
        if (!inBody) {
            keep(span);
            return;
        }
        vlibc::ForEachLine(span, [&](std::string_view raw) {
            if (vlibc::IsCommentLine(raw)) {  // its first byte: a NUL there is no comment
                keep(raw);
            }
            return true;
        });
    };
    size_t kept = 0;  // the old content up to here is dealt with
    vlibc::ForEachBracketLine(data, [&](size_t at, size_t end) {
        keepSpan(kept, at);
        kept = end;
        const std::string_view raw = data.substr(at, end - at);
        if (std::string_view name; HeaderNameOf(vlibc::CText(raw), name)) {
            auto it = last.find(name);
            inBody = it != last.end();
            if (inBody) {
                found[it->second] = true;
                pieces.push_back(texts[it->second]);
            } else {
                keep(raw);
            }
        } else if (!inBody) {
            keep(raw);  // a line that begins with '[' but is no header is no comment either
        }
        return true;
    });
    keepSpan(kept, data.size());
    // The last byte written so far: a section added goes on a line of its own.
    auto lastByte = [&pieces]() -> int {
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (!it->empty()) {
                return static_cast<unsigned char>(it->back());
            }
        }
        return -1;
    };
    for (std::string_view name : names) {
        const size_t i = last.at(name);
        if (!found[i]) {
            if (lastByte() != '\n') {
                pieces.push_back("\n");
            }
            pieces.push_back(texts[i]);
        }
    }
    return rw.Commit(pieces) ? 1 : -1;
}

int SetSections(const char *path, const std::vector<std::pair<std::string, const VLIBC_SZHASH *>> &sections,
                const char *szFormat) try {
    if (!path) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The last write of each name, in the order of the names' first writes.
    std::unordered_map<std::string_view, size_t> last;
    std::vector<std::string_view> names;
    for (size_t i = 0; i < sections.size(); ++i) {
        const auto &[name, hash] = sections[i];
        if (!hash || !IsWritableSection(name, hash)) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        if (last.insert_or_assign(name, i).second) {
            names.push_back(name);
        }
    }
    std::vector<std::string> texts(sections.size());
    bool onePass = true;
    for (const auto &[name, i] : last) {
        if (!AppendSection(texts[i], sections[i].first.c_str(), sections[i].second, szFormat)) {
            return -1;
        }
        onePass = onePass && KeepsOneBody(texts[i]);
    }
    if (!onePass) {
        for (const auto &[name, hash] : sections) {
            // path-ok: the caller's file: every caller of the file calls is checked
            int rc = VLIBCFileSetSection(path, name.c_str(), nullptr, const_cast<VLIBC_SZHASH *>(hash), szFormat);
            if (rc == 0) {
                // path-ok: the caller's file: every caller of the file calls is checked
                rc = VLIBCFileAddSection(path, name.c_str(), const_cast<VLIBC_SZHASH *>(hash), szFormat);
            }
            if (rc < 0) {
                return -1;
            }
        }
        return 1;
    }
    return RewriteSections(path, last, names, std::vector<std::string_view>(texts.begin(), texts.end()));
} VLIBC_CATCH_ALL(-1)

bool SectionTextFor(std::string &out, const char *section, const VLIBC_SZHASH *hash, const char *szFormat) try {
    out.clear();
    if (!section || !hash || !IsWritableSection(section, hash)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    return AppendSection(out, section, hash, szFormat) && KeepsOneBody(out);
} VLIBC_CATCH_ALL(false)

int SetSectionTexts(const char *path, const std::vector<std::pair<std::string_view, std::string_view>> &sections,
                    bool ownFile) try {
    if (!path) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::unordered_map<std::string_view, size_t> last;
    std::vector<std::string_view> names;
    std::vector<std::string_view> texts;
    texts.reserve(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
        if (last.insert_or_assign(sections[i].first, i).second) {
            names.push_back(sections[i].first);
        }
        texts.push_back(sections[i].second);
    }
    return RewriteSections(path, last, names, texts, ownFile);
} VLIBC_CATCH_ALL(-1)

int RemoveSections(const char *path, const std::vector<std::string> &names) try {
    if (!path) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (names.empty()) {
        return 0;
    }
    const std::unordered_set<std::string_view> gone(names.begin(), names.end());
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(path) < 0 || !rw.Read(VLIBC_E_READ)) {
        return -1;
    }
    // A section of a name goes but for its comment lines, as one removal
    // leaves them; a removal after it then finds them in the body before.
    std::string &out = rw.out();
    bool found = false;
    bool inBody = false;
    vlibc::ForEachLine(rw.data(), [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (std::string_view name; HeaderNameOf(line, name)) {
            inBody = gone.count(name) != 0;
            if (inBody) {
                found = true;
                return true;
            }
        }
        if (!inBody || vlibc::IsCommentLine(line)) {
            out.append(raw);
        }
        return true;
    });
    if (!found) {
        rw.Abort();
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    return rw.Commit() ? 1 : -1;
} VLIBC_CATCH_ALL(-1)

}  // namespace vlibc
