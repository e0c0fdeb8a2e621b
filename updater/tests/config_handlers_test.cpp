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
#include "tools/domain_standins.h"
#include "tools/old_config.h"
#include "tools/service_standins.h"
#include "vlibc/crypt.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/str.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using vexotest::Sandbox;

const std::string kBin = VEXO_UPDATER_BIN;
constexpr char kTzLog[] = "/tmp/tz.log";
constexpr char kSmsConf[] = "/usr/vexo/etc/vexosms.conf";
constexpr char kLunTasks[] = "/usr/vexo/etc/lunbkp/lunbkptask.conf";

// The old configuration, with the kernel's zone taken by the stand-in.
void OldSystem(Sandbox &sb, int build) {
    vexotest::WriteOldConfig(sb);
    // The build written here matters as much as the files: the host name row, for one, runs from
    // build 3738 but not from 9999, while 1000 is meant to lie before every row.
    vexotest::WriteOldVersion(sb, build);
    vexotest::PreloadShim(sb, VEXO_TZSHIM);
    sb.SetEnv("VEXO_TZSHIM_LOG", kTzLog);
}

vexotest::RunResult Upgrade(Sandbox &sb, const char *event) {
    return sb.Run({kBin, "-c", event, "-p", vexotest::kOldVersionFile});
}

std::string Read(const char *path) { return ReadText(path); }

// Treats a result of 0 or less as "no value", unlike SectionValue, where 0 means success. Keep the
// two conditions apart when copying code between them.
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
    // The length comes from the plain text because scrambling keeps it and the result may hold a
    // NUL byte. strlen(out) would cut such a password short, and the expected value would then
    // agree with a handler that makes the same cut.
    return VEXOEncodingBase64EncodeBuf(out, static_cast<int>(plain.size()));
}

// A failed decryption has its own marker, since an empty password is a valid result and decrypts
// to "".
std::string Decrypted(const std::string &stored) {
    char out[4096] = {};
    return VLIBCryptSzDecrypt(stored.c_str(), out, sizeof(out)) ? out : "<fails>";
}

// Some syslog text (without its "unit:line " prefix) begins with prefix.
bool SyslogStarts(const Sandbox &sb, const std::string &prefix) {
    for (const std::string &t : sb.SyslogTexts()) {
        // rfind with position 0 can match only at the very start, so this is a prefix test that
        // does not search the rest of the text.
        if (t.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Every text of syslog and of the stand-ins' records, for the secrets test.
void ExpectNoSecretAnywhere(const Sandbox &sb, const std::vector<std::string> &secrets) {
    std::string records = sb.ReadFile(vexotest::kStandinLog).value_or("");
    // The secrets must not be empty: find("") succeeds at position 0 in any text and would report
    // a leak in every line.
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
        // A missing file gets a marker of its own, so a file that appears or vanishes between two
        // snapshots counts as a difference too.
        m[p] = access(p.c_str(), F_OK) == 0 ? ReadText(p) : "<none>";
    }
    return m;
}

// One upgrade run is checked area by area, and the same tree is then upgraded again. The second
// half needs the files exactly as the first run left them, so do not edit any of the listed files
// in between.
TEST(ConfigHandlers, ServiceStartConvertsTheOldRelease) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 2178);
    VEXO_SANDBOX_BODY(sb);
    // Written in the body because the password has to be scrambled first. The provider is Orange,
    // the one that gets removed, so this section takes the path where the provider changes and the
    // old password is given up.
    WriteText(kSmsConf, "[vexosms]\n\tserver=\"Orange\"\n\tsms_enable=\"yes\"\n\tuser=\"u\"\n\tpasswd=\"" +
                            Scrambled(vexotest::kOldSmsPass) + "\"\n[Orange]\n\turl=\"http://orange\"\n");

    vexotest::RunResult r = Upgrade(sb, "before_service_start");
    // Every row of this event succeeds.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        // "ailed" matches both "Failed" and "failed". Only lines with the upgrade's two prefixes
        // are searched, so messages of other programs do not count.
        if (l.text.rfind("updater_lib:", 0) == 0 || l.text.rfind("libconfigupdate:", 0) == 0) {
            EXPECT_EQ(l.text.find("ailed"), std::string::npos) << l.text;
        }
    }

    // Time: the zone applied again, the service keys renamed, one server left.
    EXPECT_TRUE(sb.SyslogHas("update zoneinfo: Asia/Taipei"));
    // POSIX TZ strings count westwards, so Taipei, eight hours ahead of UTC, is written with -8.
    EXPECT_EQ(Read("/etc/TZ"), "CST-8\n");
    EXPECT_EQ(Read("/etc/localtime"), ReadText("/usr/share/zoneinfo/Timezone/Asia/Taipei"));
    // The old run_ntpdate passes through two renames, first to run_ntpd and then to
    // run_ntp_client. Neither earlier name may be left, and run_ntp_server is added with "no" on
    // the way.
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntp_client"), "yes");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntp_server"), "no");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntpdate"), "<none>");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntpd"), "<none>");
    EXPECT_EQ(Read("/etc/ntp.conf"), "# the old release's time servers\nserver pool.ntp.org prefer\n");
    EXPECT_NE(access("/etc/ntp.conf.pool", F_OK), 0);

    // Crontab: the obsolete lines gone, the tests, backups and commands
    // converted.
    EXPECT_EQ(Read("/etc/crontab"),
              "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
              "10\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/xhtml\n"
              "0\t22\t*\t*\t1,2\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n"
              "15\t23\t*\t*\t6\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n"
              "30\t3\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=1\n"
              "5\t22\t*\t*\t0,6\troot\t/tmp/vexoschedtask --run id=2\n"
              "0\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/tmp/vexoschedtask --run id=3\n"
              "30\t2\t*\t*\t5\troot\t/tmp/vexoschedtask --run id=4\n"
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
        // The task file stores commands in Base64, so the expected command is encoded the same
        // way. The newline added in the search makes sure that the stored text ends there and is
        // not just the start of a longer command.
        std::string stored = "cmd=" + std::string(VEXOEncodingBase64EncodeBuf(cmd.data(), static_cast<int>(cmd.size())));
        EXPECT_NE(tasks.find(stored + "\n"), std::string::npos) << cmd;
    }

    // Network and services.
    EXPECT_EQ(Read("/etc/resolv.conf"), "nameserver\t192.168.1.53\n");
    // The domain's DNS server moves rather than being copied: it is now the nameserver in
    // resolv.conf, and its key must be gone from the settings.
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "domain_dns"), "<none>");
    EXPECT_EQ(Read("/usr/vexo/etc/snmpd.conf"), "rocommunity mobe localhost\n");
    EXPECT_NE(Read("/etc/nsswitch.conf").find("passwd: files winbind ldap"), std::string::npos)
        << Read("/etc/nsswitch.conf");
    std::string tftp = Read("/usr/vexo/etc/services.d/vexo_tftpsys.sc");
    EXPECT_NE(tftp.find("[TFTP]"), std::string::npos) << tftp;
    EXPECT_NE(tftp.find("69"), std::string::npos) << tftp;
    // The guest network takes the subnet after the wireless bridge's, here 192.168.2.0. Its first
    // host address goes to the bridge itself, and the rest, 2 to 254, to the DHCP range. The DHCP
    // service is left switched off.
    EXPECT_EQ(Setting("/etc/sysconfig/network-scripts/ifcfg-gbr", "IPADDR"), "192.168.2.1");
    EXPECT_NE(Read("/etc/dhcpd/dhcpd-gbr-gbr.info").find("enable=\"no\""), std::string::npos);
    std::string dhcp = Read("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    EXPECT_NE(dhcp.find("192.168.2.2"), std::string::npos) << dhcp;
    EXPECT_NE(dhcp.find("192.168.2.254"), std::string::npos) << dhcp;
    // The plug-in is recorded twice, as a key in the settings file and as an option line in the
    // client file. The .bak copy must show the settings as they were before that edit.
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
    // Two handlers work on this value in turn: one scrambles the plain eventpass under the new
    // key, the next encrypts it. Decrypting to the original shows that both ran, and in that
    // order.
    EXPECT_EQ(Decrypted(Setting("/etc/vexoinfo.conf", "eventpasscrypted")), vexotest::kOldEventPass);
    EXPECT_EQ(SectionValue(kSmsConf, "vexosms", "server"), "clickatell");
    // The key is present with an empty value, not missing. The password belonged to the provider
    // that was removed, so it is not handed on to clickatell.
    EXPECT_EQ(SectionValue(kSmsConf, "vexosms", "passwd"), "");
    EXPECT_EQ(Read(kSmsConf).find("[Orange]"), std::string::npos);
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "Vexotron", "enable_heartbeat"), "yes");
    // The whole section is renamed, and its provider value with it, while the user is carried
    // over. The password is then checked under the new name, so encryption and renaming must both
    // have reached the same section.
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
    // Only the version file is changed. Rows tied to older builds drop out, and whatever still
    // runs must leave the files listed above untouched.
    WriteText(vexotest::kOldVersionFile, "buildnumber=\"9999\"\n");
    EXPECT_EQ(Upgrade(sb, "before_service_start").exit_code, 0);
    EXPECT_EQ(Snapshot(files), before);
}

