// The kind of a share name, and whether its share belongs in the share-right map.
#include <string.h>
#include <strings.h>

#include <string_view>

#include "share_internal.h"
#include "vexo/hw.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_name_kind");

namespace {

// The capabilities that make a service's name a service folder, read once.
enum Capability { kWeb, kMediaService, kItunes, kPhoto, kNetBackup, kCameraDepot, kCapabilities };
constexpr const char *kCapabilityKeys[kCapabilities] = {
    "supportweb", "supportmediaservice", "supportitunes", "supportphoto", "netbkp", "supportcameradepot",
};

struct Capabilities {
    bool yes[kCapabilities] = {};
    Capabilities() {
        for (int i = 0; i < kCapabilities; ++i) {
            char value[8] = "";
            yes[i] = VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, kCapabilityKeys[i], value, sizeof value, 0) > 0 &&
                     strcasecmp(value, "yes") == 0;
        }
    }
};

bool Has(Capability c) {
    static const Capabilities capabilities;
    return capabilities.yes[c];
}

// A name holding "@" is reserved, unless its only "@"s are its first and its last character.
bool ReservedAt(std::string_view name) {
    const size_t first = name.find('@');
    if (first == std::string_view::npos) {
        return false;
    }
    return !(name.front() == '@' && name.rfind('@') == name.size() - 1);
}

// The bits of the kinds whose shares live on removable disks: 0x10 (eSATA), 0x08 (USB, or no
// internal disks at all).
constexpr int kRemovableBits = 0x10 | 0x08;

}  // namespace

extern "C" int VEXOShareNameKindGet(const char *szName) try {
    if (!szName) {
        return -1;
    }
    const std::string_view name(szName);
    if (name.starts_with("satashare") || name == "satabackup") {
        return VEXO_SHARE_NAME_KIND_SATA;
    }
    if (name.starts_with("usbshare") || name == "usbbackup") {
        return VEXO_SHARE_NAME_KIND_USB;
    }
    if (VLIBCConfMaxdisksGet() == 0) {
        return VEXO_SHARE_NAME_KIND_EXTERNAL;
    }
    if (name == "home" || name == "homes" || name == "printers" || name == "global" || ReservedAt(name) ||
        name == "lost+found" || name == "." || name == "..") {
        return VEXO_SHARE_NAME_KIND_RESERVED;
    }
    const bool service = (name == "web" && Has(kWeb)) ||
                         (name == "music" && (Has(kMediaService) || Has(kItunes))) ||
                         (name == "video" && Has(kMediaService)) || (name == "photo" && Has(kPhoto)) ||
                         (name == "NetBackup" && Has(kNetBackup)) ||
                         (name == "cameradepot" && Has(kCameraDepot));
    return service ? VEXO_SHARE_NAME_KIND_SERVICE : VEXO_SHARE_NAME_KIND_PLAIN;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOShareNameIsRemovable(const char *szName) {
    if (!szName) {
        return 0;
    }
    const int kind = VEXOShareNameKindGet(szName);
    if ((kind & kRemovableBits) != 0) {
        return 1;
    }
    return VEXOEunitSupportGet() == 1 ? 1 : 0;
}
