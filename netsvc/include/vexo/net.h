// Network interfaces, host queries and the network configuration files.
//
// The interface listing reads the names from /proc/net/dev and asks the
// kernel for each one's flags and addresses on one datagram socket.  The
// writers rebuild /etc/resolv.conf from the source the DNS mode chooses, and
// write an interface's ifcfg file and the two files of the DHCP server of one
// interface.  Everything runs in the caller's process and reports failures
// through the error state.
//
// The listing keeps process-wide state (the counter records of 32 interfaces,
// the parents of VLAN interfaces, the text of the last address converted):
// it is not reentrant.
#ifndef VEXO_NET_H
#define VEXO_NET_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// Error codes of this family.
enum {
    VEXO_NET_E_ADDR = 0x1000,     // an address or netmask text that is none
    VEXO_NET_E_COPY = 0x3B00,     // the new resolver file could not be copied into place
    VEXO_NET_E_NOT_DEV = 0xBC00,  // the interface is not among those listed
};

// --- interfaces

// Listing modes.  The low bits choose which interfaces are left out besides
// loopback and point-to-point ones; VEXO_NET_IF_WITH_HEARTBEAT lists the HA
// heartbeat interface as well.
enum {
    VEXO_NET_IF_BOND_MEMBERS = 1,     // bond members listed, bond masters and VLAN interfaces not
    VEXO_NET_IF_BONDS = 2,            // bonds and VLAN interfaces listed, not bond members or VLAN parents
    VEXO_NET_IF_ALL = 3,              // every interface that is up
    VEXO_NET_IF_WITH_HEARTBEAT = 4,
};

#define VEXO_NET_LINK_UP 2

typedef struct VEXO_NET_INTERFACE_INFO {
    char szName[16];
    unsigned char mac[6];  // filled when the hardware address could be read
    char szIP[16];         // IPv4 address as dotted text, filled when there is one
    int link;              // VEXO_NET_LINK_UP when running, else 0
    int flags;             // the interface flags, sign-extended from 16 bits
    char szMask[20];       // the netmask as dotted text
} VEXO_NET_INTERFACE_INFO;

// One line of /proc/net/dev.
typedef struct VEXO_NET_STAT {
    int valid;  // 1
    char szName[16];
    int64_t rxBytes;
    int64_t txBytes;
    int64_t rxPackets;
    int64_t txPackets;
} VEXO_NET_STAT;

// One resolved address.
typedef struct VEXO_NET_HOST_ADDR {
    char szAddr[46];  // numeric text
    int family;       // AF_INET (2) or AF_INET6 (10)
} VEXO_NET_HOST_ADDR;

// Lists the interfaces that are up for the mode, in name order, skipping
// bridge ports, the guest bridges and (while HA runs, unless the mode asks)
// the heartbeat interface.  Members a query could not fill keep what the
// caller put there.  With a NULL array only counts.  The number listed, or -1
// (0x0D00 for a negative capacity or a mode without low bits).
int VLIBNetGetInterfaceInfo(VEXO_NET_INTERFACE_INFO *pInfo, int cInfo, int mode);
// 1 when the interface is among those listed for the mode, else 0 (0xBC00
// when the listing worked but does not hold it, 0x0D00 for NULL).
int VLIBNetIsDevTypeMatch(const char *szIf, int mode);
// 1 when the interface is a port of a bridge, else 0.
int VLIBNetIsBridgePort(const char *szIf);

// nItem records with valid set, freed with VLIBNetStatFree; NULL (0x0D00 for
// 0 items, 0x0200).
VEXO_NET_STAT *VLIBNetStatInit(int nItem);
void VLIBNetStatFree(VEXO_NET_STAT *pStat);
// Fills up to nItem records from /proc/net/dev, sorted by name: the number
// filled, or -1 (0x0D00, 0x0900 cannot open, 0x4000 read error).
int VLIBNetStatGetAll(VEXO_NET_STAT *pStat, int nItem);

// --- host queries

// The host name up to its first dot into szBuf (at least 64 bytes): 1; 0 for
// an empty name (szBuf emptied); -1 (0x0400 lock busy, 0x8100 no name or one
// too long, 0x0D00).
int VEXOILnxGetHostname(char *szBuf);
// The configured IPv4 address of an interface (from the DHCP client's lease
// when it uses DHCP, else its ifcfg file): 1; 0 when the interface is not one
// of mode VEXO_NET_IF_BONDS (szBuf zeroed); -1.
int VEXOILnxGetIP(const char *szIf, char *szBuf, int cbBuf);
// 1 when the ifcfg file of the interface says BOOTPROTO=dhcp, else 0.  A file
// without BOOTPROTO gets BOOTPROTO=static.
int BlVEXOLnxIsDHCP(const char *szIf);
// The addresses of a host text, with a NetBIOS lookup for a plain name that
// the resolver does not know.  Past the capacity addresses are counted only
// with bCountAll.  The number found, or -1 (0x0D00).
int VLIBNetResolveHost(const char *szHost, VEXO_NET_HOST_ADDR *pAddr, int cAddr, int bCountAll);
// 1 when a TCP connection to the host and port is made within the time
// limit (each address tried in turn, then those of a NetBIOS lookup), else 0.
int VLIBNetIsConnected(const char *szHost, int port, int timeoutSeconds);

