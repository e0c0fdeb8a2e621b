#include <limits.h>

#include <algorithm>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_get_section");

static int LineSize(std::string_view line) { return static_cast<int>(std::min<size_t>(line.size(), INT_MAX)); }

// Each line of a section body that is no comment, with text as scratch for
// it, until take(line, text) fails: false then.
template <class Take>
static bool ForEachBodyLine(std::string_view body, const Take &take) {
    bool ok = true;
    std::string text;
    vlibc::ForEachLine(body, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        ok = vlibc::IsCommentLine(line) || take(line, text);
        return ok;
    });
    return ok;
}

// The pairs of a section body into the hash, with *ppWork as scratch.
static bool SetBodyPairs(std::string_view body, VLIBC_SZLIST **ppWork, VLIBC_SZHASH **ppHash) {
    return ForEachBodyLine(body, [&](std::string_view line, std::string &text) {
        return vlibc::SetPairFromLine(line, ppWork, text, ppHash) >= 0;
    });
}

namespace vlibc {

bool FindSectionBody(std::string_view data, std::string_view name, std::string_view &body) {
    // The first section of the name is read; its body ends at the first line
    // that begins with '['.
    const std::string section(name);
    size_t start = std::string_view::npos;
    size_t end = data.size();
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        const size_t at = static_cast<size_t>(raw.data() - data.data());
        if (start == std::string_view::npos) {
            if (VLIBCFileMatchSection(line.data(), LineSize(line), section.c_str()) == 1) {
                start = at + raw.size();
            }
            return true;
        }
        if (!line.empty() && line.front() == '[') {
            end = at;
            return false;
        }
        return true;
    });
    if (start == std::string_view::npos) {
        return false;
    }
    body = data.substr(start, end - start);
    return true;
}

int GetSectionPairs(std::string_view body, VLIBC_SZHASH **ppHash) {
    VLIBC_SZLIST *pair = VLIBCSzListAlloc(512);
    if (!pair) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freePair([&] { VLIBCSzListFree(pair); });
    return SetBodyPairs(body, &pair, ppHash) ? (*ppHash)->nItem : -1;
}

bool ForEachSectionPair(std::string_view body,
                        const std::function<void(std::string_view, std::string_view)> &take) {
    // The lines hold no NUL here (ForEachBodyLine cuts them at one): the pair
    // SplitPairLine would cut out of a copy is cut out of the view itself.
    return ForEachBodyLine(body, [&](std::string_view line, std::string &) {
        if (std::string_view key, value; vlibc::SplitPairView(line, key, value)) {
            take(key, value);
        }
        return true;
    });
}

}  // namespace vlibc

extern "C" int VLIBCFileGetSection(const char *szFile, const char *szSection, VLIBC_SZHASH **ppHash) try {
    if (!szFile || !szSection || !ppHash || !*ppHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *pair = VLIBCSzListAlloc(512);
    if (!pair) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freePair([&] { VLIBCSzListFree(pair); });
    std::string data;
    // path-ok: the caller's file: every caller of the file calls is checked
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }
    std::string_view body;
    if (!vlibc::FindSectionBody(data, szSection, body)) {
        return (*ppHash)->nItem;
    }
    return SetBodyPairs(body, &pair, ppHash) ? (*ppHash)->nItem : -1;
} VLIBC_CATCH_ALL(-1)
