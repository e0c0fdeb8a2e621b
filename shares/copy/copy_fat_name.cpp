// The last component of a path made safe for a FAT volume.
#include <libgen.h>
#include <string.h>

#include <string>

#include "vexo/copy.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("copy_fat_name");

namespace {

constexpr char kFatReserved[] = "\n\r\"*/:<>?\\|";

}  // namespace

extern "C" int CopyStrReplaceFatReservedChar(const char *szPath, char *szOut, int cbOut) try {
    if (!szPath || szPath[0] != '/' || strcmp(szPath, "/") == 0 || !szOut || cbOut <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // POSIX dirname and basename change what they are given: each gets a copy.
    std::string forDir(szPath);
    std::string forBase(szPath);
    std::string folder = dirname(forDir.data());
    std::string name = basename(forBase.data());
    for (char &c : name) {
        if (strchr(kFatReserved, c)) {
            c = '-';
        }
    }
    std::string out = folder == "/" ? "/" + name : folder + "/" + name;
    const size_t n = out.size() < static_cast<size_t>(cbOut) ? out.size() : static_cast<size_t>(cbOut) - 1;
    memcpy(szOut, out.data(), n);
    szOut[n] = '\0';
    return 0;
}
VLIBC_CATCH_ALL(-1)