// Every line that the configuration upgrade logged as a failure or as a
// handler still missing.
std::vector<std::string> FailureLines(const Sandbox &sb) {
    std::vector<std::string> bad;
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        const bool ours = l.text.rfind("updater_lib:", 0) == 0 || l.text.rfind("libconfigupdate:", 0) == 0;
        // "Fail" is searched as well as "ailed" because messages such as "Fail to cp" contain no
        // "ailed". A handler that is merely announced as not available yet also counts as a
        // failure.
        if (ours && (l.text.find("ailed") != std::string::npos || l.text.find("Fail") != std::string::npos ||
                     l.text.find("not available yet") != std::string::npos)) {
            bad.push_back(l.text);
        }
    }
    return bad;
}

// A release older than every row: the rows of the backups, the folder-backup
// markers, the event logs and the clean-up run on the old fixture.
TEST(ConfigHandlers, ServiceStartFromTheOldestReleaseRunsEveryRow) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 1000);
    // The event logs get their times as text, so the zone is fixed to UTC. Otherwise the expected
    // times further down would depend on the zone of the machine running the test.
    sb.SetEnv("TZ", "UTC0");
    VEXO_SANDBOX_BODY(sb);
    vexotest::RunResult r = Upgrade(sb, "before_service_start");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string &l : FailureLines(sb)) {
        ADD_FAILURE() << l;
    }

    // Clean-up.
    for (const char *gone : {"/usr/vexo/etc/manutil.conf", "/usr/vexo/etc/php.ini", "/usr/vexo/apache/conf/server-ca.crt",
                             "/usr/local/etc/rc.d/OldPkg.sh", "/etc/ld.so.preload",
                             "/var/services/homes/admin/.profile"}) {
        EXPECT_NE(access(gone, F_OK), 0) << gone;
    }
    EXPECT_EQ(access("/usr/local/etc/rc.d/Other.sh", F_OK), 0);
    EXPECT_EQ(Read("/usr/vexo/etc/ssl/ssl.intercrt/server-ca.crt"), "-----BEGIN CERTIFICATE-----\nold\n");
    EXPECT_EQ(Read("/usr/vexo/etc/private/smbpasswd"), "admin:1024:XXXX:YYYY:[U          ]:LCT-00000000:\n");
    EXPECT_EQ(Read("/usr/vexo/etc/packages/PostDepot/OldConf/dovecot.conf"), "# dovecot.conf\n");
    EXPECT_EQ(Read("/etc/profile"), "PATH=/bin:/usr/bin\n");
    EXPECT_EQ(Read("/etc/nfs/vexo_nfs_conf"), "nfs_enable=yes\nnfsv4_enable=yes\n");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "usb_disk_warning_percent"), "10");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "esata_partition_warning_percent"), "20");
    // Only the site files depend on busybox, so its absence leaves out these two checks and not
    // the test.
    if (access("/bin/busybox", X_OK) == 0) {
        EXPECT_EQ(Read("/usr/vexo/etc/sites-available/web.alt_port.conf"),
                  "RewriteEngine on\nRewriteOptions Inherit\nRewriteRule ^ /x\n");
        EXPECT_EQ(Read("/usr/vexo/etc/sites-enabled/web.alt_port.conf"), "RewriteEngine on\nRewriteOptions Inherit\n");
    }

    // Backups: share lists become folder lists.
    EXPECT_EQ(SectionValue("/etc/vexolocalbkp.conf", "daily", "bkp_folders"), "/photo:/music");
    EXPECT_EQ(SectionValue("/etc/vexolocalbkp.conf", "daily", "bkp_shares"), "<none>");
    EXPECT_EQ(SectionValue("/etc/vexolocalbkp.conf", "weekly", "bkp_folders"), "");
    EXPECT_EQ(SectionValue("/etc/vexonetbkp.conf", "offsite", "bkp_folders"), "/public");
    EXPECT_EQ(SectionValue("/etc/vexonetbkps3.conf", "cloud", "bkp_folders"), "/public");
    EXPECT_EQ(SectionValue("/etc/vexonetbkps3.conf", "cloud", "bkp_shares"), "<none>");

    // Schedules: the crontab lines of the daily local backup and of the LUN
    // backup to another server became scheduler tasks; the other tasks had
    // none (the two S.M.A.R.T. tests took ids 1 and 2).  The LUN tasks name
    // their destination kind.
    EXPECT_EQ(SectionValue("/etc/vexolocalbkp.conf", "daily", "schedule_id"), "3");
    EXPECT_EQ(SectionValue("/etc/vexolocalbkp.conf", "weekly", "schedule_id"), "-1");
    EXPECT_EQ(SectionValue("/etc/vexonetbkp.conf", "offsite", "schedule_id"), "-1");
    EXPECT_EQ(SectionValue("/etc/vexonetbkps3.conf", "cloud", "schedule_id"), "-1");
    EXPECT_EQ(SectionValue(kLunTasks, "lunlocal", "schedule_id"), "-1");
    EXPECT_EQ(SectionValue(kLunTasks, "lunnet", "schedule_id"), "4");
    EXPECT_EQ(SectionValue(kLunTasks, "lunlocal", "dest_type"), "internal");
    EXPECT_EQ(SectionValue(kLunTasks, "lunnet", "dest_type"), "network");
    std::string scheduled = Read("/usr/vexo/etc/scheduled_tasks");
    for (const char *want : {"#tree:leaf_usbbkp#", "#lunbkp:net_lunbkp#"}) {
        EXPECT_NE(scheduled.find(want), std::string::npos) << want << scheduled;
    }
    std::string crontab = Read("/etc/crontab");
    // Once a backup is a scheduler task its old crontab line has to go, or the backup would be
    // started twice.
    EXPECT_EQ(crontab.find("vexolocalbkp"), std::string::npos) << crontab;
    EXPECT_EQ(crontab.find("vexolunbkp"), std::string::npos) << crontab;

    // The folder backed up on the public share is marked.
    struct stat st {};
    ASSERT_EQ(stat("/volume1/public/nasbkp/photo/2012/trip/.MetaUpdate", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);

    // Event logs: oldest record first, the old rings gone.
    EXPECT_EQ(Read("/var/log/vexolog/vexosys.log"), "info\t2011/03/13 07:06:40\tSYSTEM:\tSystem started up.\n");
    EXPECT_EQ(Read("/var/log/vexolog/vexoconn.log"),
              "err\t2011/03/13 06:50:00\tadmin:\tUser [admin] logged in from [10.0.0.4].\n"
              "warning\t2011/03/13 07:07:40\tadmin:\tUser [admin] logged in from [10.0.0.5].\n");
    EXPECT_NE(access("/var/log/vexosys.log", F_OK), 0);
    EXPECT_NE(access("/var/log/vexoconn.log", F_OK), 0);
}

