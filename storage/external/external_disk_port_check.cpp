// The port kind of a disk name, from the factory port maps.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vexo/disk.h"
#include "vexo/disk_port.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("external_disk_port_check");

namespace {

// The port maps of the factory settings, bit n for the disk sd('a' + n); 0 is
// no map.  Kept for the life of the process once the USB map reads non-zero.
struct PortMaps {
    uint64_t usb = 0;
    uint64_t esata = 0;
    uint64_t internal = 0;
    uint64_t cache = 0;
};
PortMaps g_maps;

// A map as a hexadecimal number ("0x" allowed); false when the key is missing or empty.
bool ReadMap(const char *key, uint64_t *map) {
    char value[65] = {};
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, key, value, sizeof value, 0) <= 0 || !value[0]) {
        return false;
    }
    *map = strtoull(value, nullptr, 16);
    return true;
}

// Reads the maps unless the USB map is known; false when it is missing.
bool LoadMaps() {
    if (g_maps.usb != 0) {
        return true;
    }
    PortMaps maps;
    if (!ReadMap("usbportcfg", &maps.usb)) {
        VLIBC_LOG(LOG_ERR, "Get %s key from %s Error", "usbportcfg", VLIBC_INFO_DEFAULTS_CONF);
        return false;
    }
    ReadMap("esataportcfg", &maps.esata);
    ReadMap("internalportcfg", &maps.internal);
    ReadMap("cacheportcfg", &maps.cache);
    g_maps = maps;
    return true;
}

// eSATA disks that an expansion-unit host lists are expansion-unit disks.
DISK_PORT_TYPE EsataOrEunit(const char *name) {
    char list[1024];
    if (VEXODiskPortEnumEunit(0, list, sizeof list) != 0) {
        return DISK_PORT_ESATA;
    }
    return strstr(list, name) ? DISK_PORT_EUNIT : DISK_PORT_ESATA;
}

}  // namespace

extern "C" DISK_PORT_TYPE VEXODiskPortTypeGet(const char *szDevice) try {
    if (!szDevice) {
        VLIBC_LOG(LOG_ERR, "device path should not be NULL");
        return DISK_PORT_UNKNOWN;
    }
    char buf[32];
    if (VEXODiskPartitionNumRemove(szDevice, buf, sizeof buf) != 0) {
        return DISK_PORT_UNKNOWN;
    }
    const char *name = buf;
    if (const char *dev = strstr(buf, "/dev")) {
        // After "/dev/"; a text that ends with "/dev" leaves nothing.
        name = dev[4] ? dev + 5 : dev + 4;
    }
    if (strncmp(name, "vexoboot", 8) == 0) {
        return DISK_PORT_BOOT;
    }
    if (!LoadMaps()) {
        return DISK_PORT_UNKNOWN;
    }
    if (strncmp(name, "isd", 3) == 0) {
        return DISK_PORT_ISD;
    }
    if (strncmp(name, "sd", 2) != 0) {
        VLIBC_LOG(LOG_DEBUG, "expected sdx or /dev/sdx, not %s, not match any port type", name);
        return DISK_PORT_UNKNOWN;
    }
    // The first letter after "sd" chooses the bit; further letters are ignored
    // (sdaa falls under bit 0).  Anything but a-z chooses none.
    const char c = name[2];
    const uint64_t bit = c >= 'a' && c <= 'z' ? uint64_t(1) << (c - 'a') : 0;
    if (g_maps.esata & bit) {
        return EsataOrEunit(name);
    }
    if (g_maps.internal & bit) {
        return DISK_PORT_INTERNAL;
    }
    if (g_maps.usb & bit) {
        return DISK_PORT_USB;
    }
    if (g_maps.cache & bit) {
        return DISK_PORT_CACHE;
    }
    return DISK_PORT_OTHER;
} VLIBC_CATCH_ALL(DISK_PORT_UNKNOWN)
