// The interface listing on real interfaces of the sandbox's own network
// namespace (veth pairs, bridges), bonds and VLANs through the driver
// stand-in, the counters of /proc/net/dev, the HA heartbeat interface, the
// host name, the configured address and the DHCP test.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/ha_standin.h"
#include "vexo/net.h"
#include "vlibc/err.h"

using coretest::ReadText;
using coretest::WriteText;

namespace {

using Names = std::vector<std::string>;

// Runs shell lines in the body (ip of iproute2); a failure fails the test.
void Sh(vexotest::Sandbox &sb, const std::string &line) {
    // The shell's exit status is the only result looked at, so callers chain their commands with
    // "&&"; the first one that fails then fails the line.
    vexotest::RunResult r = sb.Run({"/bin/sh", "-c", line});
    // ASSERT_TRUE returns from this helper only. The calling test is marked failed but goes on to
    // its next statement.
    ASSERT_TRUE(r.ok()) << line << ": " << r.err;
}

// A fresh sysfs of this network namespace, so that brport entries show.
void MountSysfs() { ASSERT_EQ(0, mount("sysfs", "/sys", "sysfs", 0, nullptr)) << strerror(errno); }

// /sys/module as a small tmpfs that holds only 8021q.
void Fake8021q() {
    // The tmpfs covers the module directory of the sysfs below it, so MountSysfs has to run first;
    // a sysfs mounted later on /sys would hide this directory again.
    ASSERT_EQ(0, mount("tmpfs", "/sys/module", "tmpfs", 0, "size=64k")) << strerror(errno);
    ASSERT_EQ(0, mkdir("/sys/module/8021q", 0755));
}

// Plain interfaces: two veth pairs up, a bridge with one port, a pair left
// down, a guest bridge and lo.
void PlainLinks(vexotest::Sandbox &sb) {
    // eth2 becomes a port of br0 while its peer eth3 stays an ordinary interface. eth4 and eth5
    // are never set up, and both ends of the other pairs are, because a veth end has carrier only
    // while its peer is up too.
    Sh(sb,
       "ip link set lo up && "
       "ip link add eth0 type veth peer name eth1 && ip link set eth0 up && ip link set eth1 up && "
       "ip addr add 10.1.0.5/24 dev eth0 && "
       "ip link add br0 type bridge && ip link set br0 up && "
       "ip link add eth2 type veth peer name eth3 && ip link set eth2 master br0 && "
       "ip link set eth2 up && ip link set eth3 up && "
       "ip link add eth4 type veth peer name eth5 && "
       "ip link add gbr0 type bridge && ip link set gbr0 up && "
       "ip link add mon.0 type veth peer name mon.1 && ip link set mon.0 up && ip link set mon.1 up");
}

// The array holds 32 records whatever capacity says, so a small capacity tests the limit given to
// the call and not the memory behind it. A result of -1 skips the loop and reads as an empty list.
Names List(int mode, int capacity = 32) {
    std::vector<VEXO_NET_INTERFACE_INFO> info(32);
    int n = VLIBNetGetInterfaceInfo(info.data(), capacity, mode);
    Names names;
    for (int i = 0; i < n; ++i) {
        names.push_back(info[i].szName);
    }
    return names;
}

// Some logged text (after its "unit:line " prefix) begins with prefix.
bool Logged(const vexotest::Sandbox &sb, const std::string &prefix) {
    // Unlike sb.SyslogHas, which is given whole texts here, this accepts a text with a varying
    // tail such as an error number.
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Strips the line end that sysfs puts after a value, so that the text compares equal to a plain
// string or number.
std::string SysText(const std::string &path) {
    std::string s = ReadText(path);
    while (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    return s;
}

TEST(NetInterfaces, ListingByModeOnRealInterfaces) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    PlainLinks(sb);
    MountSysfs();
    // Sorted by name; lo, the bridge port eth2, the down pair, the guest
    // bridge and the monitor names are left out.
    const Names expected{"br0", "eth0", "eth1", "eth3"};
    // With no bond and no VLAN among the links these five modes all give the same four names; the
    // next test is the one that tells modes 1, 2 and 3 apart.
    for (int mode : {1, 2, 3, 5, 8}) {
        EXPECT_EQ(expected, List(mode)) << "mode " << mode;
    }
    // A short array gets the first names of the sorted list, here two of four, and the result is
    // the number stored.
    EXPECT_EQ((Names{"br0", "eth0"}), List(1, 2));
    EXPECT_EQ(Names{}, List(1, 0));
    // A null array with capacity 0 is the counting call: it returns how many records there would
    // be, so a caller can size its array first.
    EXPECT_EQ(4, VLIBNetGetInterfaceInfo(nullptr, 0, 3));

    std::vector<VEXO_NET_INTERFACE_INFO> info(32);
    // A marker in each address member shows afterwards which records had an address written and
    // which were left as the caller had them.
    for (auto &rec : info) {
        strcpy(rec.szIP, "keep");
    }
    ASSERT_EQ(4, VLIBNetGetInterfaceInfo(info.data(), 32, 1));
    // The records follow the sorted names, br0, eth0, eth1, eth3, so index 1 is eth0 and index 2
    // is eth1.
    const VEXO_NET_INTERFACE_INFO &eth0 = info[1];
    EXPECT_STREQ("10.1.0.5", eth0.szIP);
    EXPECT_STREQ("255.255.255.0", eth0.szMask);
    EXPECT_EQ(VEXO_NET_LINK_UP, eth0.link);
    EXPECT_TRUE(eth0.flags & IFF_UP);
    // Six groups of two digits, five colons and the closing zero byte: 12 + 5 + 1 = 18.
    char mac[18];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", eth0.mac[0], eth0.mac[1], eth0.mac[2], eth0.mac[3],
             eth0.mac[4], eth0.mac[5]);
    EXPECT_EQ(SysText("/sys/class/net/eth0/address"), mac);
    EXPECT_STREQ("keep", info[2].szIP) << "eth1 has no address: the caller's member stays";

    EXPECT_EQ(1, VLIBNetIsBridgePort("eth2"));
    EXPECT_EQ(0, VLIBNetIsBridgePort("eth0"));
    // Both ends of one veth pair are asked for the same type. Only the end outside the bridge
    // matches, and the refusal of eth2 leaves its own error code, distinct from that of a bad
    // argument.
    EXPECT_EQ(1, VLIBNetIsDevTypeMatch("eth3", 2));
    EXPECT_EQ(0, VLIBNetIsDevTypeMatch("eth2", 2));
    EXPECT_EQ(0xBC00, VLIBCErrGet());
    EXPECT_EQ(0, VLIBNetIsDevTypeMatch(nullptr, 2));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // Mode 4 alone is refused although mode 5 is accepted above.
    for (int mode : {0, 4}) {
        EXPECT_EQ(-1, VLIBNetGetInterfaceInfo(info.data(), 32, mode));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    EXPECT_EQ(-1, VLIBNetGetInterfaceInfo(info.data(), -1, 1));
    EXPECT_EQ(0, VLIBNetIsDevTypeMatch("eth0", 0));
    EXPECT_TRUE(sb.SyslogHas("Failed to VLIBNetGetInterfaceInfo(0x0)=[-1], vexoerr=[0x0D00]"));
}

TEST(NetInterfaces, BondsAndVlansThroughTheDriverStandIn) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // bond0 a bond master, eth6 its member, eth0.5 a VLAN interface on eth0;
    // a0.7 and a0.8 VLAN interfaces that are down, on parents not there.
    sb.WriteFile("/tmp/netshim.ifs", "bond0 0x400 -\neth6 0x800 -\neth0.5 0 eth0\na0.7 0 eth9\na0.8 0 eth8\n");
    // The environment is set before the sandbox body starts, as the dynamic loader reads
    // LD_PRELOAD only when a program is started.
    sb.SetEnv("VEXO_NETSHIM_IFS", "/tmp/netshim.ifs");
    sb.SetEnv("LD_PRELOAD", VEXO_NETSHIM);
    // AddressSanitizer stops a program when another library is preloaded ahead of its runtime,
    // unless this check is off. Options already set are kept in front: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);
    // All the links are really veth ends; the table written above gives them their bond and VLAN
    // roles. a0.7 and a0.8 are left out of the loop and so stay down. The "exit 1" matters because
    // a for loop otherwise returns only the status of its last command.
    Sh(sb,
       "ip link add eth0 type veth peer name eth1 && ip link add eth0.5 type veth peer name v5 && "
       "ip link add bond0 type veth peer name eth6 && ip link add a0.7 type veth peer name a0.8 && "
       "for i in eth0 eth1 eth0.5 v5 bond0 eth6; do ip link set $i up || exit 1; done");
    MountSysfs();
    // Without the 8021q module nobody asks for VLANs.
    EXPECT_EQ((Names{"eth0", "eth0.5", "eth1", "eth6", "v5"}), List(1));
    // From here on eth0.5 counts as a VLAN interface, so mode 1 drops it. This has to follow
    // MountSysfs, which would cover the directory.
    Fake8021q();
    EXPECT_EQ((Names{"eth0", "eth1", "eth6", "v5"}), List(1));
    // The VLAN's parent eth0 goes, the last record taking its place.
    EXPECT_EQ((Names{"bond0", "v5", "eth0.5", "eth1"}), List(2));
    // The five are bond0, eth0, eth0.5, eth1 and v5. In the listing above eth0, at index 1, is
    // taken out and v5 moves there from the end, which is why that result is not sorted.
    EXPECT_EQ(5, VLIBNetGetInterfaceInfo(nullptr, 0, 2)) << "counting takes no parent out";
    EXPECT_EQ((Names{"bond0", "eth0", "eth0.5", "eth1", "eth6", "v5"}), List(3));
    // More parents than interfaces listed: nothing is taken out.
    VLIBCErrCodeSet(0);
    // The table names three parents, eth0, eth9 and eth8, against one listed name. The call still
    // returns that name and leaves an argument error code, which can only be its own because the
    // code was cleared just before.
    EXPECT_EQ(Names{"bond0"}, List(2, 1));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(1, VLIBNetIsDevTypeMatch("eth0.5", 2));
    EXPECT_EQ(0, VLIBNetIsDevTypeMatch("eth0", 2));
}

TEST(NetInterfaces, HeartbeatInterfaceLeftOutWhileHaRuns) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "HAGetHeartbeatIF=0\nHAGetHeartbeatIF.text=eth1\n");
    VEXO_SANDBOX_BODY(sb);
    Sh(sb, "ip link add eth0 type veth peer name eth1 && ip link set eth0 up && ip link set eth1 up");
    MountSysfs();
    EXPECT_EQ(Names{"eth0"}, List(1));
    // The flag is combined with the mode number and brings the heartbeat interface back, in mode 2
    // as in mode 1.
    EXPECT_EQ((Names{"eth0", "eth1"}), List(1 | VEXO_NET_IF_WITH_HEARTBEAT));
    EXPECT_EQ((Names{"eth0", "eth1"}), List(2 | VEXO_NET_IF_WITH_HEARTBEAT));
    // A failed query leaves nothing out, even though the script still supplies eth1 as text; the
    // failure shows only in the log.
    WriteText(vexotest::kHaScript, "HAGetHeartbeatIF=-1\nHAGetHeartbeatIF.text=eth1\n");
    EXPECT_EQ((Names{"eth0", "eth1"}), List(1));
    EXPECT_TRUE(sb.SyslogHas("Failed to get heartbeat interface."));
    // Swaps the marker files so that HA counts as not running. The script still names eth1, yet it
    // stays in the list.
    unlink("/tmp/.ha.running");
    WriteText("/tmp/.ha.not.running", "");
    WriteText(vexotest::kHaScript, "HAGetHeartbeatIF.text=eth1\n");
    EXPECT_EQ((Names{"eth0", "eth1"}), List(1));
}