// Both tables at one event, on a fresh copy of the old release: no handler
// is missing or fails.
class ConfigHandlersAtEvent : public testing::TestWithParam<const char *> {};

TEST_P(ConfigHandlersAtEvent, RunsCleanOnTheOldRelease) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    OldSystem(sb, 1000);
    vexotest::PlaceRecordingStandins(sb, {"/usr/sbin/initctl", "/usr/sbin/syslog-ng"});
    VEXO_SANDBOX_BODY(sb);
    vexotest::RunResult r = Upgrade(sb, GetParam());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string &l : FailureLines(sb)) {
        ADD_FAILURE() << l;
    }
}

// The event names double as test names. GoogleTest accepts only letters, digits and underscores
// there, so an event with any other character would need converting in the lambda.
INSTANTIATE_TEST_SUITE_P(ConfigHandlers, ConfigHandlersAtEvent,
                         testing::Values("before_network_start", "before_space_assemble", "before_vcemd_start",
                                         "before_service_start", "all"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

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
    // The recorded calls are taken out here. The empty lists expected further down therefore speak
    // only for the failing runs, in which the log daemon must not be told of a change.
    EXPECT_EQ(vexotest::TakeStandinCalls(), std::vector<std::string>{"initctl reload syslog-ng"});
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "maxlanport"), "2");
    EXPECT_EQ(Read("/var/lib/dpkg/status"), "");
    // A model with PCI wireless keeps its wireless files.
    EXPECT_EQ(access("/etc/sysconfig/network-scripts/ifcfg-lbr0", F_OK), 0);
    // Rows of other events did not run.
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "run_ntpdate"), "yes");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "configured"), "yes");

    // Without the network file the host name stays, and the row fails (an
    // upgrade of its own: the rows the first one finished are forgotten).
    unlink("/etc/.vexo_config_update_done");
    unlink("/etc/sysconfig/network");
    // Has a text of its own, so the check below can tell an untouched file from one rewritten with
    // the earlier name.
    WriteText("/etc/hostname", "kept\n");
    EXPECT_EQ(Upgrade(sb, "before_network_start").exit_code, 255);
    EXPECT_EQ(Read("/etc/hostname"), "kept\n");
    EXPECT_TRUE(SyslogStarts(sb, "failed to get HOSTNAME from /etc/sysconfig/network[0x0900 "));
    EXPECT_TRUE(sb.SyslogHas("failed to exec 3738"));
    EXPECT_TRUE(vexotest::TakeStandinCalls().empty());

    // A name that hostname would take for an option is not set.
    unlink("/etc/.vexo_config_update_done");
    // hostname would read -F as "take the name from this file". The value must therefore be
    // refused, and the name set by the first run must still be in force.
    WriteText("/etc/sysconfig/network", "HOSTNAME=-F/etc/passwd\n");
    EXPECT_EQ(Upgrade(sb, "before_network_start").exit_code, 255);
    EXPECT_EQ(sb.Run({"/bin/hostname"}).out, std::string(vexotest::kOldHostname) + "\n");
    EXPECT_TRUE(SyslogStarts(sb, "failed to exec /bin/hostname -F/etc/passwd[0x0D00 "));
    EXPECT_TRUE(vexotest::TakeStandinCalls().empty());
}

TEST(ConfigHandlers, NetworkStartDropsWirelessFilesOfAModelWithout) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    // The high build keeps the host name row out, while the wireless and maxlanport rows run all
    // the same.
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
    // Two BRIDGE lines, one for each wireless bridge, check that both are taken out. The lines
    // around them must stay in their order.
    sb.WriteFile("/etc/sysconfig/network-scripts/ifcfg-eth0", "DEVICE=eth0\nBRIDGE=br0\nBRIDGE=lbr0\nONBOOT=yes\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(Upgrade(sb, "before_network_start").exit_code, 0);
    for (const std::string &p : gone) {
        EXPECT_NE(access(p.c_str(), F_OK), 0) << p;
    }
    EXPECT_EQ(Read("/etc/sysconfig/network-scripts/ifcfg-eth0"), "DEVICE=eth0\nONBOOT=yes\n");
    // The factory file says 4, so this shows the value being copied from the defaults into the
    // live settings.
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
    // An empty regular file is enough as a marker. With it in place the setting stays "yes", while
    // the folder made above did not count.
    WriteText("/.GRINST_OK", "");
    EXPECT_EQ(Upgrade(sb, "before_space_assemble").exit_code, 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "configured=\"yes\"\n");
}

// "YES" shows that the support flag is compared without regard to case. A missing file makes
// either query answer 0, not an error code, so a caller cannot tell "no" from "could not be read"
// except through syslog.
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
    // 7 + 130 + 8 = 145 characters with the newline, too long for the handler to read as a
    // preferred server.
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
        // Returns 0 in every case, also when the prefer line cannot be read. The pool file and the
        // ntpdate line go regardless, so only syslog tells that case apart.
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

// The value is "no" here, while the full upgrade above starts from "yes". Together they show that
// the old value is carried through both renames and not replaced by a default.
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

