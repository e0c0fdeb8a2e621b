// Removes the wireless, bridge, DHCP and access-point files on a model
// without PCI wireless.
#include <unistd.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace {

void RemoveFile(const char *fmt, const char *a, const char *b = nullptr) {
    char path[1024];
    int n = snprintf(path, sizeof(path), fmt, a, b);
    if (n > 0 && static_cast<size_t>(n) < sizeof(path)) {
        unlink(path);  // path-ok: root's own /etc
    }
}

}  // namespace

extern "C" int MigrateCheckPciWifiConf(void) {
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_DEFAULTS_CONF, "support_pci_wifi", "yes", 0) == 1) {
        return 0;
    }
    constexpr char kIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-%s";
    RemoveFile(kIfcfg, "wlan0");
    RemoveFile(kIfcfg, "lbr0");
    RemoveFile(kIfcfg, "br0");
    VLIBCFileRemoveKey("/etc/sysconfig/network-scripts/ifcfg-eth0", "BRIDGE");
    unlink("/usr/vexo/etc/pci-wireless.info");  // path-ok: root's own /usr/vexo/etc
    RemoveFile("/etc/dhcpd/dhcpd-%s-%s.info", "lbr0", "lbr0");
    RemoveFile("/etc/dhcpd/dhcpd-%s-%s.conf", "lbr0", "lbr0");
    RemoveFile("/etc/hostapd/hostapd-%s.info", "wlan0");
    RemoveFile("/etc/hostapd/hostapd-%s.conf", "wlan0");
    return 0;
}