// --- address texts

// AF_INET (2) for an IPv4 address, AF_INET6 (10) for an IPv6 address, else 0.
int VLIBNetGetIPFamily(const char *szAddr);
// Splits a dotted quad into values (each part in automatic base): the number
// of parts read, 4 for a well-formed text (0x1000 on a malformed one; a text
// ending after its third dot gives 3 without an error); -1 (0x0D00).
int VLIBNetSepIP(const char *szAddr, int values[4]);
// 1 for an IPv4 host address (first part 1 to 223 and not 127), else 0 with
// 0x1000.
int VLIBNetIsIPAddr(const char *szAddr);
// The prefix length of a netmask in four parts; 0 with 0x1000 when a part is
// outside 0 to 255 or the ones are not contiguous from the top.
int VLIBNetCalMask(const int values[4]);
// 1 for a netmask of prefix 1 to 32, rewritten in place as "%d.%d.%d.%d";
// else 0 with 0x1000.
int VLIBNetIsIPMask(char *szMask);

// --- DNS

#define VEXO_RESOLV_CONF "/etc/resolv.conf"
#define VEXO_RESOLV_CONF_STATIC "/etc/resolv.conf.static"
#define VEXO_RESOLV_CONF_UPDATE "/etc/resolv.conf.update"
#define VEXO_RESOLV_CONF_PPPOE "/etc/ppp/resolv.conf.pppoe"
#define VEXO_RESOLV_CONF_DHCPC "/etc/dhcpc/resolv.conf"

// Makes one server the only static name server: 0, or -1 (0x0D00).
int VLIBNetDNSSet(const char *szServer);
// Stages the servers, in order, and switches the DNS mode to static (which
// rebuilds /etc/resolv.conf): 0, or -1 (0x0D00, 0x0900, 0x2800).
int VLIBNetDNSListSet(const VLIBC_SZLIST *pServers);
// Sets the setting "dns_mode" to "static" or "auto" and rebuilds the
// resolver file: 0, or -1 (0x0D00 for another mode).
int VLIBNetDNSModeSet(const char *szMode);
// Rebuilds /etc/resolv.conf from the staged static servers, the PPPoE link's
// or the DHCP client's file, as the DNS mode chooses, and has the DDNS and
// relay daemons reload; the previous file comes back on failure.  0 (also
// when nothing changes), or -1 (0x0400, 0x2800, 0x3B00, 0x2A00).
int VLIBNetDNSUpdate(void);

// --- interface files

#define VEXO_IFCFG_PREFIX "/etc/sysconfig/network-scripts/ifcfg-"

enum {
    VEXO_NET_BRIDGE_NONE = 1,       // a plain interface
    VEXO_NET_BRIDGE_PRIMARY = 2,    // a bridge over its primary port szPeer
    VEXO_NET_BRIDGE_LOCAL_LAN = 3,  // the same, also a local LAN
    VEXO_NET_BRIDGE_PORT = 4,       // a port of the bridge szPeer
};

typedef struct VEXO_NET_BRIDGE_CONF {
    int type;  // VEXO_NET_BRIDGE_*
    char szInterface[16];
    char szPeer[16];
} VEXO_NET_BRIDGE_CONF;

typedef struct VEXO_NET_IP_CONF {
    int bStatic;  // 1 a static address, 0 DHCP
    int bOnBoot;
    char szIP[20];
    char szMask[20];
} VEXO_NET_IP_CONF;

// Rewrites the ifcfg file of the interface for its bridge role and, with an
// address part, its address, after copying it to "<file>.saved": 0, or -1.
int VLIBNetSetBridgeConfig(const VEXO_NET_IP_CONF *pIp, const VEXO_NET_BRIDGE_CONF *pBridge);

typedef struct VEXO_NET_DHCP_SERVER_CONF {
    int reserved[2];
    int leaseSeconds;
    char szRangeStart[20];
    char szRangeEnd[20];
    char szInterface[16];
    char szDomainSearch[4096];
    char szDNS1[20];
    char szDNS2[20];  // "" for none
    char szMask[20];
    char szRouter[20];
    char szReserved[4096];
    char szTag[20];
} VEXO_NET_DHCP_SERVER_CONF;

// Writes /etc/dhcpd/dhcpd-<interface>-<tag>.info and, when enabled, its .conf
// scope.  1, or 0 (a field without its NUL or holding a line break, or an
// interface or tag holding "/", leaves both files untouched).
int VLIBNetSetDHCPServerConfigFiles(const VEXO_NET_DHCP_SERVER_CONF *pConf, int bEnable);

// --- ports

#define VEXO_NET_PROTO_TCP 1

// Collects the distinct local ports in [low, high] of TCP (protocol 1) or UDP
// sockets, in the order first seen; *pCount is the capacity of pPorts on entry
// and the number found on return.  0, or -1 (0x0D00).
int VLIBNetGetPortUsedInRange(int *pPorts, int *pCount, int low, int high, int protocol);

#ifdef __cplusplus
}
#endif

#endif
