// The status bits that every share of a name carries.
#include <strings.h>

#include <string_view>

#include "share_internal.h"
#include "vexo/service_data.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_default_status");

namespace {

// The shares whose media are indexed from the start: "photo,video,music,homes".
constexpr std::string_view kMediaIndexed[] = {"photo", "video", "music", "homes"};

bool MediaIndexed(const char *szName) {
    if (!szName) {
        return false;
    }
    const std::string_view name(szName);
    for (std::string_view entry : kMediaIndexed) {
        if (entry.size() == name.size() && strncasecmp(entry.data(), szName, entry.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace vexoshare {

uint32_t DefaultStatus(const char *szName, bool fUsbVolume) {
    uint32_t status = fUsbVolume ? VEXO_SHARE_STATUS_EDIT_ACL : 0;
    if (VEXOServiceIdGet(szName) >= 1) {
        status |= VEXO_SHARE_STATUS_SERVICE;
    }
    if (MediaIndexed(szName)) {
        status |= VEXO_SHARE_STATUS_MEDIAINDEX;
    }
    return status;
}

}  // namespace vexoshare

extern "C" uint32_t VEXOShareDefaultStatusGet(const char *szName) {
    return vexoshare::DefaultStatus(szName, VLIBCConfSupportCheck("support_usb_volume") == 1);
}
