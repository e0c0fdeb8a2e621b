// The folder that holds a file's stream files.
#include <errno.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vexo/ea.h"
#include "vlibc/impl/unit.h"

// Builds the metadata folder's path from the text of the path alone, without looking at the disk.
// For "/volume1/s/f" the flat layout gives "/volume1/s/@eaDir", the other "/volume1/s/@eaDir/f".
VLIBC_UNIT("ea_dir_path");

extern "C" int EADirPath(int layout, const char *szPath, char *szOut, int cbOut) try {
    if (!szPath || !szOut || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        errno = ENOENT;
        return -1;
    }
    std::string_view path(szPath);
    // The layout-0 form is the longest: the path, "/@eaDir" and the NUL.
    const size_t need = path.size() + 8;
    // The longest form is required in either layout, so a 20-byte path needs a 28-byte buffer even
    // when the flat result would be shorter.
    if (cbOut < 0 || need > static_cast<size_t>(cbOut) || need > VEXO_EA_PATH_MAX) {
        VLIBC_ERR(VEXO_E_EA_TOO_LONG);
        errno = ENAMETOOLONG;
        return -1;
    }
    if (path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    std::string out;
    out.reserve(need);
    if (slash != std::string_view::npos) {
        out.append(path.substr(0, slash + 1));
    }
    out.append(VEXO_EA_DIR);
    if (layout != VEXO_EA_LAYOUT_FLAT) {
        out.append("/").append(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    memcpy(szOut, out.c_str(), out.size() + 1);
    return 0;
} VLIBC_CATCH_ALL(-1)
