#include <limits.h>

#include <algorithm>

#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("file_get_section");

static int LineSize(std::string_view line) { return static_cast<int>(std::min<size_t>(line.size(), INT_MAX)); }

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
    if (!vlibc::ReadFileImage(kUnit, szFile, data)) {
        return -1;
    }

    // The first section of the name is read; its body ends at the first line
    // that begins with '['.
    bool inBody = false;
    bool ok = true;
    std::string text;
    vlibc::ForEachLine(data, [&](std::string_view raw) {
        std::string_view line = vlibc::CText(raw);
        if (!inBody) {
            inBody = VLIBCFileMatchSection(line.data(), LineSize(line), szSection) == 1;
            return true;
        }
        if (!line.empty() && line.front() == '[') {
            return false;
        }
        if (vlibc::IsCommentLine(line)) {
            return true;
        }
        ok = vlibc::SetPairFromLine(line, &pair, text, ppHash) >= 0;
        return ok;
    });
    return ok ? (*ppHash)->nItem : -1;
} VLIBC_CATCH_ALL(-1)
