// The listing of the network interfaces that are up, with their addresses.
#include <arpa/inet.h>
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>

#include "net_internal.h"
#include "vexo/ha.h"
#include "vexo/net.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_get_interface_info");

namespace {

constexpr int kCacheItems = 32;
constexpr int kMaxParents = 32;
constexpr int kHeartbeatLen = 16;

// Kept for the life of the process, refilled by every listing.
VEXO_NET_STAT *g_statCache;
// The real devices of the VLAN interfaces met by the last listing.
char g_vlanParents[kMaxParents][IFNAMSIZ];
int g_vlanParentCount;

// The dotted text of an IPv4 socket address, in a buffer the next call overwrites.
const char *AddrText(const struct sockaddr &sa) {
    static char text[18];
    text[0] = '\0';
    if (sa.sa_family == AF_INET) {
        struct sockaddr_in sin;
        memcpy(&sin, &sa, sizeof sin);
        inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
    }
    return text;
}

// The interface flags that leave an interface out in a mode (bit 4 taken
// out); 0 for a mode that selects nothing.
int ExcludedFlags(int mode) {
    switch (mode) {
    case 0:
        return 0;
    case VEXO_NET_IF_BOND_MEMBERS:
        return IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MASTER;
    case VEXO_NET_IF_BONDS:
        return IFF_LOOPBACK | IFF_POINTOPOINT | IFF_SLAVE;
    default:
        return IFF_LOOPBACK | IFF_POINTOPOINT;
    }
}

struct ifreq Request(const char *name) {
    struct ifreq ifr {};
    netsvc::CopyCut(ifr.ifr_name, name);
    return ifr;
}

// The real device of a VLAN interface into parent; false for any other interface.
bool VlanRealDevice(int sock, const char *name, char (&parent)[IFNAMSIZ]) {
    struct vlan_ioctl_args args {};
    args.cmd = GET_VLAN_REALDEV_NAME_CMD;
    netsvc::CopyCut(args.device1, name);
    if (ioctl(sock, SIOCGIFVLAN, &args) != 0) {
        return false;
    }
    netsvc::CopyCut(parent, args.u.device2);
    return true;
}

// The record of one listed interface; a query that fails leaves its member alone.
void Fill(int sock, const char *name, int flags, VEXO_NET_INTERFACE_INFO &rec) {
    netsvc::CopyCut(rec.szName, name);
    rec.flags = flags;
    rec.link = (flags & IFF_RUNNING) ? VEXO_NET_LINK_UP : 0;
    struct ifreq ifr = Request(name);
    if (ioctl(sock, SIOCGIFHWADDR, &ifr) == 0) {
        memcpy(rec.mac, ifr.ifr_hwaddr.sa_data, sizeof rec.mac);
    }
    ifr = Request(name);
    if (ioctl(sock, SIOCGIFADDR, &ifr) == 0) {
        snprintf(rec.szIP, sizeof rec.szIP, "%s", AddrText(ifr.ifr_addr));
    }
    ifr = Request(name);
    if (ioctl(sock, SIOCGIFNETMASK, &ifr) == 0) {
        snprintf(rec.szMask, sizeof rec.szMask, "%s", AddrText(ifr.ifr_netmask));
    }
}

// Takes each VLAN parent out of the result: the last record moves into its place.
int RemoveVlanParents(VEXO_NET_INTERFACE_INFO *info, int count) {
    if (g_vlanParentCount > count) {
        VLIBC_ERR(VLIBC_E_ARG);
        return count;
    }
    for (int p = 0; p < g_vlanParentCount; ++p) {
        for (int l = 0; l < count; ++l) {
            if (strcmp(info[l].szName, g_vlanParents[p]) == 0) {
                if (l != count - 1) {
                    info[l] = info[count - 1];
                }
                --count;
                break;
            }
        }
    }
    return count;
}

}  // namespace

extern "C" int VLIBNetGetInterfaceInfo(VEXO_NET_INTERFACE_INFO *pInfo, int cInfo, int mode) {
    if (cInfo < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int vlanLoaded = VLIBCProcModuleIsLoad("8021q");
    if (vlanLoaded < 0) {
        return -1;
    }
    char heartbeat[kHeartbeatLen] = "";
    if (!(mode & VEXO_NET_IF_WITH_HEARTBEAT) && VEXOHAIsRunning() == 1 &&
        VEXOHADlHeartbeatIFGet(heartbeat, sizeof heartbeat) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get heartbeat interface.");
        heartbeat[0] = '\0';
    }
    heartbeat[kHeartbeatLen - 1] = '\0';
    mode &= ~VEXO_NET_IF_WITH_HEARTBEAT;
    const int excluded = ExcludedFlags(mode);
    if (!excluded) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!g_statCache && !(g_statCache = VLIBNetStatInit(kCacheItems))) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    const int names = VLIBNetStatGetAll(g_statCache, kCacheItems);
    if (names <= 0) {
        return -1;
    }
    vlibc::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    g_vlanParentCount = 0;
    int count = 0;
    for (int i = 0; i < names && (!pInfo || count < cInfo); ++i) {
        const char *name = g_statCache[i].szName;
        if (strstr(name, "gbr") || strstr(name, "gwlan")) {
            continue;  // the guest network's bridges
        }
        struct ifreq ifr = Request(name);
        if (ioctl(sock.get(), SIOCGIFFLAGS, &ifr) != 0) {
            continue;
        }
        const int flags = static_cast<short>(ifr.ifr_flags);
        char parent[IFNAMSIZ];
        if (vlanLoaded && VlanRealDevice(sock.get(), name, parent)) {
            if (mode == VEXO_NET_IF_BOND_MEMBERS) {
                continue;
            }
            if (mode == VEXO_NET_IF_BONDS && g_vlanParentCount < kMaxParents) {
                memcpy(g_vlanParents[g_vlanParentCount++], parent, IFNAMSIZ);
            }
        }
        if (!(flags & IFF_UP) || (flags & excluded) || VLIBNetIsBridgePort(name) ||
            (heartbeat[0] && strcmp(name, heartbeat) == 0)) {
            continue;
        }
        if (pInfo) {
            Fill(sock.get(), name, flags, pInfo[count]);
        }
        ++count;
    }
    if (pInfo && mode == VEXO_NET_IF_BONDS) {
        count = RemoveVlanParents(pInfo, count);
    }
    return count;
}
