// The status bits that every share of a name carries.
#include <strings.h>

#include "share_internal.h"
#include "vexo/service_data.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_default_status");

namespace {

constexpr const char *kMediaIndexed[] = {"photo", "video", "music", "homes"};

}  // namespace

namespace vexoshare {

uint32_t DefaultStatus(const char *szName, bool fUsbVolume) {
    uint32_t status = fUsbVolume ? VEXO_SHARE_STATUS_EDIT_ACL : 0;
    if (VEXOServiceIdGet(szName) >= 1) {
        status |= VEXO_SHARE_STATUS_SERVICE;
    }
    for (const char *media : kMediaIndexed) {
        if (szName && strcasecmp(szName, media) == 0) {
            status |= VEXO_SHARE_STATUS_MEDIAINDEX;
            break;
        }
    }
    return status;
}

}  // namespace vexoshare

extern "C" uint32_t VEXOShareDefaultStatusGet(const char *szName) {
    return vexoshare::DefaultStatus(szName, VLIBCConfSupportCheck("support_usb_volume") == 1);
}
