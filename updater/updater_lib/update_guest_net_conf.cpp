// Creates the bridge "gbr" of the guest wireless network, in the subnet that
// follows the wireless LAN bridge lbr0, with its DHCP server files.
#include <stdint.h>

#include "updater_lib_internal.h"
#include "vexo/net.h"

// Derives the guest subnet from the address and mask of lbr0, writes the DHCP files for it and
// then sets up the bridge itself. An ifcfg file that is already there only gets a new address and
// mask; otherwise the whole bridge configuration is created. Past the address checks, failures to
// write are at most logged and the result is still 0.
UPDLIB_UNIT();

namespace {

constexpr char kLbr0Ifcfg[] = "/etc/sysconfig/network-scripts/ifcfg-lbr0";
constexpr char kGbrIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-gbr";
constexpr char kGbrDhcpConf[] = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
constexpr char kGbrDhcpInfo[] = "/etc/dhcpd/dhcpd-gbr-gbr.info";

// On a failed read the buffer is emptied, so the address checks in the caller decide what happens.
void ReadKey(const char *key, char (&buf)[20]) {
    if (VLIBCFileGetKeyValue(kLbr0Ifcfg, key, buf, sizeof(buf), 0) <= 0) {
        UPDLIB_LOG("Failed to get key %s from file %s.", key, kLbr0Ifcfg);
        buf[0] = '\0';
    }
}

// Packs the four parts with the first in the top byte, so subnets can be computed as plain
// integers. The casts come before the shifts because a first part of 128 or more would overflow a
// signed int.
bool ToNumber(const char *text, uint32_t &out) {
    int v[4] = {};
    if (VLIBNetSepIP(text, v) != 4) {
        return false;
    }
    out = (static_cast<uint32_t>(v[0]) << 24) | (static_cast<uint32_t>(v[1]) << 16) |
          (static_cast<uint32_t>(v[2]) << 8) | static_cast<uint32_t>(v[3]);
    return true;
}

void ToText(uint32_t a, char (&buf)[20]) {
    snprintf(buf, sizeof(buf), "%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xff),
             static_cast<int>((a >> 8) & 0xff), static_cast<int>(a & 0xff));
}

}  // namespace

extern "C" int UpdateGuestNetConf(void) {
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_DEFAULTS_CONF, "support_pci_wifi", "yes", 0) != 1) {
        return 0;
    }
    // Only both files together count as done; with one missing, the steps below run again.
    if (VLIBCFileExist(kGbrDhcpConf) && VLIBCFileExist(kGbrIfcfg)) {
        return 0;
    }
    char ip[20] = {};
    char mask[20] = {};
    ReadKey("IPADDR", ip);
    ReadKey("NETMASK", mask);
    if (!VLIBNetIsIPAddr(ip) || !VLIBNetIsIPMask(mask)) {
        return 0;
    }
    VEXO_NET_DHCP_SERVER_CONF conf{};
    uint32_t a = 0;
    uint32_t m = 0;
    if (!VLIBNetIsIPAddr(ip) || !VLIBNetIsIPMask(mask) || !ToNumber(ip, a) || !ToNumber(mask, m)) {
        UPDLIB_LOG("Failed to get dhcp config value of Guest Net");
        return 0;
    }
    // The next subnet of the same size: the lbr0 network plus the subnet size.
    const uint32_t net = (a - m) & m;
    char gbrIp[20];
    ToText(net + 1, gbrIp);
    conf.leaseSeconds = 86400;
    snprintf(conf.szInterface, sizeof(conf.szInterface), "%s", "gbr");
    snprintf(conf.szTag, sizeof(conf.szTag), "%s", "gbr");
    snprintf(conf.szMask, sizeof(conf.szMask), "%s", mask);
    snprintf(conf.szDNS1, sizeof(conf.szDNS1), "%s", gbrIp);
    ToText(net + 2, conf.szRangeStart);
    ToText(net + ~m - 1, conf.szRangeEnd);
    // A scope that was enabled before stays on with the new range.
    if (VLIBCFileCheckKeyValue(kGbrDhcpInfo, "enable", "yes", 0) == 1) {
        VLIBNetSetDHCPServerConfigFiles(&conf, 1);
    } else {
        // The scope's file is written and the scope stays off.
        VLIBNetSetDHCPServerConfigFiles(&conf, 1);
        VLIBNetSetDHCPServerConfigFiles(&conf, 0);
    }
    if (VLIBCFileExist(kGbrIfcfg)) {
        if (VLIBCFileSetKeyValue(kGbrIfcfg, "IPADDR", gbrIp, "%s=%s\n") < 0) {
            UPDLIB_LOG("Failed to set key[%s] in [%s].", "IPADDR", kGbrIfcfg);
        }
        if (VLIBCFileSetKeyValue(kGbrIfcfg, "NETMASK", mask, "%s=%s\n") < 0) {
            UPDLIB_LOG("Failed to set key[%s] in [%s].", "NETMASK", kGbrIfcfg);
        }
        return 0;
    }
    VEXO_NET_IP_CONF addr{};
    addr.bStatic = 1;
    addr.bOnBoot = 0;
    snprintf(addr.szIP, sizeof(addr.szIP), "%s", gbrIp);
    snprintf(addr.szMask, sizeof(addr.szMask), "%s", mask);
    VEXO_NET_BRIDGE_CONF bridge{};
    bridge.type = VEXO_NET_BRIDGE_LOCAL_LAN;
    snprintf(bridge.szInterface, sizeof(bridge.szInterface), "%s", "gbr");
    snprintf(bridge.szPeer, sizeof(bridge.szPeer), "%s", "gwlan");
    if (VLIBNetSetBridgeConfig(&addr, &bridge) < 0) {
        UPDLIB_LOG("Failed to set ifcfg-gbr");
    }
    return 0;
}
