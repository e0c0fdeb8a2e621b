// Address and netmask texts, the static name servers and the rebuild of
// /etc/resolv.conf (real diff and cp, stand-in rc scripts), the ifcfg writer
// and the DHCP server's files (read back by dnsmasq where it is installed).
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/service_standins.h"
#include "vexo/net.h"
#include "vexo/service.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"
#include "vlibc/szlist.h"

using coretest::Child;
using coretest::ReadText;
using coretest::WriteText;
using vexotest::TakeStandinCalls;

namespace {

using Calls = std::vector<std::string>;

// Each row pairs a text with the return value, error code and first number expected. The address,
// mask, prefix-length and family checks then reuse the same edge cases.
TEST(NetAddrText, SplitAddressesAndMasks) {
    struct Split {
        const char *text;
        // The return value is not a plain count of the numbers read: "1..2.3" gives 0 and "1.2"
        // gives 1, although both have stored 1 in v[0].
        int parts;
        int err;  // the error code after the call, -1 for "left alone"
        int first;
    };
    // Numbers follow C notation, so "010" is octal 8 and "0x0A" is 10. An empty first part reads
    // as 0 and a trailing dot gives 3 without an error, while an empty middle part is one.
    // 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits; the row wants it held at INT_MAX.
    for (const Split &c : std::vector<Split>{
             {"192.168.1.1", 4, -1, 192},
             {"010.1.1.1", 4, -1, 8},
             {"0x0A.1.1.1", 4, -1, 10},
             {".1.2.3", 4, -1, 0},
             {"1.2.3.", 3, -1, 1},
             {"1..2.3", 0, 0x1000, 1},
             {"1.2.3.4x", 3, 0x1000, 1},
             {"1.2", 1, 0x1000, 1},
             {"4294967297.1.1.1", 4, -1, INT_MAX},
         }) {
        // No row expects -7, so a call that stores nothing in v[0] shows up.
        int v[4] = {-7, -7, -7, -7};
        // Success leaves the error code as it was, so it has to be cleared for a stale code not to
        // count against this row.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.parts, VLIBNetSepIP(c.text, v)) << c.text;
        EXPECT_EQ(c.first, v[0]) << c.text;
        EXPECT_EQ(c.err < 0 ? 0 : c.err, VLIBCErrGet()) << c.text;
    }
    EXPECT_EQ(-1, VLIBNetSepIP(nullptr, nullptr));

    // The first number is tried at both ends of the accepted range, 1 and 223; 0, 127 and 224 are
    // among the refused texts below.
    for (const char *yes : {"192.168.1.1", "1.0.0.0", "223.255.255.255", "10.0.0.1"}) {
        EXPECT_EQ(1, VLIBNetIsIPAddr(yes)) << yes;
    }
    // 4294967306 is 2^32 + 10, so a wrapping reader would take that text for 10.0.0.1. "1.2.3."
    // splits above without an error code, yet here it has to give 0x1000.
    for (const char *no : {"127.0.0.1", "0.1.2.3", "224.0.0.1", "1.2.3.", "1..2.3", "1.2.3.256", "1.-1.2.3", "",
                           "4294967297.1.1.1", "4294967306.0.0.1"}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(0, VLIBNetIsIPAddr(no)) << no;
        EXPECT_EQ(0x1000, VLIBCErrGet()) << no;
    }

    // The check also rewrites its argument: normal is the text the buffer holds after an accepted
    // mask, with "000" turned into "0" and hex into decimal.
    struct Mask {
        const char *text;
        int ok;
        const char *normal;
    };
    for (const Mask &c : std::vector<Mask>{
             {"255.255.255.0", 1, "255.255.255.0"},
             {"255.255.255.000", 1, "255.255.255.0"},
             {"0xff.0xff.0.0", 1, "255.255.0.0"},
             {"255.255.255.255", 1, "255.255.255.255"},
             {"128.0.0.0", 1, "128.0.0.0"},
             {"255.0.255.0", 0, nullptr},
             {"0.0.0.0", 0, nullptr},
             {"255.255.255.-1", 0, nullptr},
             {"255.255.256.0", 0, nullptr},
             {"255.255.255", 0, nullptr},
         }) {
        // The mask is normalised in place, so the call needs a writable copy and not the literal.
        // A refused text must stay as it was.
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.text);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.ok, VLIBNetIsIPMask(buf)) << c.text;
        EXPECT_STREQ(c.ok ? c.normal : c.text, buf);
        EXPECT_EQ(c.ok ? 0 : 0x1000, VLIBCErrGet()) << c.text;
    }
    const int m24[4] = {255, 255, 255, 0}, m31[4] = {255, 255, 255, 254}, zero[4] = {0, 0, 0, 0};
    const int holes[4] = {255, 0, 255, 0}, negative[4] = {255, 255, 255, -1};
    EXPECT_EQ(24, VLIBNetCalMask(m24));
    EXPECT_EQ(31, VLIBNetCalMask(m31));
    EXPECT_EQ(0, VLIBNetCalMask(zero));
    EXPECT_EQ(0, VLIBNetCalMask(holes));
    EXPECT_EQ(0, VLIBNetCalMask(negative));

    // On Linux 2 is AF_INET, 10 is AF_INET6 and 0 is AF_UNSPEC, the answer for a host name or a
    // null pointer.
    EXPECT_EQ(2, VLIBNetGetIPFamily("10.0.0.1"));
    EXPECT_EQ(10, VLIBNetGetIPFamily("fe80::1"));
    EXPECT_EQ(0, VLIBNetGetIPFamily("nas"));
    EXPECT_EQ(0, VLIBNetGetIPFamily(nullptr));
}