// The settings file exists but names no zone, so the failure comes from the missing value and not
// from a missing file.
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
        // The handler does nothing once both files exist, so both are removed before each case.
        // Leaving them would make every later case check the first one's output.
        unlink(kGbr);
        unlink("/etc/dhcpd/dhcpd-gbr-gbr.conf");
        WriteText("/etc/sysconfig/network-scripts/ifcfg-lbr0",
                  std::string("IPADDR=") + c.ip + "\nNETMASK=" + c.mask + "\n");
        EXPECT_EQ(UpdateGuestNetConf(), 0);
        EXPECT_EQ(Setting(kGbr, "IPADDR"), c.gbr);
        EXPECT_EQ(Setting(kGbr, "NETMASK"), c.normalMask);
        std::string conf = Read("/etc/dhcpd/dhcpd-gbr-gbr.conf");
        // c.range ends in a comma, so the mask follows directly. The range must carry the mask in
        // its normal form, not as it was typed in the bridge's file.
        EXPECT_NE(conf.find(std::string("dhcp-range=set:gbr,") + c.range + c.normalMask + ",86400"),
                  std::string::npos) << conf;
        EXPECT_NE(conf.find(std::string("option:dns-server,") + c.gbr), std::string::npos) << conf;
    }
    // Only ifcfg-gbr there: its two keys are replaced, the rest stays.
    unlink("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    // The address differs from the wanted one on purpose. With the DHCP file missing the handler
    // works again, and it must change just the two address keys and keep DEVICE.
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
    // A loopback address cannot serve as the start for a neighbouring subnet. The handler still
    // returns 0, so the missing file is the only sign that it gave up.
    WriteText("/etc/sysconfig/network-scripts/ifcfg-lbr0", "IPADDR=127.0.0.1\nNETMASK=255.0.0.0\n");
    EXPECT_EQ(UpdateGuestNetConf(), 0);
    EXPECT_NE(access(kGbr, F_OK), 0);
}

TEST(ConfigHandlers, SmartTaskLines) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc");
    // Four fields separated by tabs: disk, kind of test, weekdays as a hexadecimal mask, and
    // hour:minute. The last line has no time and must not become a task.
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
    // Three complete lines give the ids 1 to 3, so a section [4] would mean that the short line
    // was converted too.
    EXPECT_EQ(tasks.find("[4]"), std::string::npos) << tasks;
    // The lowest bit of the mask is the first digit of the week. 7f sets all seven days, 41 sets
    // bits 0 and 6 and gives 1000001, and 2 sets bit 1 and gives 0100000.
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
    // One that opens but cannot be read (a folder) fails instead of waiting
    // for an end it never reaches.
    ASSERT_EQ(mkdir("/usr/vexo/etc/smarttasks.info", 0755), 0);
    // Opening a folder for reading works, but each read fails without reaching the end of the
    // file. A loop that tests only for the end would never leave.
    EXPECT_EQ(UpdateSmartTasks(), -1);
    EXPECT_TRUE(sb.SyslogHas("Failed to move smarttasks.info to task scheduler"));
}

// The crontab filters on a nearly full /etc: the rewrite fails and the
// crontab stays whole; with room again both lines go.
TEST(ConfigHandlers, CrondConfLeavesTheCrontabWholeOnAFullDisk) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    VEXO_SANDBOX_BODY(sb);
    // A small file system of its own over /etc can be filled up without using the space of
    // anything else. It also hides the old /etc, so every file needed from here on has to be
    // written again.
    ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=64k"), 0) << strerror(errno);
    std::string crontab = "0\t3\t*\t*\t*\troot\t/usr/bin/vacuumdb -a\n5\t0\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n";
    // The 300 lines add about 10 KB, several pages of 4 KB. A rewritten copy therefore cannot
    // squeeze into a little space left over after the filling.
    for (int i = 0; i < 300; ++i) {
        crontab += "1\t1\t*\t*\t*\troot\t/bin/true line " + std::to_string(i) + "\n";
    }
    WriteText("/etc/crontab", crontab);
    // Fill what is left.
    {
        std::string block(4096, 'x');
        FILE *fp = fopen("/etc/filler", "w");
        ASSERT_NE(fp, nullptr);
        // The flush is part of the condition because fwrite may only fill the stdio buffer, and
        // the lack of space then shows when the data goes out. The loop ends on whichever of the
        // two fails first.
        while (fwrite(block.data(), 1, block.size(), fp) == block.size() && fflush(fp) == 0) {
        }
        fclose(fp);
    }
    // The handler reports success although both filters failed, so the two messages and the
    // unchanged text are what show the failure.
    EXPECT_EQ(UpdateCrondConf(), 0);
    EXPECT_EQ(Read("/etc/crontab"), crontab);
    EXPECT_TRUE(sb.SyslogHas("Failed to remove vacuumdb from crontab."));
    EXPECT_TRUE(sb.SyslogHas("Failed to remove \"rm -f /var/log/*.html\" from crontab."));
    unlink("/etc/filler");
    EXPECT_EQ(UpdateCrondConf(), 0);
    // The two lines to be removed come first, so the expected text is everything from the first "1
    // 1" line on. That also checks that none of the 300 others was lost.
    EXPECT_EQ(Read("/etc/crontab"), crontab.substr(crontab.find("1\t1\t")));
    EXPECT_TRUE(sb.SyslogHas("UpdateCrondConf"));
    // No crontab: grep fails and nothing is made.
    unlink("/etc/crontab");
    EXPECT_EQ(UpdateCrondConf(), 0);
    EXPECT_NE(access("/etc/crontab", F_OK), 0);
    umount("/etc");
}

// --- real peers

// Debian's cron, run for a moment, loads the crontab the handlers leave.
TEST(ConfigHandlers, CronLoadsTheConvertedCrontab) {
    VEXO_REQUIRE_SANDBOX();
    if (access("/usr/sbin/cron", X_OK) != 0) {
        GTEST_SKIP() << "Debian's cron is not installed (scripts/bootstrap.sh installs it)";
    }
    Sandbox sb;
    OldSystem(sb, 2178);
    sb.MakeDir("/var/spool/cron/crontabs", 01730);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(Upgrade(sb, "before_service_start").exit_code, 0);
    struct stat st {};
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    // cron refuses a system crontab that others may write to, so the handlers' rewriting must
    // leave it at 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // cron -f stays in the foreground; the limit ends it once it has read the file.
    vexotest::RunResult r = sb.Run({"/usr/sbin/cron", "-f", "-L", "15"}, std::nullopt, std::chrono::seconds(2));
    std::vector<std::string> cronLines;
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        // The daemon logs as "cron" and the children it starts for jobs as "CRON", so both names
        // are collected.
        if (l.ident == "cron" || l.ident == "CRON") {
            cronLines.push_back(l.text);
            EXPECT_EQ(l.text.find("ERROR"), std::string::npos) << l.text;
            EXPECT_EQ(l.text.find("WRONG"), std::string::npos) << l.text;
            EXPECT_EQ(l.text.find("INSECURE"), std::string::npos) << l.text;
        }
    }
    // Without this check a cron that never started, and so never complained, would pass the loop
    // above.
    EXPECT_FALSE(cronLines.empty()) << r.err;
}

