// The recycle bins of shares.
#include <string.h>

#include <string>
#include <string_view>

#include "share_internal.h"
#include "vexo/share.h"
#include "vlibc/impl/unit.h"

// Tells whether a path lies in a share's recycle bin: the share is looked up from the path, its
// folder is cut off the front, and the rest is tested for a bin at its start or, for homes, below
// a user's folder.
VLIBC_UNIT("share_recycle");

namespace {

// The component after the n-th "/" of the text, and what follows it.
std::string_view AfterSlash(std::string_view text, int n) {
    // For "bob/x/y" and n = 1 this gives "x/y"; with fewer than n slashes the result is empty.
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = text.find('/', at);
        if (at == std::string_view::npos) {
            return {};
        }
        ++at;
    }
    return text.substr(at);
}

}  // namespace

extern "C" int VEXOShareIsShareRecycle(const char *szPath) try {
    if (!szPath || szPath[0] != '/' || strlen(szPath) < 2) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    VEXO_SHARE *pShare = nullptr;
    if (VEXOShareGetByAttrStr(szPath, VEXO_SHARE_ATTR_PATH, &pShare) != 0) {
        VEXOShareFree(pShare);
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // Copied, because the name is still compared after the record is freed.
    const std::string name = pShare->szName;
    const size_t cchShare = strlen(pShare->szPath);
    VEXOShareFree(pShare);
    std::string_view rest(szPath);
    // Capped, since remove_prefix past the end of the view is undefined.
    rest.remove_prefix(std::min(cchShare, rest.size()));
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    }
    if (vexoshare::BeginsWithRecycleBin(rest)) {
        return 1;
    }
    if (name.compare(0, 5, "homes") == 0) {
        // A domain user's home is three levels down, a local user's one.
        if (rest.substr(0, 4) == "@DH-" && vexoshare::BeginsWithRecycleBin(AfterSlash(rest, 3))) {
            return 1;
        }
        if (vexoshare::BeginsWithRecycleBin(AfterSlash(rest, 1))) {
            return 1;
        }
    }
    return 0;
} VLIBC_CATCH_ALL(0)