TEST(NetInterfaces, CountersOfProcNetDev) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    // Made in this order, so /proc/net/dev does not list them sorted.
    Sh(sb, "ip link set lo up && ip link add zz0 type veth peer name aa0 && "
           "ip link add mon.0 type veth peer name mon.1");
    MountSysfs();
    // One datagram to the loopback address makes sure that lo has traffic to count. UDP needs no
    // listener for sendto to succeed, but lo must already be up.
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(5, sendto(sock, "hello", 5, 0, reinterpret_cast<sockaddr *>(&to), sizeof to));
    close(sock);

    VEXO_NET_STAT *stat = VLIBNetStatInit(32);
    ASSERT_NE(nullptr, stat);
    // Three of the five interfaces are counted, sorted by name: the two monitor names are left
    // out, while lo and the pair that is down are kept, unlike in the interface listing.
    ASSERT_EQ(3, VLIBNetStatGetAll(stat, 32));
    EXPECT_STREQ("aa0", stat[0].szName);
    EXPECT_STREQ("lo", stat[1].szName);
    EXPECT_STREQ("zz0", stat[2].szName);
    const VEXO_NET_STAT &lo = stat[1];
    EXPECT_EQ(1, lo.valid);
    const std::string dir = "/sys/class/net/lo/statistics/";
    // The kernel's own files give the expected numbers. They are read after the call, so the
    // comparison relies on nothing more passing over lo in between.
    EXPECT_EQ(std::stoll(SysText(dir + "rx_bytes")), lo.rxBytes);
    EXPECT_EQ(std::stoll(SysText(dir + "tx_bytes")), lo.txBytes);
    EXPECT_EQ(std::stoll(SysText(dir + "rx_packets")), lo.rxPackets);
    EXPECT_EQ(std::stoll(SysText(dir + "tx_packets")), lo.txPackets);
    EXPECT_GE(lo.txPackets, 1);
    EXPECT_EQ(2, VLIBNetStatGetAll(stat, 2)) << "at most nItem records";
    VLIBNetStatFree(stat);

    EXPECT_EQ(-1, VLIBNetStatGetAll(nullptr, 3));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(nullptr, VLIBNetStatInit(0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_TRUE(Logged(sb, "Invaild Argument (0 != nItem)=[0]"));
    VLIBNetStatFree(nullptr);
}

TEST(NetHost, HostNameUpToItsDot) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    char buf[64];
    ASSERT_EQ(0, sethostname("nas.example.com", 15));
    EXPECT_EQ(1, VEXOILnxGetHostname(buf));
    EXPECT_STREQ("nas", buf);
    ASSERT_EQ(0, sethostname("plain", 5));
    EXPECT_EQ(1, VEXOILnxGetHostname(buf));
    EXPECT_STREQ("plain", buf);
    ASSERT_EQ(0, sethostname("", 0));
    // The old text shows that an empty host name clears the buffer, with 0 as the result instead
    // of 1.
    strcpy(buf, "old");
    EXPECT_EQ(0, VEXOILnxGetHostname(buf));
    EXPECT_STREQ("", buf);
    // 64 bytes is the longest host name Linux takes. With its closing zero byte it needs 65, one
    // more than the buffer has, and the call fails.
    const std::string longName(64, 'h');
    ASSERT_EQ(0, sethostname(longName.c_str(), longName.size()));
    EXPECT_EQ(-1, VEXOILnxGetHostname(buf));
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOILnxGetHostname(nullptr));
}