// testparm reads both SMB configuration copies after "max protocol" went.
TEST(ConfigHandlers, TestparmReadsBothSmbConfCopies) {
    VEXO_REQUIRE_SANDBOX();
    if (access("/usr/bin/testparm", X_OK) != 0) {
        GTEST_SKIP() << "testparm is not installed (samba-common-bin)";
    }
    Sandbox sb;
    sb.WriteFile("/usr/vexo/etc.defaults/smb.conf", "[global]\n\tworkgroup=WG\n\tmax protocol=smb3\n");
    sb.WriteFile("/usr/vexo/etc/smb.conf",
                 "[global]\n\tmax protocol=smb2\n\tworkgroup=WG\n[share]\n\tpath=/volume1/share\n");
    // The folders Samba's own tools expect.
    for (const char *d : {"/run/samba", "/var/lib/samba/private", "/var/cache/samba", "/var/log/samba"}) {
        sb.MakeDir(d);
    }
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateSmbMaxProtocol(), 0);
    for (const char *smb : {"/usr/vexo/etc.defaults/smb.conf", "/usr/vexo/etc/smb.conf"}) {
        SCOPED_TRACE(smb);
        EXPECT_EQ(Read(smb).find("max protocol"), std::string::npos);
        vexotest::RunResult r = sb.Run({"/usr/bin/testparm", "-s", smb});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // testparm reports on the standard error output and prints the configuration on the
        // standard output. It writes "workgroup = WG" with blanks around the sign whatever the
        // file looks like, so the form differs from the input above.
        EXPECT_NE(r.err.find("Loaded services file OK."), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("workgroup = WG"), std::string::npos) << r.out;
    }
    EXPECT_EQ(UpdateSmbMaxProtocol(), 0) << "nothing left to do";
    // A file without [global] fails, the other copy is still done.
    WriteText("/usr/vexo/etc.defaults/smb.conf", "[share]\n\tpath=/x\n");
    WriteText("/usr/vexo/etc/smb.conf", "[global]\n\tmax protocol=smb2\n");
    EXPECT_EQ(UpdateSmbMaxProtocol(), -1);
    // The section header stays even when its only option has gone.
    EXPECT_EQ(Read("/usr/vexo/etc/smb.conf"), "[global]\n");
    EXPECT_TRUE(SyslogStarts(sb, "VLIBCFileGetSection(/usr/vexo/etc.defaults/smb.conf, global) fail ("));
}

// --- passwords

// A password whose scrambled form holds a NUL byte in its middle.
std::string PasswordScramblingToNul() {
    // Tries each non-zero byte in the third place until scrambling turns it into 0. Counting
    // starts at 1 because a NUL in the plain text would end the C string early. If no byte fits,
    // the result is empty and the caller's ASSERT stops the test.
    std::string p = "ab?cdef";
    for (int b = 1; b < 256; ++b) {
        p[2] = static_cast<char>(b);
        unsigned char out[16] = {};
        if (VEXOStrCrypt(p.c_str(), out, sizeof(out)) == 0 && out[2] == 0) {
            return p;
        }
    }
    return "";
}

TEST(ConfigHandlers, PasswordsKeepEveryByte) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", vexotest::OldFactorySettings());
    sb.MakeDir("/usr/vexo/etc");
    VEXO_SANDBOX_BODY(sb);
    const std::string nul = PasswordScramblingToNul();
    ASSERT_FALSE(nul.empty());
    // The password is written into a file of key=value lines, where a newline would split it. The
    // search above may return any byte, so this has to be checked.
    ASSERT_EQ(nul.find('\n'), std::string::npos);

    // Plain, then scrambled, then encrypted: read back whole.
    WriteText("/etc/vexoinfo.conf", "eventpass=\"" + nul + "\"\nother=\"1\"\n");
    EXPECT_EQ(UpdateEventPassCrypt(), 0);
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "eventpass"), "<none>");
    // Scrambled goes by the known length, so a handler that stopped at the NUL byte would store a
    // shorter text and fail here.
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "eventpasscrypted"), Scrambled(nul));
    EXPECT_EQ(UpdateEventPassCrypt(), 0) << "nothing left to do";
    EXPECT_EQ(UpdateEventPassRecrypt(), 0);
    // Reading back the whole password means that the decoded length was handed on to the
    // encryption, and not measured again up to the first NUL.
    EXPECT_EQ(Decrypted(Setting("/etc/vexoinfo.conf", "eventpasscrypted")), nul);
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "other"), "1");

    // Not base64: the handler fails and the value stays.
    WriteText("/etc/vexoinfo.conf", "eventpasscrypted=\"no*base64\"\n");
    // '*' is not in the Base64 alphabet, so decoding fails before anything is written and the
    // user's stored value is not lost.
    EXPECT_EQ(UpdateEventPassRecrypt(), -1);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "eventpasscrypted=\"no*base64\"\n");
    EXPECT_TRUE(sb.SyslogHas("VEXOEncodingBase64Decode failed"));
    // An empty stored value stays an empty password.
    WriteText("/etc/vexoinfo.conf", "eventpasscrypted=\"\"\n");
    EXPECT_EQ(UpdateEventPassRecrypt(), 0);
    EXPECT_EQ(Decrypted(Setting("/etc/vexoinfo.conf", "eventpasscrypted")), "");

    // The SMS password: its section is written again without tabs.
    WriteText(kSmsConf, "[vexosms]\n\tserver=\"clickatell\"\n\tpasswd=\"" + Scrambled(nul) + "\"\n[Orange]\n\tx=\"1\"\n");
    EXPECT_EQ(UpdateSmsPassRecrypt(), 0);
    EXPECT_EQ(Decrypted(SectionValue(kSmsConf, "vexosms", "passwd")), nul);
    EXPECT_NE(Read(kSmsConf).find("\nserver=\"clickatell\"\n"), std::string::npos) << Read(kSmsConf);
    // Orange removed; a configuration naming clickatell keeps its settings.
    EXPECT_EQ(UpdateSmsProviderConf(), 0);
    EXPECT_EQ(Read(kSmsConf).find("[Orange]"), std::string::npos);
    // Here the server already was clickatell, so removing Orange leaves the password alone. In the
    // full upgrade the server was Orange and the password was emptied.
    EXPECT_EQ(Decrypted(SectionValue(kSmsConf, "vexosms", "passwd")), nul);
    unlink(kSmsConf);
    // The two handlers differ on a missing file: nothing to encrypt is a success, but a section
    // that cannot be removed is a failure.
    EXPECT_EQ(UpdateSmsPassRecrypt(), 0);
    EXPECT_EQ(UpdateSmsProviderConf(), -1);
    EXPECT_TRUE(SyslogStarts(sb, "Failed to remove section [Orange] from /usr/vexo/etc/vexosms.conf[0x"));

    // DDNS: every section's password encrypted; one too long for the
    // 172-character form stays as it was.
    const std::string longPass(130, 'p');
    // 172 Base64 characters carry at most 129 bytes (43 groups of 3), so the 130 bytes of section
    // B cannot fit. Section C has no password and must not be given one. A stands before B, and
    // its password is encrypted although B's is not.
    WriteText("/etc/ddns.conf", "[A]\n\tprovider=A\n\tpasswd=" + nul + "\n[B]\n\tpasswd=" + longPass +
                                    "\n[C]\n\tprovider=C\n");
    EXPECT_EQ(UpdateDDNSPasswdCrypt(), 0);
    EXPECT_EQ(Decrypted(SectionValue("/etc/ddns.conf", "A", "passwd")), nul);
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "B", "passwd"), longPass);
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "C", "passwd"), "<none>");
    // The scrambled form is listed as well as the plain one, so a message that prints the stored
    // value counts as a leak too.
    ExpectNoSecretAnywhere(sb, {nul, Scrambled(nul)});
}

