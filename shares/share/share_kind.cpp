// Shares on removable disks: a whole USB volume, or a folder on an eSATA volume.
#include <string.h>

#include <string_view>

#include "share_internal.h"
#include "vexo/volume.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_kind");

namespace {

constexpr std::string_view kUsbVolumes = "/volumeUSB";
constexpr std::string_view kSataVolumes = "/volumeSATA";

bool Begins(const char *sz, std::string_view prefix) { return sz && std::string_view(sz).starts_with(prefix); }

// The kind test of a named share: 0 when it cannot be read.
int NamedShareIs(const char *szName, bool (*test)(const VEXO_SHARE *)) {
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    return VEXOShareGet(szName, share.addr()) == 0 && test(share.get()) ? 1 : 0;
}

}  // namespace

namespace vexoshare {

bool IsUsbShare(const VEXO_SHARE *pShare) {
    if (!Begins(pShare->szPath, kUsbVolumes)) {
        return false;
    }
    VOLUME_PATH_INFO info;
    return VEXOVolumePathParse(pShare->szPath, &info) == 0 && strcmp(info.root, pShare->szPath) == 0;
}

bool IsSataShare(const VEXO_SHARE *pShare) { return Begins(pShare->szPath, kSataVolumes); }

bool OnRemovableVolume(const char *szPath) { return Begins(szPath, kUsbVolumes) || Begins(szPath, kSataVolumes); }

}  // namespace vexoshare

extern "C" int VEXOShareIsUSB(const char *szName) { return NamedShareIs(szName, vexoshare::IsUsbShare); }

extern "C" int VEXOShareIsSATA(const char *szName) { return NamedShareIs(szName, vexoshare::IsSataShare); }
