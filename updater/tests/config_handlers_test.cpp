// The configuration handlers, run through the real command (updater -c EVENT
// -p VERSION) on an older release's configuration in the sandbox; the tables
// of cases call the handlers in the body.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../libconfigupdate/config_handlers.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/old_config.h"
#include "tools/service_standins.h"
#include "vlibc/crypt.h"
#include "vlibc/file.h"
#include "vlibc/str.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using vexotest::Sandbox;

const std::string kBin = VEXO_UPDATER_BIN;
constexpr char kTzLog[] = "/tmp/tz.log";
constexpr char kSmsConf[] = "/usr/vexo/etc/vexosms.conf";

// The old configuration, with the kernel's zone taken by the stand-in.
void OldSystem(Sandbox &sb, int build) {
    vexotest::WriteOldConfig(sb);
    vexotest::WriteOldVersion(sb, build);
    vexotest::PreloadShim(sb, VEXO_TZSHIM);
    sb.SetEnv("VEXO_TZSHIM_LOG", kTzLog);
}

vexotest::RunResult Upgrade(Sandbox &sb, const char *event) {
    return sb.Run({kBin, "-c", event, "-p", vexotest::kOldVersionFile});
}

std::string Read(const char *path) { return ReadText(path); }

std::string Setting(const char *file, const char *key) {
    char buf[4096] = {};
    return VLIBCFileGetKeyValue(file, key, buf, sizeof(buf), 0) > 0 ? buf : "<none>";
}

std::string SectionValue(const char *file, const char *section, const char *key) {
    char buf[4096] = {};
    return VLIBCFileGetSectionValue(file, section, key, buf, sizeof(buf)) == 0 ? buf : "<none>";
}

// The stored, scrambled form of a password in the old release.
std::string Scrambled(const std::string &plain) {
    char out[4096] = {};
    EXPECT_EQ(VEXOStrCrypt(plain.c_str(), out, sizeof(out)), 0);
    return VEXOEncodingBase64EncodeBuf(out, static_cast<int>(plain.size()));
}

std::string Decrypted(const std::string &stored) {
    char out[4096] = {};
    return VLIBCryptSzDecrypt(stored.c_str(), out, sizeof(out)) ? out : "<fails>";
}