TEST(NetHost, ConfiguredAddressAndDhcpTest) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    const std::string dir = "/etc/sysconfig/network-scripts/";
    sb.WriteFile(dir + "ifcfg-eth0", "DEVICE=eth0\nBOOTPROTO=static\nIPADDR=192.168.1.20\n");
    sb.WriteFile(dir + "ifcfg-eth1", "DEVICE=eth1\nBOOTPROTO=dhcp\nIPADDR=192.168.1.21\n");
    // The lease holds another address than ifcfg-eth1, so the result shows which of the two files
    // was read.
    sb.WriteFile("/etc/dhcpc/dhcpcd-eth1.info", "IPADDR=10.0.0.9\nGATEWAY=10.0.0.1\n");
    sb.WriteFile(dir + "ifcfg-eth4", "DEVICE=eth4\nBOOTPROTO=dhcp\n");
    VEXO_SANDBOX_BODY(sb);
    Sh(sb, "ip link add eth0 type veth peer name eth1 && ip link set eth0 up && ip link set eth1 up && "
           "ip link add eth2 type veth peer name eth3 && ip link set eth2 up && ip link set eth3 up && "
           "ip link add eth4 type veth peer name eth5");
    MountSysfs();
    char buf[32];
    EXPECT_EQ(0, BlVEXOLnxIsDHCP("eth0"));
    EXPECT_EQ(1, BlVEXOLnxIsDHCP("eth1"));
    EXPECT_EQ(1, VEXOILnxGetIP("eth0", buf, sizeof buf));
    EXPECT_STREQ("192.168.1.20", buf);
    EXPECT_EQ(1, VEXOILnxGetIP("eth1", buf, sizeof buf)) << "a DHCP interface's address is its lease's";
    EXPECT_STREQ("10.0.0.9", buf);

    // Down, so not listed: the buffer is zeroed.
    memset(buf, 'x', sizeof buf);
    // eth4 is set to DHCP but never put up. The result is 0, not an error, and all 32 bytes are
    // cleared, not just the first.
    EXPECT_EQ(0, VEXOILnxGetIP("eth4", buf, sizeof buf));
    EXPECT_EQ(std::string(sizeof buf, '\0'), std::string(buf, sizeof buf));

    // No ifcfg file: BOOTPROTO=static is written, and there is no address.
    strcpy(buf, "old");
    EXPECT_EQ(-1, VEXOILnxGetIP("eth2", buf, sizeof buf));
    EXPECT_STREQ("", buf);
    EXPECT_EQ("BOOTPROTO=static\n", ReadText(dir + "ifcfg-eth2"));
    EXPECT_TRUE(Logged(sb, "Failed to VLIBCFileGetKeyValue(IPADDR) vexoerr=[0x"));
    EXPECT_TRUE(Logged(sb, "BlVEXOLnxIsDHCP("));
    // Here the file exists but lacks the key: the default line is appended and the existing line
    // is kept.
    WriteText(dir + "ifcfg-eth3", "DEVICE=eth3\n");
    EXPECT_EQ(0, BlVEXOLnxIsDHCP("eth3"));
    EXPECT_EQ("DEVICE=eth3\nBOOTPROTO=static\n", ReadText(dir + "ifcfg-eth3"));

    EXPECT_EQ(-1, VEXOILnxGetIP("", buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOILnxGetIP("eth0", buf, 0));
    // A null name gives 0, the same answer as for a static interface; this function's result does
    // not tell the two apart.
    EXPECT_EQ(0, BlVEXOLnxIsDHCP(nullptr));
}

}  // namespace
