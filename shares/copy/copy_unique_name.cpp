// The first free name "name (n).ext" beside a path.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "vexo/copy.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("copy_unique_name");

namespace {

constexpr int kLastCandidate = 98;

}  // namespace

extern "C" int CopyUniqueNameGet(const char *szPath, char *szOut, int cbOut) try {
    if (!szPath || !szOut || cbOut <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string path(szPath);
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot that begins the name (".profile") starts no extension.
    const bool hasExt = dot != std::string::npos && dot > nameStart;
    const std::string stem = hasExt ? path.substr(0, dot) : path;
    const std::string ext = hasExt ? path.substr(dot + 1) : std::string();
    for (int n = 1; n <= kLastCandidate; ++n) {
        const int len = hasExt ? snprintf(szOut, static_cast<size_t>(cbOut), "%s (%d).%s", stem.c_str(), n, ext.c_str())
                               : snprintf(szOut, static_cast<size_t>(cbOut), "%s (%d)", stem.c_str(), n);
        if (len < 0 || len >= cbOut) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        struct stat st {};
        // path-ok: picks a free name for the caller; nothing is opened or made here
        if (lstat(szOut, &st) != 0 && errno == ENOENT) {
            return 0;
        }
    }
    return -1;
}
VLIBC_CATCH_ALL(-1)
