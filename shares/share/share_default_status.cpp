// The status bits that every share of a name carries.
#include <strings.h>

#include <string_view>

#include "share_internal.h"
#include "vexo/service_data.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_default_status");

namespace {

// The shares whose media are indexed from the start.
constexpr std::string_view kMediaIndexed = "photo,video,music,homes";

bool MediaIndexed(const char *szName) {
    if (!szName) {
        return false;
    }
    const std::string_view name(szName);
    for (size_t at = 0; at <= kMediaIndexed.size();) {
        size_t comma = kMediaIndexed.find(',', at);
        if (comma == std::string_view::npos) {
            comma = kMediaIndexed.size();
        }
        const std::string_view entry = kMediaIndexed.substr(at, comma - at);
        if (entry.size() == name.size() && strncasecmp(entry.data(), szName, entry.size()) == 0) {
            return true;
        }
        at = comma + 1;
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