// Some syslog text (without its "unit:line " prefix) begins with prefix.
bool SyslogStarts(const Sandbox &sb, const std::string &prefix) {
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Every text of syslog and of the stand-ins' records, for the secrets test.
void ExpectNoSecretAnywhere(const Sandbox &sb, const std::vector<std::string> &secrets) {
    std::string records = sb.ReadFile(vexotest::kStandinLog).value_or("");
    for (const std::string &s : secrets) {
        for (const std::string &t : sb.SyslogTexts()) {
            EXPECT_EQ(t.find(s), std::string::npos) << t;
        }
        EXPECT_EQ(records.find(s), std::string::npos) << records;
    }
}

// The files the service-start rows convert, for the second run.
std::map<std::string, std::string> Snapshot(const std::vector<std::string> &paths) {
    std::map<std::string, std::string> m;
    for (const std::string &p : paths) {
        m[p] = access(p.c_str(), F_OK) == 0 ? ReadText(p) : "<none>";
    }
    return m;
}

TEST(ConfigHandlers, ServiceStartConvertsTheOldRelease) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 2178);
    VEXO_SANDBOX_BODY(sb);
    WriteText(kSmsConf, "[vexosms]\n\tserver=\"Orange\"\n\tsms_enable=\"yes\"\n\tuser=\"u\"\n\tpasswd=\"" +
                            Scrambled(vexotest::kOldSmsPass) + "\"\n[Orange]\n\turl=\"http://orange\"\n");

    vexotest::RunResult r = Upgrade(sb, "before_service_start");
    // The two domain rows of the migration table are not built yet; every
    // other row of this event succeeds.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        if (l.text.rfind("updater_lib:", 0) == 0 || l.text.rfind("libconfigupdate:", 0) == 0) {
            EXPECT_EQ(l.text.find("ailed"), std::string::npos) << l.text;
        }
    }

    // Time: the zone applied again, the service keys renamed, one server left.
    EXPECT_TRUE(sb.SyslogHas("update zoneinfo: Asia/Taipei"));
    EXPECT_EQ(Read("/etc/TZ"), "CST-8\n");
    EXPECT_EQ(Read("/etc/localtime"), ReadText("/usr/share/zoneinfo/Timezone/Asia/Taipei"));
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntp_client"), "yes");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntp_server"), "no");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntpdate"), "<none>");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntpd"), "<none>");
    EXPECT_EQ(Read("/etc/ntp.conf"), "# the old release's time servers\nserver pool.ntp.org prefer\n");
    EXPECT_NE(access("/etc/ntp.conf.pool", F_OK), 0);

    // Crontab: the obsolete lines gone, the tests and commands converted.
    EXPECT_EQ(Read("/etc/crontab"),
              "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
              "10\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/xhtml\n"
              "30\t3\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=1\n"
              "5\t22\t*\t*\t0,6\troot\t/tmp/vexoschedtask --run id=2\n"
              "0\t22\t*\t*\t1,2\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n"
              "15\t23\t*\t*\t6\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n"
              "40\t4\t*\t*\t3\troot\t/usr/vexo/sbin/vexoupgrade --fetch-all\n");
    EXPECT_NE(access("/usr/vexo/etc/smarttasks.info", F_OK), 0);
    std::string tasks = Read("/usr/vexo/etc/scheduled_tasks");
    for (const char *want : {"type=daily\n", "week=1111111\n", "run hour=3\n", "run min=30\n", "last work hour=3\n",
                             "action=\"#smart:smart_desc_quick_sel#\"\n", "type=weekly\n", "week=1000001\n",
                             "action=\"#smart:smart_desc_extend_sel#\"\n", "app=VEXO.KWD.TaskScheduler.SMART\n",
                             "app args={\"selected_disks\":\"sda\",\"test_range\":\"sel\",\"test_style\":\"quick\"}\n"}) {
        EXPECT_NE(tasks.find(want), std::string::npos) << want << tasks;
    }
    for (std::string cmd : {"/usr/vexo/bin/vexo_smart_test --type=quick --disk=sel sda",
                            "/usr/vexo/bin/vexo_smart_test --type=extend --disk=sel sdb"}) {
        std::string stored = "cmd=" + std::string(VEXOEncodingBase64EncodeBuf(cmd.data(), static_cast<int>(cmd.size())));
        EXPECT_NE(tasks.find(stored + "\n"), std::string::npos) << cmd;
    }

    // Network and services.
    EXPECT_EQ(Read("/etc/resolv.conf"), "nameserver\t192.168.1.53\n");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "domain_dns"), "<none>");
    EXPECT_EQ(Read("/usr/vexo/etc/snmpd.conf"), "rocommunity mobe localhost\n");
    EXPECT_NE(Read("/etc/nsswitch.conf").find("passwd: files winbind ldap"), std::string::npos)
        << Read("/etc/nsswitch.conf");
    std::string tftp = Read("/usr/vexo/etc/services.d/vexo_tftpsys.sc");
    EXPECT_NE(tftp.find("[TFTP]"), std::string::npos) << tftp;
    EXPECT_NE(tftp.find("69"), std::string::npos) << tftp;
    EXPECT_EQ(Setting("/etc/sysconfig/network-scripts/ifcfg-gbr", "IPADDR"), "192.168.2.1");
    EXPECT_NE(Read("/etc/dhcpd/dhcpd-gbr-gbr.info").find("enable=\"no\""), std::string::npos);
    std::string dhcp = Read("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    EXPECT_NE(dhcp.find("192.168.2.2"), std::string::npos) << dhcp;
    EXPECT_NE(dhcp.find("192.168.2.254"), std::string::npos) << dhcp;
    EXPECT_EQ(Setting("/usr/vexo/etc/vexovpnclient/openvpn/ovpn_a.conf", "plugin"),
              "/lib/openvpn/openvpn-down-root.so /usr/vexo/etc.defaults/vexovpnclient/scripts/ip-down");
    EXPECT_EQ(Read("/usr/vexo/etc/vexovpnclient/openvpn/ovpn_a.conf.bak"), "remote=vpn.example.com\n");
    EXPECT_EQ(Read("/usr/vexo/etc/vexovpnclient/openvpn/client_o1"),
              "client\nplugin /lib/openvpn/openvpn-down-root.so "
              "/usr/vexo/etc.defaults/vexovpnclient/scripts/ip-down\nremote vpn.example.com\n");

    // SMB: max protocol gone from both copies.
    for (const char *smb : {"/usr/vexo/etc.defaults/smb.conf", "/usr/vexo/etc/smb.conf"}) {
        EXPECT_EQ(Read(smb), "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n[public]\n\tpath=/volume1/public\n");
    }
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "sata_deep_sleep_en"), "<none>");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "satadeepsleeptimer"), "<none>");

    // Passwords: plain, then scrambled, end encrypted; providers renamed.
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "eventpass"), "<none>");
    EXPECT_EQ(Decrypted(Setting("/etc/vexoinfo.conf", "eventpasscrypted")), vexotest::kOldEventPass);
    EXPECT_EQ(SectionValue(kSmsConf, "vexosms", "server"), "clickatell");
    EXPECT_EQ(SectionValue(kSmsConf, "vexosms", "passwd"), "");
    EXPECT_EQ(Read(kSmsConf).find("[Orange]"), std::string::npos);
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "Vexotron", "enable_heartbeat"), "yes");
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "DNSPod.com", "provider"), "<none>");
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "DNSPod.cn", "provider"), "DNSPod.cn");
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "DNSPod.cn", "user"), "pod");
    EXPECT_EQ(Decrypted(SectionValue("/etc/ddns.conf", "DNSPod.cn", "passwd")), vexotest::kOldDdnsPass);
    ExpectNoSecretAnywhere(sb, {vexotest::kOldEventPass, vexotest::kOldSmsPass, vexotest::kOldDdnsPass});

    // A second run from a build past every row: the build-0 rows find
    // nothing left to do.
    const std::vector<std::string> files = {
        "/etc/vexoinfo.conf", "/etc/crontab", "/etc/ntp.conf", "/usr/vexo/etc/smb.conf",
        "/usr/vexo/etc.defaults/smb.conf", "/etc/ddns.conf", kSmsConf, "/usr/vexo/etc/scheduled_tasks",
        "/etc/TZ", "/etc/sysconfig/clock"};
    std::map<std::string, std::string> before = Snapshot(files);
    WriteText(vexotest::kOldVersionFile, "buildnumber=\"9999\"\n");
    EXPECT_EQ(Upgrade(sb, "before_service_start").exit_code, 0);
    EXPECT_EQ(Snapshot(files), before);
}

