// Making "@eaDir" folders: open to all, with the ACL tool's rights and, on
// HFS+, hidden from the Finder.
#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "account_internal.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_mkdir");

namespace {

constexpr size_t kFinderInfoSize = 32;
constexpr size_t kFinderFlagsByte = 8;
constexpr unsigned char kFinderInvisible = 0x40;

int EAMkdirOne(const std::string &dir) {
    if (mkdir(dir.c_str(), 0777) != 0) {
        if (errno == EEXIST) {
            return 0;
        }
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    if (chmod(dir.c_str(), 0777) != 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    const char *argv[] = {VEXO_EA_ACL_TOOL, "-set-eadir-acl", dir.c_str(), nullptr};
    if (VLIBCExecv(VEXO_EA_ACL_TOOL, const_cast<char *const *>(argv), 1) < 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    if (VEXOGetFSType(dir.c_str(), 0) == FS_TYPE_HFSPLUS) {
        unsigned char info[kFinderInfoSize] = {};
        info[kFinderFlagsByte] = kFinderInvisible;
        if (EAXattrSet(dir.c_str(), "com.apple.FinderInfo", info, sizeof info, 0) != 0) {
            VLIBC_ERR(VLIBC_E_CHILD);
            return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int EAMkdir(int withParent, const char *szEADirPath) try {
    VLIBC_CHECK_ARG(((void *)0) != szEADirPath, -1);
    vexoacct::RootEuid root(false);
    if (!root.root()) {
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    std::string path(szEADirPath);
    if (withParent) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        if (EAMkdirOne(path.substr(0, slash)) != 0) {
            return -1;
        }
    }
    return EAMkdirOne(path);
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, false);
    VLIBC_ERR(VLIBC_E_BUFFER);
    return -1;
}
