// The status bits that every share of a name carries.
#include <ctype.h>
#include <strings.h>

#include "share_internal.h"
#include "vexo/service_data.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_default_status");

namespace {

// The shares whose media are indexed from the start: "photo,video,music,homes".
constexpr const char *kMediaIndexed[] = {"photo", "video", "music", "homes"};

bool MediaIndexed(const char *szName) {
    if (!szName) {
        return false;
    }
    // Every share stored is tested: the first letters are compared first.
    const int first = tolower(static_cast<unsigned char>(szName[0]));
    for (const char *entry : kMediaIndexed) {
        if (entry[0] == first && strcasecmp(entry, szName) == 0) {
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