// Before the network starts: the host name moves and is set in the
// sandbox's own UTS namespace, the log daemon is told; the migration rows copy
// maxlanport and empty the package status.
TEST(ConfigHandlers, NetworkStartSetsTheHostName) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 3738);
    vexotest::PlaceRecordingStandins(sb, {"/usr/sbin/initctl", "/usr/sbin/syslog-ng"});
    VEXO_SANDBOX_BODY(sb);
    vexotest::RunResult r = Upgrade(sb, "before_network_start");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Read("/etc/hostname"), std::string(vexotest::kOldHostname) + "\n");
    EXPECT_EQ(sb.Run({"/bin/hostname"}).out, std::string(vexotest::kOldHostname) + "\n");
    EXPECT_EQ(vexotest::TakeStandinCalls(), std::vector<std::string>{"initctl reload syslog-ng"});
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "maxlanport"), "2");
    EXPECT_EQ(Read("/var/lib/dpkg/status"), "");
    // A model with PCI wireless keeps its wireless files.
    EXPECT_EQ(access("/etc/sysconfig/network-scripts/ifcfg-lbr0", F_OK), 0);
    // Rows of other events did not run.
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntpdate"), "yes");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "configured"), "yes");

    // Without the network file the host name stays, and the row fails.
    unlink("/etc/sysconfig/network");
    WriteText("/etc/hostname", "kept\n");
    EXPECT_EQ(Upgrade(sb, "before_network_start").exit_code, 255);
    EXPECT_EQ(Read("/etc/hostname"), "kept\n");
    EXPECT_TRUE(SyslogStarts(sb, "failed to get HOSTNAME from /etc/sysconfig/network[0x0900 "));
    EXPECT_TRUE(sb.SyslogHas("failed to exec 3738"));
    EXPECT_TRUE(vexotest::TakeStandinCalls().empty());
}

