#include <limits.h>

#include <algorithm>
#include <unordered_map>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_enum_section");

// A header is handled in a buffer of this size, its NUL included.
static constexpr size_t kHeaderMax = 1024;

namespace {

// The name of a section's header line: everything between the first '[' and
// the last ']', blanks inside the brackets included.  1 with name; 0 for a
// line that is no header; -1 with 0x0100 for a header too long for the buffer.
int HeaderName(std::string_view line, std::string_view &name) {
    if (!VLIBCFileLineIsSection(line.data(), static_cast<int>(std::min<size_t>(line.size(), INT_MAX)))) {
        return 0;
    }
    if (line.size() >= kHeaderMax) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    std::string_view text = vlibc::TrimSpaceView(line);
    name = text.substr(1, text.rfind(']') - 1);
    return 1;
}

}  // namespace

extern "C" int VLIBCFileEnumSection(const char *szFile, VLIBC_SZLIST **ppList) try {
    if (!szFile || !ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }
    std::string name;
    bool ok = true;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view header;
        const int found = HeaderName(vlibc::CText(raw), header);
        if (found == 0) {
            return true;
        }
        ok = found > 0 && VLIBCSzListPush(ppList, name.assign(header).c_str()) >= 0;
        return ok;
    });
    return ok ? (*ppList)->nItem : -1;
} VLIBC_CATCH_ALL(-1)

namespace vlibc {

bool IndexSections(std::string_view data, std::vector<SectionSpan> &out) {
    out.clear();
    // The body of each name is that of its first section; a body ends at the
    // next line that begins with '['.  Only such lines matter: they are found
    // from their '['.
    std::unordered_map<std::string_view, size_t> first;
    size_t open = std::string_view::npos;  // the section whose body is being read
    bool ok = true;
    vlibc::ForEachBracketLine(data, [&](size_t at, size_t end) {
        const std::string_view line = vlibc::CText(data.substr(at, end - at));
        if (open != std::string_view::npos) {
            std::string_view &body = out[open].body;
            body = body.substr(0, at - static_cast<size_t>(body.data() - data.data()));
            open = std::string_view::npos;
        }
        std::string_view name;
        const int found = HeaderName(line, name);
        if (found < 0) {
            ok = false;
            return false;
        }
        if (found > 0) {
            if (first.emplace(name, out.size()).second) {
                open = out.size();
            }
            out.push_back({name, data.substr(end)});
        }
        return true;
    });
    if (!ok) {
        out.clear();
        return false;
    }
    // A later section of a name reads the body of the first.
    for (SectionSpan &s : out) {
        s.body = out[first[s.name]].body;
    }
    return true;
}

bool ReadSections(const char *path, std::string &data, std::vector<SectionSpan> &out, bool roomToGrow) {
    out.clear();
    // path-ok: the caller's file: every caller of the file calls is checked
    return vlibc::ReadFileImage(kUnit, path, data, kImageMax, roomToGrow) && IndexSections(data, out);
}

}  // namespace vlibc