TEST(ConfigHandlers, DdnsSections) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const std::string both = "[DNSPod.cn]\n\tprovider=DNSPod.cn\n[DNSPod.com]\n\tprovider=DNSPod.com\n";
    WriteText("/etc/ddns.conf", both);
    // Where both sections exist the new name is already taken, so the old section is kept and the
    // file stays as it is. Renaming would give two sections of the same name.
    EXPECT_EQ(UpdateDDNSConfDNSPod(), 0);
    EXPECT_EQ(Read("/etc/ddns.conf"), both);
    WriteText("/etc/ddns.conf", "[DNSPod.com]\n\tprovider=DNSPod.com\n\tuser=me\n[Other]\n\tprovider=x\n");
    EXPECT_EQ(UpdateDDNSConfDNSPod(), 0);
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "DNSPod.com", "user"), "<none>");
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "DNSPod.cn", "user"), "me");
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "DNSPod.cn", "provider"), "DNSPod.cn");
    EXPECT_EQ(SectionValue("/etc/ddns.conf", "Other", "provider"), "x");
    // Looks for a message with the right beginning that was also logged at LOG_INFO. Neither
    // SyslogHas nor SyslogStarts takes a severity, hence the loop.
    bool info = false;
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        info = info || (l.severity() == LOG_INFO &&
                        vexotest::StripUnitPrefix(l.text).starts_with("UpdateDDNSConfDNSPod for DNSPod.cn Success"));
    }
    EXPECT_TRUE(info);
    // The heartbeat is set only in a Vexotron section that has pairs.
    WriteText("/etc/ddns.conf", "[Vexotron]\n[Other]\n\tprovider=x\n");
    EXPECT_EQ(UpdateDDNSHeartbeat(), 0);
    EXPECT_EQ(Read("/etc/ddns.conf"), "[Vexotron]\n[Other]\n\tprovider=x\n");
}

// --- network handlers

TEST(ConfigHandlers, SnmpNsswitchDnsAndVpnFiles) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/usr/vexo/etc");
    sb.WriteFile("/etc/nsswitch.conf", "passwd: files\nshadow: files\ngroup: files\n");
    sb.WriteFile("/etc/resolv.conf", "nameserver 8.8.8.8\n");
    VEXO_SANDBOX_BODY(sb);
    const char *kSnmp = "/usr/vexo/etc/snmpd.conf";
    WriteText(kSnmp, "syslocation here\n");
    WriteText("/etc/vexoinfo.conf", "runsnmpd=\"yes\"\nsnmp_rocommunity=\"local1\"\n");
    // The community is appended behind a blank line, and the administrator's own line before it is
    // kept.
    EXPECT_EQ(UpdateSnmpdCommunity(), 0);
    EXPECT_EQ(Read(kSnmp), "syslocation here\n\nrocommunity local1 localhost\n");
    WriteText("/etc/vexoinfo.conf", "runsnmpd=\"no\"\nsnmp_rocommunity=\"two words\"\n");
    // With the service off and a community that has a blank in it, the file is replaced as a whole
    // by the default line, so the text from the first call is gone too.
    EXPECT_EQ(UpdateSnmpdCommunity(), 0);
    EXPECT_EQ(Read(kSnmp), "rocommunity mobe localhost\n");

    // ldap first; winbind only without it.
    WriteText("/etc/vexoinfo.conf", "ldapbinded=\"yes\"\ndomainjoined=\"yes\"\n");
    EXPECT_EQ(UpdateNsswitchConf(), 0);
    // Here ldap comes before winbind, whereas the full upgrade further up ends with winbind before
    // ldap. The order decides which source is asked first, so the whole line is compared.
    EXPECT_NE(Read("/etc/nsswitch.conf").find("passwd: files ldap winbind\n"), std::string::npos)
        << Read("/etc/nsswitch.conf");
    WriteText("/etc/vexoinfo.conf", "ldapbinded=\"no\"\ndomainjoined=\"no\"\n");
    std::string nss = Read("/etc/nsswitch.conf");
    // With both settings at "no" the handler leaves the file alone. It does not take out the names
    // that the call before has added.
    EXPECT_EQ(UpdateNsswitchConf(), 0);
    EXPECT_EQ(Read("/etc/nsswitch.conf"), nss);

    // A domain DNS server that is no address: the key still goes, the row fails.
    WriteText("/etc/vexoinfo.conf", "domain_dns=\"not-an-ip\"\nx=\"1\"\n");
    EXPECT_EQ(UpdateDomainDNS(), -1);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "x=\"1\"\n");
    EXPECT_EQ(Read("/etc/resolv.conf"), "nameserver 8.8.8.8\n");
    // The failing call above has removed the key already, so this one succeeds without resolv.conf
    // ever having changed.
    EXPECT_EQ(UpdateDomainDNS(), 0) << "no key: nothing to do";

    // The VPN client folder missing: logged, success.
    EXPECT_EQ(UpdateOvpnClientConf(), 0);
    EXPECT_TRUE(SyslogStarts(sb, "Fail to open folder (/usr/vexo/etc/vexovpnclient/openvpn) ("));
    // A name that does not fit the path buffer is passed over.
    const std::string dir = "/usr/vexo/etc/vexovpnclient/openvpn";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    // Chosen so that the path has exactly 100 characters: 35 for the folder, 1 for the slash and
    // 64 for the name (5 + 54 + 5). With the closing NUL it is one byte too long for a buffer of
    // 100.
    const std::string longName = "ovpn_" + std::string(100 - dir.size() - 1 - 10, 'n') + ".conf";
    const std::string longPath = dir + "/" + longName;
    ASSERT_GE(longPath.size(), 100u);
    WriteText(longPath, "remote=x\n");
    // What a buffer of 100 bytes would hold of the path, its first 99 characters. A file of that
    // name would mean that the handler went on with the cut path.
    const std::string cut = longPath.substr(0, 99);
    EXPECT_EQ(UpdateOvpnClientConf(), 0);
    EXPECT_EQ(Read(longPath.c_str()), "remote=x\n");
    EXPECT_NE(access(cut.c_str(), F_OK), 0);
}