TEST(ConfigHandlers, NetworkStartDropsWirelessFilesOfAModelWithout) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 9999);
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "maxlanport=\"4\"\nsupport_pci_wifi=\"no\"\n");
    const std::vector<std::string> gone = {
        "/etc/sysconfig/network-scripts/ifcfg-wlan0", "/etc/sysconfig/network-scripts/ifcfg-lbr0",
        "/etc/sysconfig/network-scripts/ifcfg-br0",   "/usr/vexo/etc/pci-wireless.info",
        "/etc/dhcpd/dhcpd-lbr0-lbr0.info",            "/etc/dhcpd/dhcpd-lbr0-lbr0.conf",
        "/etc/hostapd/hostapd-wlan0.info",            "/etc/hostapd/hostapd-wlan0.conf"};
    for (const std::string &p : gone) {
        sb.WriteFile(p, "x=1\n");
    }
    sb.WriteFile("/etc/sysconfig/network-scripts/ifcfg-eth0", "DEVICE=eth0\nBRIDGE=br0\nBRIDGE=lbr0\nONBOOT=yes\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(Upgrade(sb, "before_network_start").exit_code, 0);
    for (const std::string &p : gone) {
        EXPECT_NE(access(p.c_str(), F_OK), 0) << p;
    }
    EXPECT_EQ(Read("/etc/sysconfig/network-scripts/ifcfg-eth0"), "DEVICE=eth0\nONBOOT=yes\n");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "maxlanport"), "4");
    // Build 9999: the host name row did not run.
    EXPECT_NE(access("/etc/hostname", F_OK), 0);
    // The factory file without maxlanport: the row fails and says so.
    WriteText("/etc.defaults/vexoinfo.conf", "support_pci_wifi=\"no\"\n");
    EXPECT_EQ(Upgrade(sb, "before_network_start").exit_code, 255);
    EXPECT_TRUE(sb.SyslogHas("[MigrateCheckInfoMaxLanPort] Failed !"));
}

TEST(ConfigHandlers, SpaceAssembleClearsConfiguredWithoutAnInstallMarker) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 3000);
    sb.MakeDir("/.WEBINST_OK");  // a folder is no marker
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(Upgrade(sb, "before_space_assemble").exit_code, 0);
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "configured"), "no");
    EXPECT_TRUE(sb.SyslogHas("[MigrateSetConfigureToNo] Success to set 'configured' of /etc/vexoinfo.conf to no"));
    WriteText("/etc/vexoinfo.conf", "configured=\"yes\"\n");
    WriteText("/.GRINST_OK", "");
    EXPECT_EQ(Upgrade(sb, "before_space_assemble").exit_code, 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "configured=\"yes\"\n");
}

TEST(ConfigHandlers, DomainQueries) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportdomain=\"YES\"\n");
    sb.WriteFile("/usr/vexo/etc/smb.conf", "[global]\n\tworkgroup=CORP\n\tsecurity=domain\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(IsDomainSupported(), 1);
    EXPECT_EQ(IsDomainEnabled(), 1);
    WriteText("/etc.defaults/vexoinfo.conf", "supportdomain=\"no\"\n");
    WriteText("/usr/vexo/etc/smb.conf", "[global]\n\tworkgroup=CORP\n\tsecurity=user\n");
    EXPECT_EQ(IsDomainSupported(), 0);
    EXPECT_EQ(IsDomainEnabled(), 0);
    unlink("/etc.defaults/vexoinfo.conf");
    unlink("/usr/vexo/etc/smb.conf");
    EXPECT_EQ(IsDomainSupported(), 0);
    EXPECT_EQ(IsDomainEnabled(), 0);
    EXPECT_TRUE(SyslogStarts(sb, "Failed to WINIQuery1.[0x"));
}

// --- tables of cases, the handlers called in the body

