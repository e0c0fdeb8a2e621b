// The walk of a share folder before it is encrypted: the encrypted names of
// the share must fit, so no file or folder name may be longer than 143 bytes.
#include <ftw.h>

#include <string_view>

#include "share_internal.h"
#include "vlibc/log.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_name_len_check");

namespace {

constexpr size_t kNameMax = 143;
constexpr long kEventFolder = 0x11800D14;
constexpr long kEventFile = 0x11800D15;

}  // namespace

extern "C" int VEXOShareNameLenCheck(const char *szPath, const struct stat *, int type, struct FTW *) {
    if ((type != FTW_F && type != FTW_D) || !szPath) {
        return 0;
    }
    std::string_view path(szPath);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() <= kNameMax) {
        return 0;
    }
    VEXOLogSet1(1, 3, type == FTW_D ? kEventFolder : kEventFile, szPath, "", "", "");
    VLIBC_ERR(VEXO_E_SHARE_NAME_TOO_LONG);
    return 1;
}
