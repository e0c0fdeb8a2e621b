// The AppleDouble companion "._<name>" of a file.
#include <stdio.h>

#include <string_view>

#include "vexo/ea.h"
#include "vlibc/impl/unit.h"

// Builds the companion's path from the text of the given path alone, putting "._" before its last
// component, without looking at the disk.
VLIBC_UNIT("ea_ad_path");

extern "C" int EAAdPath(const char *szPath, char *szOut, int cbOut) {
    if (!szPath || !szOut || cbOut <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string_view path(szPath);
    const size_t last = path.rfind('/');
    if (path.size() - (last == std::string_view::npos ? 0 : last + 1) > VEXO_EA_AD_NAME_MAX) {
        VLIBC_ERR(VEXO_E_EA_TOO_LONG);
        return -1;
    }
    // Without this, a folder given as "/x/abc/" would yield "/x/abc/._" instead of "/x/._abc".
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    int cch;
    if (slash == std::string_view::npos) {
        cch = snprintf(szOut, static_cast<size_t>(cbOut), "._%.*s", static_cast<int>(path.size()), path.data());
    } else {
        // For "/abc" slash is 0, so the folder part prints empty and the result is "/._abc".
        cch = snprintf(szOut, static_cast<size_t>(cbOut), "%.*s/._%.*s", static_cast<int>(slash), path.data(),
                       static_cast<int>(path.size() - slash - 1), path.data() + slash + 1);
    }
    // A cut companion would name another file's ("/x/abc" cut to "/x/._ab").
    if (cch < 0 || cch >= cbOut) {
        // The cut text is already in szOut, so it is emptied before failing.
        szOut[0] = '\0';
        VLIBC_ERR(VEXO_E_EA_TOO_LONG);
        return -1;
    }
    return 0;
}