TEST(ConfigHandlers, NtpConfKeepsOnePreferredServer) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    VEXO_SANDBOX_BODY(sb);
    const std::string longPrefer = "server " + std::string(130, 'n') + " prefer\n";
    struct Case {
        const char *what;
        std::string before;
        std::string after;
    } cases[] = {
        {"the first server is preferred",
         "driftfile /var/lib/ntp/drift\nserver a.example prefer\nrestrict default\nserver b.example\n"
         "includefile /etc/ntp.conf.pool\n",
         "restrict default\nserver a.example prefer\n"},
        {"no prefer: the first server gets it", "server a.example\nlogfile /var/log/ntp\nserver b.example\n",
         "server a.example prefer\n"},
        {"no server: the local clock", "restrict default\nfudge 127.127.1.0 stratum 10\n",
         "restrict default\nserver 127.127.1.0 prefer\n"},
        {"a prefer line that cannot be read: the servers stay", "server a.example\n" + longPrefer,
         "server a.example\n" + longPrefer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteText("/etc/ntp.conf", c.before);
        WriteText("/etc/ntp.conf.pool", "server 0.pool\n");
        WriteText("/etc/crontab", "0\t1\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool\n1\t1\t*\t*\t*\troot\t/bin/true\n");
        EXPECT_EQ(UpdateNtpConf(), 0);
        EXPECT_EQ(Read("/etc/ntp.conf"), c.after);
        EXPECT_NE(access("/etc/ntp.conf.pool", F_OK), 0);
        EXPECT_EQ(Read("/etc/crontab"), "1\t1\t*\t*\t*\troot\t/bin/true\n");
    }
    EXPECT_TRUE(SyslogStarts(sb, "Failed to get prefer line in /etc/ntp.conf.[0x0100 "));
    // Without ntp.conf only the crontab line goes.
    unlink("/etc/ntp.conf");
    WriteText("/etc/ntp.conf.pool", "server 0.pool\n");
    WriteText("/etc/crontab", "0\t1\t*\t*\t*\troot\t/usr/sbin/ntpdate -b pool\n");
    EXPECT_EQ(UpdateNtpConf(), 0);
    EXPECT_EQ(Read("/etc/crontab"), "");
    EXPECT_EQ(access("/etc/ntp.conf.pool", F_OK), 0);
}

TEST(ConfigHandlers, TimeKeyRenames) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "run_ntpdate=\"no\"\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateNtpToNtpd(), 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "run_ntpd=\"no\"\n");
    EXPECT_EQ(UpdateNtpdToNtpClient(), 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "run_ntp_client=\"no\"\nrun_ntp_server=\"no\"\n");
    // The old keys gone: logged, still success, the server key still written.
    WriteText("/etc/vexoinfo.conf", "");
    EXPECT_EQ(UpdateNtpToNtpd(), 0);
    EXPECT_TRUE(SyslogStarts(sb, "Failed to get run_ntpdate in /etc/vexoinfo.conf.[0x"));
    EXPECT_TRUE(sb.SyslogHas("updater: UpdateNtpToNtpd, err=0"));
    EXPECT_EQ(UpdateNtpdToNtpClient(), 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "run_ntp_server=\"no\"\n");
}

TEST(ConfigHandlers, ZoneInfoFailsWithoutAZone) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "maxlanport=\"1\"\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateZoneInfo(), -1);
    EXPECT_TRUE(sb.SyslogHas("get timezone failed"));
}

