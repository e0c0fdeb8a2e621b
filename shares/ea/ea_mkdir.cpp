// Making "@eaDir" folders: open to all, with the ACL tool's rights and, on
// HFS+, hidden from the Finder.  Each folder is made in its holding folder's
// descriptor, reached without a link below the share's folder, and given its
// mode through its own descriptor.
#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "account_internal.h"
#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_mkdir");

extern "C" int EAMkdir(int withParent, const char *szEADirPath) try {
    VLIBC_CHECK_ARG(((void *)0) != szEADirPath, -1);
    vexoacct::RootEuid root(false);
    if (!root.root()) {
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    std::string path(szEADirPath);
    std::string name;
    vlibc::UniqueFd holder;
    if (withParent) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        const std::string parent = path.substr(0, slash);
        std::string parentName;
        const vlibc::UniqueFd outer = vexoea::OpenHolder(parent.c_str(), &parentName);
        if (!outer) {
            VLIBC_ERR(VEXO_E_EA_MKDIR);
            return -1;
        }
        if (vexoea::EAMkdirOne(outer.get(), parentName.c_str(), &holder) != 0) {
            return -1;
        }
        name = path.substr(slash + 1);
    } else {
        holder = vexoea::OpenHolder(path.c_str(), &name);
        if (!holder) {
            VLIBC_ERR(VEXO_E_EA_MKDIR);
            return -1;
        }
    }
    return vexoea::EAMkdirOne(holder.get(), name.c_str());
} catch (...) {
    vlibc::ExceptionCaught(kUnit, __LINE__, false);
    VLIBC_ERR(VLIBC_E_BUFFER);
    return -1;
}