// --- the resolver file

// Some logged text (after its "unit:line " prefix) begins with prefix.
bool Logged(const vexotest::Sandbox &sb, const std::string &prefix) {
    for (const std::string &t : sb.SyslogTexts()) {
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test that doesn't scan the whole text.
        if (t.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The DNS fixture puts this text in the resolver file, so finding it again later shows that the
// file was left alone or restored.
constexpr char kOld[] = "nameserver 192.0.2.1\n";

// An empty mode gives an empty settings file, so that a dns_mode line found there afterwards must
// come from the call under test.
void DnsFixture(vexotest::Sandbox &sb, const std::string &mode = "auto") {
    vexotest::PlaceRecordingStandins(sb, {std::string(VEXO_RC_DIR) + "S13vexorelayd.sh",
                                          std::string(VEXO_RC_DIR) + "S09DDNS.sh"});
    sb.WriteFile("/etc/vexoinfo.conf", mode.empty() ? "" : "dns_mode=\"" + mode + "\"\n");
    sb.WriteFile("/etc/resolv.conf", kOld);
    sb.MakeDir("/etc/ppp");
    sb.MakeDir("/etc/dhcpc");
}

// The caller frees the list. Push is given the address of the pointer, so the pointer to hand back
// is the one held after the last push.
VLIBC_SZLIST *List(std::initializer_list<const char *> items) {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    for (const char *s : items) {
        VLIBCSzListPush(&list, s);
    }
    return list;
}

// The entries of /etc whose names begin with prefix.
std::vector<std::string> EtcEntries(const std::string &prefix) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator("/etc")) {
        std::string n = e.path().filename();
        if (n.rfind(prefix, 0) == 0) {
            names.push_back(n);
        }
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Setting servers has to write the resolver file, store the static mode, clear its working files
// and notify the relay and ddnsd. A repeat of the same list must notify nobody, and a bad list
// must change nothing.
TEST(NetDns, StaticServersReplaceTheResolverFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    DnsFixture(sb, "");
    VEXO_SANDBOX_BODY(sb);
    // A process under ddnsd's path stands in for the daemon, and the pid file written next leads
    // the SIGHUP to it.
    vexotest::SignalRecorder ddnsd("/usr/vexo/sbin/ddnsd");
    WriteText("/var/run/ddnsd.pid", std::to_string(ddnsd.pid()) + "\n");

    VLIBC_SZLIST *servers = List({"8.8.8.8", "2001:db8::53"});
    EXPECT_EQ(0, VLIBNetDNSListSet(servers));
    VLIBCSzListFree(servers);
    EXPECT_EQ("nameserver\t8.8.8.8\nnameserver\t2001:db8::53\n", ReadText("/etc/resolv.conf"));
    struct stat st;
    ASSERT_EQ(0, stat("/etc/resolv.conf", &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ("dns_mode=\"static\"\n", ReadText("/etc/vexoinfo.conf"));
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, EtcEntries("resolv.conf"))
        << "no staging, temporary or saved copy is left";
    EXPECT_EQ(Calls{"S13vexorelayd.sh hup"}, TakeStandinCalls());
    EXPECT_EQ(std::vector<int>{SIGHUP}, ddnsd.Received());

    // The same servers again: nothing to copy, nobody to tell.
    EXPECT_EQ(0, VLIBNetDNSSet("8.8.8.8"));
    EXPECT_EQ("nameserver\t8.8.8.8\n", ReadText("/etc/resolv.conf"));
    // Going from two servers to one was a real change that may have notified the relay. Its record
    // is dropped here so that the next check covers the repeated call alone.
    TakeStandinCalls();
    ddnsd.Received();
    EXPECT_EQ(0, VLIBNetDNSSet("8.8.8.8"));
    EXPECT_EQ(Calls{}, TakeStandinCalls());
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, EtcEntries("resolv.conf"));

    // Bad lists write nothing.
    for (auto items : {std::initializer_list<const char *>{"8.8.4.4", ""},
                       std::initializer_list<const char *>{"nas.example"}, std::initializer_list<const char *>{}}) {
        VLIBC_SZLIST *bad = List(items);
        EXPECT_EQ(-1, VLIBNetDNSListSet(bad));
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
        VLIBCSzListFree(bad);
    }
    EXPECT_EQ(-1, VLIBNetDNSListSet(nullptr));
    EXPECT_EQ(-1, VLIBNetDNSSet(""));
    // Copied as it stands, the line break would add a second nameserver line to the file.
    EXPECT_EQ(-1, VLIBNetDNSSet("8.8.8.8\nnameserver 6.6.6.6"));
    // The capital S alone sets this apart from the "static" that the list setter stores, and it is
    // refused.
    EXPECT_EQ(-1, VLIBNetDNSModeSet("Static"));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ("nameserver\t8.8.8.8\n", ReadText("/etc/resolv.conf"));
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, EtcEntries("resolv.conf"));
}

// The steps build on one another: first no source, then a DHCP client's file without and with a
// running client, then PPPoE, which takes precedence once it is both enabled and connected.
TEST(NetDns, SourcesOfTheAutomaticMode) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    DnsFixture(sb, "auto");
    sb.WriteFile("/etc/resolv.conf.static", "nameserver\t9.9.9.9\n");
    VEXO_SANDBOX_BODY(sb);
    // Nothing to copy: the staging file goes all the same.
    EXPECT_EQ(0, VLIBNetDNSUpdate());
    EXPECT_EQ(kOld, ReadText("/etc/resolv.conf"));
    EXPECT_NE(0, access("/etc/resolv.conf.static", F_OK));

    // A DHCP client file that no client keeps is removed.
    WriteText("/etc/dhcpc/resolv.conf", "nameserver 10.0.0.1\n");
    EXPECT_EQ(0, VLIBNetDNSUpdate());
    EXPECT_NE(0, access("/etc/dhcpc/resolv.conf", F_OK));
    EXPECT_EQ(kOld, ReadText("/etc/resolv.conf"));
    {
        // The recorder carries dhcpcd's command line, so the client now counts as running and its
        // file is copied where it was deleted before.
        vexotest::SignalRecorder dhcpcd("/sbin/dhcpcd -q eth0");
        WriteText("/etc/dhcpc/resolv.conf", "nameserver 10.0.0.1\n");
        EXPECT_EQ(0, VLIBNetDNSUpdate());
        EXPECT_EQ("nameserver 10.0.0.1\n", ReadText("/etc/resolv.conf"));
        EXPECT_EQ(Calls{"S13vexorelayd.sh hup"}, TakeStandinCalls());

        // An enabled PPPoE link that is up comes first.
        WriteText("/etc/ppp/resolv.conf.pppoe", "nameserver 10.8.0.1\n");
        // The PPPoE file alone is not enough: without pppoe_enable and a connect process the DHCP
        // servers stay in place.
        EXPECT_EQ(0, VLIBNetDNSUpdate());
        EXPECT_EQ("nameserver 10.0.0.1\n", ReadText("/etc/resolv.conf")) << "PPPoE is not enabled";
        WriteText("/etc/vexoinfo.conf", "dns_mode=\"auto\"\npppoe_enable=\"yes\"\n");
        vexotest::SignalRecorder connect("adsl-connect");
        EXPECT_EQ(0, VLIBNetDNSUpdate());
        EXPECT_EQ("nameserver 10.8.0.1\n", ReadText("/etc/resolv.conf"));
    }
    // Static mode without a staging file changes nothing.
    WriteText("/etc/vexoinfo.conf", "dns_mode=\"STATIC\"\n");
    // Calls recorded for the PPPoE copy are discarded, or the empty list expected below would fail
    // because of them.
    TakeStandinCalls();
    EXPECT_EQ(0, VLIBNetDNSUpdate());
    EXPECT_EQ("nameserver 10.8.0.1\n", ReadText("/etc/resolv.conf"));
    EXPECT_EQ(Calls{}, TakeStandinCalls());
}

TEST(NetDns, FailedCopyRestoresThePreviousFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    DnsFixture(sb, "static");
    VEXO_SANDBOX_BODY(sb);
    // A source too large to be read whole (a sparse file past 2 GiB) cannot be copied.
    WriteText("/etc/resolv.conf.static", "");
    // 3 << 30 is 3221225472 bytes, more than a 32-bit int can hold, hence the LL. Being sparse,
    // the file takes almost no disk space.
    ASSERT_EQ(0, truncate("/etc/resolv.conf.static", 3LL << 30));
    EXPECT_EQ(-1, VLIBNetDNSUpdate());
    EXPECT_EQ(VEXO_NET_E_COPY, VLIBCErrGet());
    EXPECT_EQ(kOld, ReadText("/etc/resolv.conf"));
    // Even a failed update clears up: neither the oversized staging file nor a saved copy may stay
    // beside the restored file.
    EXPECT_EQ(std::vector<std::string>{"resolv.conf"}, EtcEntries("resolv.conf"));
    // "form" is spelled as the library logs it. The prefix stops before the reason for the
    // failure, which the test leaves open.
    EXPECT_TRUE(Logged(sb, "copy /etc/resolv.conf form /etc/resolv.conf.static failed: "));
    // The old servers are still in force, so the relay must not be told of a change.
    EXPECT_EQ(Calls{}, TakeStandinCalls());
}

// A child process holds the host lock while the parent tries to update. The update has to give up
// with a lock error, but a reader of the host name must still get through.
TEST(NetDns, BusyHostLockFailsTheRebuild) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    DnsFixture(sb, "static");
    sb.WriteFile("/etc/resolv.conf.static", "nameserver\t9.9.9.9\n");
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);  // the lock's time-out passes at once
    // AddressSanitizer refuses to start when another library is preloaded ahead of its runtime,
    // unless this check is off. Options already set are kept and joined with a colon; a null or
    // empty value adds none.
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);
    Child holder([](Child &self) {
        // A shared lock is enough to block the update, and it still lets the host name reader in
        // below. If it can't be taken, the child ends with 1 and never sends 'h'.
        if (VLIBCFileLock(VLIBC_LOCK_HOST | VLIBC_LOCK_SH, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    });
    // Waiting for 'h' guarantees that the lock is held; otherwise the update could run first and
    // succeed.
    ASSERT_EQ('h', holder.Hear());
    EXPECT_EQ(-1, VLIBNetDNSUpdate());
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_EQ(kOld, ReadText("/etc/resolv.conf"));
    // The staging file is removed although its servers were not installed, so a later update can't
    // pick them up.
    EXPECT_NE(0, access("/etc/resolv.conf.static", F_OK));
    EXPECT_TRUE(Logged(sb, "VLIBCFileLock failed.[0x0400 "));
    // The host name test shares the lock with other readers.
    char name[64];
    EXPECT_GE(VEXOILnxGetHostname(name), 0);
    // This byte ends the child's wait; it returns 0, which Join then reports.
    holder.Tell('x');
    EXPECT_EQ(0, holder.Join());
}

// --- ifcfg files

constexpr char kIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-eth0";

// Used where the set of lines matters and the place of newly added keys does not.
std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A name too long for its field is cut to fit, but a line break passes through, which the
// injection case below relies on.
VEXO_NET_BRIDGE_CONF Bridge(int type, const char *ifname, const char *peer) {
    VEXO_NET_BRIDGE_CONF b{};
    b.type = type;
    snprintf(b.szInterface, sizeof b.szInterface, "%s", ifname);
    snprintf(b.szPeer, sizeof b.szPeer, "%s", peer);
    return b;
}

TEST(NetIfcfg, BridgeRolesAndAddresses) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The text mixes bridge keys, address keys, a comment and an unrelated MTU, to show which of
    // them each role drops, rewrites or keeps.
    const std::string before =
        "DEVICE=eth0\nTYPE=bridge\nPRIMARY=eth1\nLOCAL_LAN=yes\nONBOOT=yes\n# kept\nIPADDR=10.0.0.2\n"
        "NETMASK=255.0.0.0\nBOOTPROTO=static\nMTU=1500\n";
    sb.WriteFile(kIfcfg, before);
    VEXO_SANDBOX_BODY(sb);
    const std::string saved = std::string(kIfcfg) + ".saved";

    VEXO_NET_BRIDGE_CONF port = Bridge(VEXO_NET_BRIDGE_PORT, "eth0", "br0");
    // A null address configuration means that the address lines and ONBOOT stay as they are.
    ASSERT_EQ(0, VLIBNetSetBridgeConfig(nullptr, &port));
    // The old role's TYPE, PRIMARY and LOCAL_LAN go and BRIDGE is added at the end, while the
    // other lines keep their order.
    EXPECT_EQ("DEVICE=eth0\nONBOOT=yes\n# kept\nIPADDR=10.0.0.2\nNETMASK=255.0.0.0\nBOOTPROTO=static\nMTU=1500\n"
              "BRIDGE=br0\n",
              ReadText(kIfcfg));
    EXPECT_EQ(before, ReadText(saved));

    VEXO_NET_IP_CONF dhcp{};
    dhcp.bStatic = 0;
    dhcp.bOnBoot = 0;
    VEXO_NET_BRIDGE_CONF plain = Bridge(VEXO_NET_BRIDGE_NONE, "eth0", "");
    ASSERT_EQ(0, VLIBNetSetBridgeConfig(&dhcp, &plain));
    // DHCP drops IPADDR and NETMASK and rewrites BOOTPROTO and ONBOOT in their old places. The
    // role without a bridge removes the BRIDGE line of the step before.
    EXPECT_EQ("DEVICE=eth0\nONBOOT=no\n# kept\nBOOTPROTO=dhcp\nMTU=1500\n", ReadText(kIfcfg));

    VEXO_NET_IP_CONF fixed{1, 1, "192.168.5.2", "255.255.255.0"};
    VEXO_NET_BRIDGE_CONF primary = Bridge(VEXO_NET_BRIDGE_PRIMARY, "eth0", "eth1");
    ASSERT_EQ(0, VLIBNetSetBridgeConfig(&fixed, &primary));
    // The previous step left no address or bridge keys, so IPADDR, NETMASK, TYPE and PRIMARY are
    // all added anew here.
    EXPECT_EQ((std::vector<std::string>{"# kept", "BOOTPROTO=static", "DEVICE=eth0", "IPADDR=192.168.5.2", "MTU=1500",
                                        "NETMASK=255.255.255.0", "ONBOOT=yes", "PRIMARY=eth1", "TYPE=bridge"}),
              SortedLines(ReadText(kIfcfg)));
    // The file reads as the network scripts read it: as shell assignments.
    vexotest::RunResult r = sb.Run({"/bin/sh", "-c", std::string(". ") + kIfcfg + " && echo $TYPE/$PRIMARY/$IPADDR"});
    EXPECT_EQ("bridge/eth1/192.168.5.2\n", r.out);

    // A missing file is created with the keys to set; nothing is saved.
    const std::string gwlan = "/etc/sysconfig/network-scripts/ifcfg-gbr0";
    // The local LAN role writes TYPE and PRIMARY as well as LOCAL_LAN; with no address
    // configuration there is no BOOTPROTO or ONBOOT.
    VEXO_NET_BRIDGE_CONF lan = Bridge(VEXO_NET_BRIDGE_LOCAL_LAN, "gbr0", "gwlan0");
    ASSERT_EQ(0, VLIBNetSetBridgeConfig(nullptr, &lan));
    EXPECT_EQ((std::vector<std::string>{"DEVICE=gbr0", "LOCAL_LAN=yes", "PRIMARY=gwlan0", "TYPE=bridge"}),
              SortedLines(ReadText(gwlan)));
    EXPECT_NE(0, access((gwlan + ".saved").c_str(), F_OK));

    // Failures leave the file alone.
    const std::string now = ReadText(kIfcfg);
    VEXO_NET_BRIDGE_CONF wrong = Bridge(5, "eth0", "br0");
    EXPECT_EQ(-1, VLIBNetSetBridgeConfig(&fixed, &wrong));
    EXPECT_TRUE(sb.SyslogHas("Failed to set bridge config with wrong type."));
    EXPECT_EQ(-1, VLIBNetSetBridgeConfig(&fixed, nullptr));
    EXPECT_TRUE(sb.SyslogHas("Wrong Parameter."));
    // The network scripts source this file, so a line break in the peer name would become an
    // assignment of its own.
    VEXO_NET_BRIDGE_CONF injected = Bridge(VEXO_NET_BRIDGE_PORT, "eth0", "br0\nONBOOT=x");
    EXPECT_EQ(-1, VLIBNetSetBridgeConfig(nullptr, &injected));
    EXPECT_EQ(now, ReadText(kIfcfg));
}