TEST(ConfigHandlers, GuestNetworkFollowsTheWirelessBridge) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "support_pci_wifi=\"yes\"\n");
    sb.MakeDir("/etc/sysconfig/network-scripts");
    sb.MakeDir("/etc/dhcpd");
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *ip;
        const char *mask;
        const char *gbr;
        const char *normalMask;
        const char *range;
    } cases[] = {
        {"192.168.1.1", "255.255.255.0", "192.168.2.1", "255.255.255.0", "192.168.2.2,192.168.2.254,"},
        {"10.0.0.1", "255.255.255.252", "10.0.0.5", "255.255.255.252", "10.0.0.6,10.0.0.6,"},
        {"192.168.1.1", "255.255.255.000", "192.168.2.1", "255.255.255.0", "192.168.2.2,192.168.2.254,"},
    };
    const char *kGbr = "/etc/sysconfig/network-scripts/ifcfg-gbr";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ip) + "/" + c.mask);
        unlink(kGbr);
        unlink("/etc/dhcpd/dhcpd-gbr-gbr.conf");
        WriteText("/etc/sysconfig/network-scripts/ifcfg-lbr0",
                  std::string("IPADDR=") + c.ip + "\nNETMASK=" + c.mask + "\n");
        EXPECT_EQ(UpdateGuestNetConf(), 0);
        EXPECT_EQ(Setting(kGbr, "IPADDR"), c.gbr);
        EXPECT_EQ(Setting(kGbr, "NETMASK"), c.normalMask);
        std::string conf = Read("/etc/dhcpd/dhcpd-gbr-gbr.conf");
        EXPECT_NE(conf.find(std::string("dhcp-range=set:gbr,") + c.range + c.normalMask + ",86400"),
                  std::string::npos) << conf;
        EXPECT_NE(conf.find(std::string("option:dns-server,") + c.gbr), std::string::npos) << conf;
    }
    // Only ifcfg-gbr there: its two keys are replaced, the rest stays.
    unlink("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    WriteText(kGbr, "DEVICE=gbr\nIPADDR=1.2.3.4\nNETMASK=255.0.0.0\n");
    EXPECT_EQ(UpdateGuestNetConf(), 0);
    EXPECT_EQ(Read(kGbr), "DEVICE=gbr\nIPADDR=192.168.2.1\nNETMASK=255.255.255.0\n");
    // Both files there: nothing to do.
    WriteText(kGbr, "DEVICE=gbr\n");
    EXPECT_EQ(UpdateGuestNetConf(), 0);
    EXPECT_EQ(Read(kGbr), "DEVICE=gbr\n");
    // A bridge address that is no host address: nothing is written.
    unlink(kGbr);
    unlink("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    WriteText("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=127.0.0.1\nNETMASK=255.0.0.0\n");
    EXPECT_EQ(UpdateGuestNetConf(), 0);
    EXPECT_NE(access(kGbr, F_OK), 0);
}

TEST(ConfigHandlers, SmartTaskLines) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc");
    sb.WriteFile("/usr/vexo/etc/smarttasks.info",
                 "sda\tquick\t7f\t3:30\n"
                 "sdb\tquick\t41\t4:00\n"
                 "sdc\textend\t2\t5:15\n"
                 "sdd\tquick\t7f\n");  // short: passed over
    sb.WriteFile("/etc/crontab",
                 "1\t1\t*\t*\t*\troot\t/usr/vexo/bin/smartctl -t short /dev/sda\n"
                 "2\t2\t*\t*\t*\troot\t/usr/vexo/bin/smartctl -t long /dev/sdb\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateSmartTasks(), 0);
    std::string tasks = Read("/usr/vexo/etc/scheduled_tasks");
    EXPECT_EQ(tasks.find("[4]"), std::string::npos) << tasks;
    for (const char *want : {"[1]\n", "[2]\n", "[3]\n", "week=1111111\n", "week=1000001\n", "week=0100000\n",
                             "action=\"#smart:smart_desc_extend_sel#\"\n", "run hour=5\n", "run min=15\n"}) {
        EXPECT_NE(tasks.find(want), std::string::npos) << want;
    }
    EXPECT_EQ(Read("/etc/crontab").find("smartctl"), std::string::npos);
    EXPECT_NE(access("/usr/vexo/etc/smarttasks.info", F_OK), 0);
    // No information file: nothing happens.
    std::string crontab = Read("/etc/crontab");
    EXPECT_EQ(UpdateSmartTasks(), 0);
    EXPECT_EQ(Read("/etc/crontab"), crontab);
}

// The crontab filters on a nearly full /etc: the rewrite fails and the
// crontab stays whole; with room again both lines go.
TEST(ConfigHandlers, CrondConfLeavesTheCrontabWholeOnAFullDisk) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=64k"), 0) << strerror(errno);
    std::string crontab = "0\t3\t*\t*\t*\troot\t/usr/bin/vacuumdb -a\n5\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n";
    for (int i = 0; i < 300; ++i) {
        crontab += "1\t1\t*\t*\t*\troot\t/bin/true line " + std::to_string(i) + "\n";
    }
    WriteText("/etc/crontab", crontab);
    // Fill what is left.
    {
        std::string block(4096, 'x');
        FILE *fp = fopen("/etc/filler", "w");
        ASSERT_NE(fp, nullptr);
        while (fwrite(block.data(), 1, block.size(), fp) == block.size() && fflush(fp) == 0) {
        }
        fclose(fp);
    }
    EXPECT_EQ(UpdateCrondConf(), 0);
    EXPECT_EQ(Read("/etc/crontab"), crontab);
    EXPECT_TRUE(sb.SyslogHas("Failed to remove vacuumdb from crontab."));
    EXPECT_TRUE(sb.SyslogHas("Failed to remove \"rm -f /var/log/*.html\" from crontab."));
    unlink("/etc/filler");
    EXPECT_EQ(UpdateCrondConf(), 0);
    EXPECT_EQ(Read("/etc/crontab"), crontab.substr(crontab.find("1\t1\t")));
    EXPECT_TRUE(sb.SyslogHas("UpdateCrondConf"));
    // No crontab: grep fails and nothing is made.
    unlink("/etc/crontab");
    EXPECT_EQ(UpdateCrondConf(), 0);
    EXPECT_NE(access("/etc/crontab", F_OK), 0);
    umount("/etc");
}

}  // namespace