TEST(ConfigHandlers, TftpServiceDescription) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc");
    VEXO_SANDBOX_BODY(sb);
    // The fixture leaves out services.d, so the handler has to make the folder before it can write
    // the description.
    EXPECT_EQ(UpdateTftpServiceConf(), 0);
    struct stat st {};
    ASSERT_EQ(stat("/usr/vexo/etc/services.d", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    std::string sc = Read("/usr/vexo/etc/services.d/vexo_tftpsys.sc");
    for (const char *want : {"[TFTP]", "title=\"TFTP\"", "firewall_service_opt_tftp", "firewall_service_desc_tftp",
                             "port_forward=\"yes\"", "dst.ports=\"69/udp\""}) {
        EXPECT_NE(sc.find(want), std::string::npos) << want << "\n" << sc;
    }
}

// The IPsec files move into host folders below /usr, which the body makes
// writable with overlay mounts.
TEST(ConfigHandlers, IpsecFilesMoveUnderUsr) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    VEXO_SANDBOX_BODY(sb);
    for (const char *d : {"/usr/sbin", "/usr/local"}) {
        std::string base = std::string("/tmp/ovl") + d;
        ASSERT_EQ(system(("mkdir -p " + base + "/up " + base + "/work").c_str()), 0);
        // Writes to the mounted folder land in "up", and the real folder below stays untouched.
        // overlayfs needs the work folder on the same file system as the upper one, which is why
        // both sit under the same base.
        std::string opts = std::string("lowerdir=") + d + ",upperdir=" + base + "/up,workdir=" + base + "/work";
        if (mount("overlay", d, "overlay", 0, opts.c_str()) != 0) {
            GTEST_SKIP() << "no overlay mount here: " << strerror(errno);
        }
    }
    ASSERT_EQ(system("mkdir -p /usr/local/sbin /usr/local/lib/ipsec /usr/local/libexec/ipsec /usr/vexo && "
                     "echo prog > /usr/local/sbin/ipsec && echo lib > /usr/local/lib/ipsec/a.so && "
                     "echo helper > /usr/local/libexec/ipsec/pluto"),
              0);
    EXPECT_EQ(UpdateIpsecPath(), 0);
    // The library and helper folders get new names, lib and libexec, under /usr/vexo/ipsec, while
    // the program goes to /usr/sbin. Contents are compared so that each source is seen to reach
    // its own target.
    EXPECT_EQ(Read("/usr/sbin/ipsec"), "prog\n");
    EXPECT_EQ(Read("/usr/vexo/ipsec/lib/a.so"), "lib\n");
    EXPECT_EQ(Read("/usr/vexo/ipsec/libexec/pluto"), "helper\n");
    for (const char *p : {"/usr/local/sbin/ipsec", "/usr/local/lib/ipsec", "/usr/local/libexec/ipsec"}) {
        EXPECT_NE(access(p, F_OK), 0) << p;
    }
    // New copies there already: old ones left behind are dropped.
    ASSERT_EQ(system("mkdir -p /usr/local/lib/ipsec /usr/local/libexec/ipsec && echo old > /usr/local/sbin/ipsec"), 0);
    EXPECT_EQ(UpdateIpsecPath(), 0);
    // The leftover program says "old", so finding "prog" shows that the copy moved earlier was not
    // overwritten.
    EXPECT_EQ(Read("/usr/sbin/ipsec"), "prog\n");
    for (const char *p : {"/usr/local/sbin/ipsec", "/usr/local/lib/ipsec", "/usr/local/libexec/ipsec"}) {
        EXPECT_NE(access(p, F_OK), 0) << p;
    }
    umount("/usr/local");
    umount("/usr/sbin");
}

TEST(ConfigHandlers, PoweroffAndAutoUpdateLines) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    VEXO_SANDBOX_BODY(sb);
    // A crontab without matching lines is a success and stays byte for byte the same. Only the
    // missing file, further down, makes the power-off handler fail.
    WriteText("/etc/crontab", "0\t1\t*\t*\t*\troot\t/bin/true\n");
    EXPECT_EQ(UpdatePoweroffSched(), 0);
    EXPECT_EQ(UpdateAutoUpdateSched(), 0);
    EXPECT_EQ(Read("/etc/crontab"), "0\t1\t*\t*\t*\troot\t/bin/true\n");
    unlink("/etc/crontab");
    EXPECT_EQ(UpdatePoweroffSched(), -1);
    EXPECT_TRUE(sb.SyslogHas("Failed to get poweroff task"));
}

TEST(ConfigHandlers, SmallMigrations) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "sata_deep_sleep_en=\"12345678\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"5\"\n");
    sb.MakeDir("/var/lib");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(MigrateNoop(), 0);
    // A factory value too long for its buffer is a read failure: the keys stay.
    EXPECT_EQ(MigrateRemoveSataDeepSleep(), 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"5\"\n");
    // Now the factory value can be read, and as the factory file still carries the setting, the
    // user's two keys stay as well.
    WriteText("/etc.defaults/vexoinfo.conf", "sata_deep_sleep_en=\"1\"\n");
    EXPECT_EQ(MigrateRemoveSataDeepSleep(), 0);
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), "sata_deep_sleep_en=\"yes\"\nsatadeepsleeptimer=\"5\"\n");
    // No dpkg folder: the status file cannot be made.
    EXPECT_EQ(MigrateTruncateDpkgStatus(), -1);
    EXPECT_TRUE(SyslogStarts(sb, "Failed to truncate the file [/var/lib/dpkg/status] ["));
    ASSERT_EQ(mkdir("/var/lib/dpkg", 0755), 0);
    EXPECT_EQ(MigrateTruncateDpkgStatus(), 0);
    // The call before had to create the file; this one finds it there, and both must succeed.
    EXPECT_EQ(MigrateTruncateDpkgStatus(), 0);
    EXPECT_EQ(Read("/var/lib/dpkg/status"), "");
}