// --- DHCP server files

VEXO_NET_DHCP_SERVER_CONF Scope() {
    // A complete, valid scope from which the cases below blank or spoil single fields. The braces
    // zero whatever is not set here.
    VEXO_NET_DHCP_SERVER_CONF c{};
    c.leaseSeconds = 86400;
    strcpy(c.szRangeStart, "192.168.50.100");
    strcpy(c.szRangeEnd, "192.168.50.200");
    strcpy(c.szInterface, "gbr0");
    strcpy(c.szDomainSearch, "guest.example");
    strcpy(c.szDNS1, "192.168.50.1");
    strcpy(c.szDNS2, "8.8.8.8");
    strcpy(c.szMask, "255.255.255.0");
    strcpy(c.szRouter, "192.168.50.1");
    strcpy(c.szTag, "guest");
    return c;
}

// Interface and tag form the file names, which is why a tag has to be checked before it is used in
// a path.
constexpr char kInfo[] = "/etc/dhcpd/dhcpd-gbr0-guest.info";
constexpr char kConf[] = "/etc/dhcpd/dhcpd-gbr0-guest.conf";

TEST(NetDhcpServer, InfoAndScopeFiles) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    VEXO_NET_DHCP_SERVER_CONF c = Scope();
    // This call returns 1 for success and 0 for failure, unlike the 0 and -1 of the DNS and ifcfg
    // setters.
    ASSERT_EQ(1, VLIBNetSetDHCPServerConfigFiles(&c, 1));
    EXPECT_EQ("enable=\"yes\"\n", ReadText(kInfo));
    // The range line sets the tag and the options ask for it, so they reach clients of this range
    // alone. The last number is the lease: 86400 seconds, one day.
    const std::string full = "interface=gbr0\n"
                             "dhcp-range=set:guest,192.168.50.100,192.168.50.200,255.255.255.0,86400\n"
                             "dhcp-option=tag:guest,option:router,192.168.50.1\n"
                             "dhcp-option=tag:guest,option:domain-search,guest.example\n"
                             "dhcp-option=tag:guest,option:dns-server,192.168.50.1,8.8.8.8\n";
    EXPECT_EQ(full, ReadText(kConf));
    if (access("/usr/sbin/dnsmasq", X_OK) == 0) {
        // With --test dnsmasq checks the syntax and exits without serving.
        vexotest::RunResult r = sb.Run({"/usr/sbin/dnsmasq", "--test", std::string("--conf-file=") + kConf});
        EXPECT_TRUE(r.ok()) << r.out << r.err;
    }

    // An empty second server drops its comma too, and an empty search domain drops the whole
    // option line.
    c.szDNS2[0] = '\0';
    c.szDomainSearch[0] = '\0';
    ASSERT_EQ(1, VLIBNetSetDHCPServerConfigFiles(&c, 1));
    EXPECT_EQ("interface=gbr0\n"
              "dhcp-range=set:guest,192.168.50.100,192.168.50.200,255.255.255.0,86400\n"
              "dhcp-option=tag:guest,option:router,192.168.50.1\n"
              "dhcp-option=tag:guest,option:dns-server,192.168.50.1\n",
              ReadText(kConf));
    const std::string kept = ReadText(kConf);
    ASSERT_EQ(1, VLIBNetSetDHCPServerConfigFiles(&c, 0));
    EXPECT_EQ("enable=\"no\"\n", ReadText(kInfo));
    EXPECT_EQ(kept, ReadText(kConf)) << "disabling leaves the scope alone";

    // Values that would add lines or leave the folder change nothing.
    VEXO_NET_DHCP_SERVER_CONF bad = Scope();
    // The line break would add a dhcp-script line, which names a program for dnsmasq to run.
    strcpy(bad.szDomainSearch, "x\ndhcp-script=/tmp/evil");
    EXPECT_EQ(0, VLIBNetSetDHCPServerConfigFiles(&bad, 1));
    bad = Scope();
    strcpy(bad.szRouter, "1.2.3.4\r");
    EXPECT_EQ(0, VLIBNetSetDHCPServerConfigFiles(&bad, 1));
    bad = Scope();
    strcpy(bad.szTag, "../../x");
    EXPECT_EQ(0, VLIBNetSetDHCPServerConfigFiles(&bad, 1));
    bad = Scope();
    // The tag is filled to its last byte with no terminator, so the call must limit its read to
    // the field and refuse it.
    memset(bad.szTag, 'a', sizeof bad.szTag);
    EXPECT_EQ(0, VLIBNetSetDHCPServerConfigFiles(&bad, 1));
    // The bad calls asked for enable, yet "no" is still there: the values are checked before the
    // .info file is written.
    EXPECT_EQ("enable=\"no\"\n", ReadText(kInfo));
    EXPECT_EQ(kept, ReadText(kConf));
    // Listing the folder also catches temporary files and files written under an unexpected name.
    EXPECT_EQ((std::vector<std::string>{"dhcpd-gbr0-guest.conf", "dhcpd-gbr0-guest.info"}), [] {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator("/etc/dhcpd")) {
            names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }());
    EXPECT_EQ(0, VLIBNetSetDHCPServerConfigFiles(nullptr, 1));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters."));

    // The .info file is written even when the scope cannot be.
    c = Scope();
    strcpy(c.szTag, "dir");
    // A directory at the scope file's path makes that write fail, while the .info path stays free.
    ASSERT_EQ(0, mkdir("/etc/dhcpd/dhcpd-gbr0-dir.conf", 0755));
    EXPECT_EQ(0, VLIBNetSetDHCPServerConfigFiles(&c, 1));
    EXPECT_EQ("enable=\"yes\"\n", ReadText("/etc/dhcpd/dhcpd-gbr0-dir.info"));
    EXPECT_TRUE(sb.SyslogHas("Failed to set config file of dhcp server [gbr0]."));
}

}  // namespace
