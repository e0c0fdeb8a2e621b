// Moves the warning percentages of removable disks one kind on: the USB key
// takes the SD-card value, the SD-card key the eSATA value and the eSATA key
// the old USB value, for the disk keys and then for the partition keys.
#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace {

struct Group {
    const char *usb;
    const char *sdcard;
    const char *esata;
};

constexpr Group kGroups[] = {
    {"usb_disk_warning_percent", "sdcard_warning_percent", "esata_disk_warning_percent"},
    {"usb_partition_warning_percent", "sdcard_partition_warning_percent", "esata_partition_warning_percent"},
};

bool Get(const char *szKey, char (&buf)[32]) {
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, szKey, buf, sizeof(buf), 0) <= 0) {
        UPDLIB_LOG("Failed to get key %s from file %s.", szKey, VLIBC_INFO_CONF);
        return false;
    }
    return true;
}

bool Set(const char *szKey, const char *szValue) {
    if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, szKey, szValue, UPDLIB_QUOTED_FORMAT) < 0) {
        UPDLIB_LOG("Failed to Set key %s to file %s.", szKey, VLIBC_INFO_CONF);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int UpdateDiskWarningPercent(void) {
    for (const Group &g : kGroups) {
        char usb[32] = {}, sdcard[32] = {}, esata[32] = {};
        if (!Get(g.usb, usb) || !Get(g.sdcard, sdcard) || !Set(g.usb, sdcard) || !Get(g.esata, esata) ||
            !Set(g.sdcard, esata) || !Set(g.esata, usb)) {
            return -1;
        }
    }
    return 0;
}