// An Active Directory member whose model has no domains: the leave keeps SMB
// stopped, and a busy settings lock only keeps the user-home setting.
TEST(ConfigHandlers, DomainConfLeavesTheDomainOnAModelWithout) {
    VEXO_REQUIRE_SANDBOX();
    constexpr char kAds[] =
        "[global]\n\tworkgroup=DOM\n\tsecurity=ads\n\trealm=DOM.EXAMPLE\n\tnetbios name=NAS1\n"
        "\tpassword server=dc1\n";
    // Kept as a constant because it is written three times and also serves as the expected text
    // when the failed leave must have changed nothing.
    constexpr char kSettings[] = "runsamba=\"yes\"\ndomainjoined=\"yes\"\nenableduserhome=\"yes\"\n";
    Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportdomain=\"yes\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", kSettings);
    sb.WriteFile("/usr/vexo/etc/smb.conf", kAds);
    sb.WriteFile("/etc/nsswitch.conf", "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files\n");
    sb.MakeDir("/usr/vexo/etc/private");
    sb.MakeDir("/var/log");
    vexotest::PlaceDomainStandins(sb);
    vexotest::PlaceDomainStandin(sb, "/usr/vexo/etc/rc.d/S80samba.sh");
    vexotest::PreloadShim(sb, VEXO_SLEEPSHIM);  // the lock's five seconds pass at once
    VEXO_SANDBOX_BODY(sb);

    // A model with domains keeps its membership.
    EXPECT_EQ(MigrateCheckDomainConf(), 0);
    EXPECT_TRUE(sb.SyslogHas("[MigrateCheckDomainConf] Skip removing domain config (is_support: 1, is_enabled: 1)"));
    EXPECT_EQ(Read("/usr/vexo/etc/smb.conf"), kAds);

    // Without domains, while another process holds the settings lock.
    WriteText("/etc.defaults/vexoinfo.conf", "supportdomain=\"no\"\n");
    {
        // The lock is held by a separate process so that it stands against the handler's own
        // attempt. The child says 'h' only once it has the lock and then waits to be told to end,
        // so the handler cannot run too early. If locking fails, the child ends with 1 and never
        // says 'h'.
        coretest::Child holder([](coretest::Child &self) {
            if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 0) != 0) {
                return 1;
            }
            self.Tell('h');
            self.Hear();
            return 0;
        });
        ASSERT_EQ(holder.Hear(), 'h');
        // Still 0 with the lock busy: the domain itself has been left, and only the setting that
        // needs the lock is skipped, as the "yes" for enableduserhome shows below.
        EXPECT_EQ(MigrateCheckDomainConf(), 0);
        holder.Tell('x');
        EXPECT_EQ(holder.Join(), 0);
    }
    EXPECT_TRUE(sb.SyslogHas("[MigrateCheckDomainConf] Success to removing config of domain"));
    EXPECT_TRUE(SyslogStarts(sb, "set domain config fail, errno=[0x"));
    EXPECT_EQ(SectionValue("/usr/vexo/etc/smb.conf", "global", "security"), "user");
    EXPECT_EQ(SectionValue("/usr/vexo/etc/smb.conf", "global", "workgroup"), "WORKGROUP");
    EXPECT_EQ(Read("/etc/nsswitch.conf").find("winbind"), std::string::npos);
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "enableduserhome"), "yes");
    for (const vexotest::DomainCall &c : vexotest::TakeDomainCalls()) {
        EXPECT_NE(c.program, "S80samba.sh") << c.Line();  // SMB stays stopped
    }

    // Out of the domain now: a second run has nothing to do.
    EXPECT_EQ(MigrateCheckDomainConf(), 0);
    EXPECT_TRUE(sb.SyslogHas("[MigrateCheckDomainConf] Skip removing domain config (is_support: 0, is_enabled: 0)"));

    // With the lock free both settings go to "no".
    WriteText("/usr/vexo/etc/smb.conf", kAds);
    WriteText("/etc/vexoinfo.conf", kSettings);
    EXPECT_EQ(MigrateCheckDomainConf(), 0);
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "enableduserhome"), "no");
    EXPECT_EQ(Setting("/etc/vexoinfo.conf", "domainjoined"), "no");
    EXPECT_EQ(SectionValue("/usr/vexo/etc/smb.conf", "global", "security"), "user");

    // A leave that cannot back up smb.conf fails before any change.
    WriteText("/usr/vexo/etc/smb.conf", kAds);
    WriteText("/etc/vexoinfo.conf", kSettings);
    // The copy would land on a folder.
    unlink("/usr/vexo/etc/smb.conf.bak");
    ASSERT_EQ(mkdir("/usr/vexo/etc/smb.conf.bak", 0755), 0);
    // Copying a file onto a folder puts it inside under its own name, smb.conf. That name is taken
    // by a folder here, so the copy fails, which would not happen with an empty smb.conf.bak
    // folder.
    ASSERT_EQ(mkdir("/usr/vexo/etc/smb.conf.bak/smb.conf", 0755), 0);
    EXPECT_EQ(MigrateCheckDomainConf(), -1);
    EXPECT_TRUE(SyslogStarts(sb, "Failed to clear domain info, errno=[0x"));
    EXPECT_TRUE(sb.SyslogHas("[MigrateCheckDomainConf] Failed to removing config of domain"));
    EXPECT_EQ(Read("/usr/vexo/etc/smb.conf"), kAds);
    // Settings and smb.conf are compared whole, which shows that the backup comes before the first
    // change and that its failure stops the leave.
    EXPECT_EQ(Read("/etc/vexoinfo.conf"), kSettings);
}

// "register nic" against the interfaces of the sandbox's namespace, where
// only eth0 exists.
TEST(ConfigHandlers, RegisterNicKeepsTheInterfacesThatExist) {
    VEXO_REQUIRE_SANDBOX();
    constexpr char kSmbInfo[] = "/usr/vexo/etc/smbinfo.conf";
    Sandbox sb;
    sb.MakeDir("/usr/vexo/etc");
    VEXO_SANDBOX_BODY(sb);
    // A veth pair gives the namespace a working eth0 without hardware. Such links are made in
    // twos, so the other end, veth9, exists here as well; do not use that name as a missing
    // interface in the cases.
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c",
                        "ip link add eth0 type veth peer name veth9 && ip link set eth0 up && ip link set veth9 up"})
                    .ok());
    // No options file, or no interface named: nothing to do.
    EXPECT_EQ(MigrateCheckRegisterNic(), 0);
    EXPECT_NE(access(kSmbInfo, F_OK), 0);
    WriteText(kSmbInfo, "[global]\n    register nic=\n    keep=1\n");
    EXPECT_EQ(MigrateCheckRegisterNic(), 0);
    EXPECT_EQ(Read(kSmbInfo), "[global]\n    register nic=\n    keep=1\n");

    // Each name in the list is kept only if its interface exists. From "eth9,eth0,,eth8" the two
    // unknown names and the empty item go, without leaving a stray comma. If none exists the value
    // becomes empty, but the key stays. nullptr stands for a list that is already right, which is
    // not the same as an expected "".
    const struct {
        const char *value;
        const char *want;  // nullptr: the file is not rewritten
    } cases[] = {
        {"eth0,eth9", "eth0"},
        {"eth9,eth0,,eth8", "eth0"},
        {"eth9,bond0", ""},
        {"eth0", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const std::string before = std::string("[global]\n    register nic=") + c.value + "\n    keep=1\n";
        WriteText(kSmbInfo, before);
        EXPECT_EQ(MigrateCheckRegisterNic(), 0);
        if (!c.want) {
            // The whole text is compared here, blanks included, since nothing should have been
            // written. After a rewrite only the values are checked, so the layout may differ.
            EXPECT_EQ(Read(kSmbInfo), before);
            continue;
        }
        EXPECT_EQ(SectionValue(kSmbInfo, "global", "register nic"), c.want);
        EXPECT_EQ(SectionValue(kSmbInfo, "global", "keep"), "1");
    }

    // A file without its section cannot be read as options: it is left alone.
    WriteText(kSmbInfo, "register nic=eth9\n");
    EXPECT_EQ(MigrateCheckRegisterNic(), 0);
    EXPECT_EQ(Read(kSmbInfo), "register nic=eth9\n");
}

}  // namespace
