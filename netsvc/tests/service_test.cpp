// Service control: the rows run in their order with their action words and
// result bits, the database group, the reload means (signals, killall,
// exportfs), the "service" plug-ins and the event widening, the lock; the
// DDNS daemon action and the reload of the file services.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/service_standins.h"
#include "vexo/file_service.h"
#include "vexo/service.h"
#include "vexo/wins.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

using coretest::Child;
using coretest::ReadText;
using coretest::WriteText;
using vexotest::SignalRecorder;
using vexotest::TakeStandinCalls;

namespace {

using Calls = std::vector<std::string>;

// The order here has no meaning, since ServiceFixture merely places the files; the order of
// running is checked by the tests. A script that a test expects in the record must be listed.
constexpr const char *kRcScripts[] = {
    "S81atalk.sh",      "S80samba.sh",      "S99ftpd.sh",         "S99sftpd.sh",       "S86vexokxs.sh",
    "S66vexoindexd.sh", "S82cameradepot.sh", "S23vexologd.sh",    "S20pgsql.sh",       "S21mysql.sh",
    "S84rsyncd.sh",     "S85vexonetbkpd.sh", "S95sshd.sh",        "S97apache-sys.sh",  "S97apache-user.sh",
    "S97apache-webdav.sh", "S55cupsd.sh",    "S56gcpd.sh",        "S04crond.sh",       "S77vexomkthumbd.sh",
    "S88vexomkflvd.sh", "S83nfsd.sh",        "S99avahi.sh",       "S13vexorelayd.sh",  "S78iscsitrg.sh",
    "S11nslcd.sh",      "S10slapd.sh",       "S02pppoerelay.sh",  "S09DDNS.sh",
};

// The appliance's rc scripts and tools as recording stand-ins, and settings
// with every optional service off.
void ServiceFixture(vexotest::Sandbox &sb) {
    // These two tools live outside the rc folder, so their paths are given whole. They appear in
    // the record under their base names, like the scripts.
    std::vector<std::string> programs = {"/usr/vexo/bin/vexosshdutils", "/usr/vexo/bin/backup_taskcancel_all"};
    for (const char *s : kRcScripts) {
        programs.push_back(std::string(VEXO_RC_DIR) + s);
    }
    vexotest::PlaceRecordingStandins(sb, programs);
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"no\"\n");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supportssh=\"yes\"\n");
    sb.WriteFile("/etc/exports", "");
    // exportfs keeps its table etab in this folder; the NFS reload test looks for that file to see
    // whether exportfs ran.
    sb.MakeDir("/var/lib/nfs");
    sb.MakeDir("/usr/vexo/etc");
}

// Replaces the whole file, so keys of an earlier call are gone; each call has to name everything
// that should be on.
void Settings(const std::string &text) { WriteText("/etc/vexoinfo.conf", text); }

// One script run as a stand-in records it.
std::string Rc(const char *script, const char *word) { return std::string(script) + " " + word; }

// The request and the result number the services differently: the log daemon is asked for with
// 0x80000 and reported as 0x200000. The rows show action 1 as stop, 2 as start, 3 as restart and 4
// as reload.
struct Case {
    const char *what;
    unsigned request;
    int action;
    std::map<std::string, std::string> statuses;  // stand-in name -> exit status
    Calls calls;
    int result;
};

void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vexotest::ClearStandinStatuses();
        for (const auto &[name, status] : c.statuses) {
            vexotest::SetStandinStatus(name, status);
        }
        TakeStandinCalls();
        EXPECT_EQ(c.result, VLIBNetService(c.request, c.action, nullptr));
        EXPECT_EQ(c.calls, TakeStandinCalls());
    }
    // Clears the statuses of the last row too, so that calls made after the table are not affected
    // by them.
    vexotest::ClearStandinStatuses();
}

// Mostly one service at a time, to pin down which scripts an action runs and when its result bit
// is set. A status of "kill" stands for a script that ends without an exit status.
TEST(NetService, RowsWordsAndResultBits) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    const std::map<std::string, std::string> none;
    // The services judge their scripts differently. "smb restart" has both scripts exit 7 and
    // still reports 0x4, while "afp restart start fails" runs both and reports 0, because the
    // start's exit 1 counts against it. In "cron restart" the stop's exit 5 still lets the start
    // follow, but a stop without a status ends the restart after one call.
    RunCases({
        // The domain driver's start of SMB: any status counts.
        {"smb start exit 1", 0x4, 2, {{"S80samba.sh", "1"}}, {"S80samba.sh start"}, 0x4},
        {"smb stop cannot start", 0x4, 1, {{"S80samba.sh", "kill"}}, {"S80samba.sh stop"}, 0},
        {"smb restart", 0x4, 3, {{"S80samba.sh", "7"}}, {"S80samba.sh stop", "S80samba.sh start"}, 0x4},
        // AFP: stop counts exit 0 only, start counts whatever happens.
        {"afp stop exit 3", 0x1, 1, {{"S81atalk.sh", "3"}}, {"S81atalk.sh stop"}, 0},
        {"afp stop exit 0", 0x1, 1, none, {"S81atalk.sh stop"}, 0x1},
        {"afp start no status", 0x1, 2, {{"S81atalk.sh", "kill"}}, {"S81atalk.sh start"}, 0x1},
        {"afp restart start fails", 0x1, 3, {{"S81atalk.sh", "1"}}, {"S81atalk.sh stop", "S81atalk.sh start"}, 0},
        {"afp restart", 0x1, 3, none, {"S81atalk.sh stop", "S81atalk.sh start"}, 0x1},
        // The log daemon counts exit 0 only, unless the database group runs it.
        {"logd exit 1", 0x80000, 2, {{"S23vexologd.sh", "1"}}, {"S23vexologd.sh start"}, 0},
        {"logd restart", 0x80000, 3, none, {"S23vexologd.sh restart"}, 0x200000},
        {"logd reload", 0x80000, 4, none, {}, 0},
        // Printing: both scripts, done when either exits 0.
        {"printing both fail", 0x400, 4, {{"S55cupsd.sh", "1"}, {"S56gcpd.sh", "2"}},
         {"S55cupsd.sh reload", "S56gcpd.sh reload"}, 0},
        {"printing one", 0x400, 1, {{"S55cupsd.sh", "1"}}, {"S55cupsd.sh stop", "S56gcpd.sh stop"}, 0x800},
        // "stop, and when that ran, start".
        {"cron restart", 0x8, 3, {{"S04crond.sh", "5"}}, {"S04crond.sh stop", "S04crond.sh start"}, 0x4000},
        {"cron restart stop lost", 0x8, 3, {{"S04crond.sh", "kill"}}, {"S04crond.sh stop"}, 0},
        {"thumbd reload", 0x80, 4, none, {}, 0},
        // Rows that run nothing.
        {"0x800 stop", 0x800, 1, none, {}, 0x1000},
        {"0x800 reload", 0x800, 4, none, {}, 0x1000},
        {"0x200 start", 0x200, 2, none, {}, 0x40},
        {"0x200 restart", 0x200, 3, none, {}, 0},
        {"0x200 reload", 0x200, 4, none, {}, 0},
        {"bits without a row", 0x79000000u, 2, none, {}, 0},
        {"relay reload", 0x40000, 4, none, {"S13vexorelayd.sh hup"}, 0x100000},
        {"web desktop reload", 0x2, 4, none, {"S86vexokxs.sh restart"}, 0x100},
        {"action 0", 0x4, 0, none, {}, 0},
        {"action 5", 0xFFFFFFFFu, 5, none, {}, 0},
        // SFTP goes through its own control.
        {"sftp stop", 0x4000000, 1, none, {"S99sftpd.sh stop"}, 0x10000000},
        {"sftp fails", 0x4000000, 2, {{"S99sftpd.sh", "kill"}}, {"S99sftpd.sh start"}, 0},
        // Network backup: the cancel tool, then rsync and its daemon when enabled.
        {"netbkp stop off", 0x100, 1, none, {"backup_taskcancel_all"}, 0},
        {"netbkp restart", 0x100, 3, none, {}, 0},
    });
    // With network backup enabled its scripts run. On a stop sshd gets "restart" rather than
    // "stop", and exit 9 of the rsync script neither ends the sequence nor costs the bit 0x80.
    Settings("runnetbkp=\"yes\"\n");
    RunCases({
        {"netbkp stop", 0x100, 1, {{"S84rsyncd.sh", "9"}},
         {"backup_taskcancel_all", "S84rsyncd.sh stop", "S85vexonetbkpd.sh stop", "S95sshd.sh restart"}, 0x80},
        {"netbkp start", 0x100, 2, none, {"S84rsyncd.sh start", "S85vexonetbkpd.sh start", "S95sshd.sh start"}, 0x80},
    });
    // Without the cancel tool the stop still runs the three scripts and reports the same 0x80, so
    // the tool's absence is no reason to give up.
    unlink("/usr/vexo/bin/backup_taskcancel_all");
    RunCases({{"netbkp stop no cancel tool", 0x100, 1, none,
               {"S84rsyncd.sh stop", "S85vexonetbkpd.sh stop", "S95sshd.sh restart"}, 0x80}});
}

TEST(NetService, DatabaseGroupOrders) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The programs are stopped before the two databases and started after them, in reverse order.
    // PostgreSQL comes before MySQL both ways.
    const Calls stop = {"S82cameradepot.sh stop", "S86vexokxs.sh stop", "S66vexoindexd.sh stop",
                        "S23vexologd.sh stop",    "S20pgsql.sh stop",   "S21mysql.sh stop"};
    const Calls start = {"S20pgsql.sh start",    "S21mysql.sh start",   "S23vexologd.sh start",
                         "S66vexoindexd.sh start", "S86vexokxs.sh start", "S82cameradepot.sh start"};
    // Only the databases get the word "restart"; the other four are stopped before and started
    // after them, which makes 4 + 2 + 4 = 10 calls. The rows below expect the same list for a
    // reload.
    const Calls restart = {"S82cameradepot.sh stop", "S86vexokxs.sh stop",   "S66vexoindexd.sh stop",
                           "S23vexologd.sh stop",    "S20pgsql.sh restart",  "S21mysql.sh restart",
                           "S23vexologd.sh start",   "S66vexoindexd.sh start", "S86vexokxs.sh start",
                           "S82cameradepot.sh start"};
    // One result bit for each of the six scripts, 0x212130 in all. The rows below take out single
    // ones, 0x10 for MySQL and 0x10000 for S82cameradepot.sh.
    const int all = 0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10;
    // A script without a status does not end the sequence: "mysql lost" still makes all six calls
    // and drops 0x10, leaving 0x212120. In "restart stops lost" the camera script fails both as
    // the first stop and as the last start, and it is the start that costs 0x10000.
    RunCases({
        // The web desktop (0x2) is not stopped a second time by its own row.
        {"0x22 stop", 0x22, 1, {}, stop, all},
        {"start", 0x20, 2, {}, start, all},
        {"restart", 0x20, 3, {}, restart, all},
        {"reload", 0x20, 4, {}, restart, all},
        // Every status counts here, also the log daemon's 1; a lost status drops one bit.
        {"logd exit 1", 0x20, 2, {{"S23vexologd.sh", "1"}}, start, all},
        {"mysql lost", 0x20, 2, {{"S21mysql.sh", "kill"}}, start, all & ~0x10},
        // The stops before a restart are not counted; the starts after it are.
        {"restart stops lost", 0x20, 3, {{"S82cameradepot.sh", "kill"}}, restart, all & ~0x10000},
        // With the group, the rows it handles are skipped, and 0x800 and 0x200 too.
        {"skipped rows", 0x20 | 0x2 | 0x800 | 0x1000 | 0x2000 | 0x200, 1, {}, stop, all},
    });
}

// Every row in one run: the order of the whole table.
TEST(NetService, TheWholeTableInOrder) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // Network backup has to be enabled, as its rows would otherwise run no script beyond the
    // cancel tool on a stop.
    Settings("runnetbkp=\"yes\"\n");
    // Builds the expected calls for one action word, in table order. The flag says whether the
    // request has bit 0x20, which puts the database group in the place of the web desktop and
    // index rows.
    auto rows = [](const char *word, bool database) {
        Calls calls;
        auto add = [&](const char *script) { calls.push_back(Rc(script, word)); };
        const std::string w(word);
        // For services whose restart is made of two runs of the script, "stop" and then "start";
        // for the other words it is a single run like add.
        auto stopStart = [&](const char *script) {
            if (w == "restart") {
                calls.push_back(Rc(script, "stop"));
                calls.push_back(Rc(script, "start"));
            } else {
                add(script);
            }
        };
        stopStart("S81atalk.sh");
        stopStart("S80samba.sh");
        add("S99ftpd.sh");
        add("S99sftpd.sh");
        // The group handles six scripts in one go at this point of the table. Its restart order is
        // not built here, and no row below asks for a restart with the group.
        if (database) {
            if (w == "stop") {
                for (const char *s : {"S82cameradepot.sh", "S86vexokxs.sh", "S66vexoindexd.sh", "S23vexologd.sh",
                                      "S20pgsql.sh", "S21mysql.sh"}) {
                    add(s);
                }
            } else {
                for (const char *s : {"S20pgsql.sh", "S21mysql.sh", "S23vexologd.sh", "S66vexoindexd.sh",
                                      "S86vexokxs.sh", "S82cameradepot.sh"}) {
                    add(s);
                }
            }
        } else {
            add("S86vexokxs.sh");
            add("S66vexoindexd.sh");
        }
        // Network backup does nothing on a restart, which is why the restart row below expects the
        // bits without 0x80.
        if (w != "restart") {
            if (w == "stop") {
                calls.push_back("backup_taskcancel_all");
            }
            add("S84rsyncd.sh");
            add("S85vexonetbkpd.sh");
            // sshd is never stopped here: a stop of network backup restarts it, and a start starts
            // it.
            calls.push_back(Rc("S95sshd.sh", w == "stop" ? "restart" : "start"));
        }
        for (const char *s : {"S97apache-sys.sh", "S97apache-user.sh", "S97apache-webdav.sh", "S55cupsd.sh",
                              "S56gcpd.sh"}) {
            add(s);
        }
        for (const char *s : {"S04crond.sh", "S77vexomkthumbd.sh", "S88vexomkflvd.sh"}) {
            stopStart(s);
        }
        // The camera row has its own place this late in the table, and is left out when the group
        // has already handled the script.
        if (!database) {
            stopStart("S82cameradepot.sh");
        }
        add("S83nfsd.sh");
        // The log daemon's own row is not skipped with the group. A request for both, such as
        // 0xFFFFFFFF, therefore runs S23vexologd.sh twice: once within the group and once here.
        for (const char *s : {"S99avahi.sh", "S13vexorelayd.sh", "S23vexologd.sh", "S78iscsitrg.sh", "S11nslcd.sh",
                              "S10slapd.sh", "S02pppoerelay.sh"}) {
            add(s);
        }
        return calls;
    };
    // These are result bits, not request bits. 0x40 is kept apart because the row of request 0x200
    // reports it for a stop and a start but not for a restart.
    const int every = 0x1 | 0x4 | 0x8 | 0x10000000 | 0x100 | 0x1000 | 0x2000 | 0x80 | 0x200 | 0x800 | 0x4000 |
                      0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x1000000 |
                      0x8000000 | 0x800000;
    // With the group, the row of request 0x800 is skipped and its 0x1000 goes, while 0x10 and 0x20
    // are added for the databases. The rows using this value leave out 0x40 as well, since 0x200
    // is also skipped.
    const int database = (every & ~0x1000) | 0x10 | 0x20;
    // 0xFFFFFFDF is every request bit except 0x20, the one for the database group, so the pairs of
    // rows differ in the group alone.
    RunCases({
        {"stop", 0xFFFFFFDFu, 1, {}, rows("stop", false), every | 0x40},
        {"start", 0xFFFFFFDFu, 2, {}, rows("start", false), every | 0x40},
        {"restart", 0xFFFFFFDFu, 3, {}, rows("restart", false), every & ~0x80},
        {"stop with the database group", 0xFFFFFFFFu, 1, {}, rows("stop", true), database},
        {"start with the database group", 0xFFFFFFFFu, 2, {}, rows("start", true), database},
    });
    // The recovery markers go with a stop.
    WriteText("/tmp/do_recover.chk", "");
    WriteText("/tmp/do_recover_status.chk", "");
    // This request runs no script and reports no bit for either action. The start leaves the
    // marker alone, so its removal below is due to the stop.
    EXPECT_EQ(0, VLIBNetService(0x10000, 2, nullptr));
    EXPECT_TRUE(std::filesystem::exists("/tmp/do_recover.chk"));
    EXPECT_EQ(0, VLIBNetService(0x10000, 1, nullptr));
    EXPECT_FALSE(std::filesystem::exists("/tmp/do_recover.chk"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/do_recover_status.chk"));
    EXPECT_TRUE(TakeStandinCalls().empty());
}

// A pid file that names one process other than a test's recorder.
void PidFile(const char *path, const SignalRecorder &r) { WriteText(path, std::to_string(r.pid()) + "\n"); }

TEST(NetService, ReloadsSignalTheProcessesOfThePidFiles) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The first argument is the command line to show, the second the process name that killall
    // looks for. papd gets a name because it has no pid file below, and "other" is there to show
    // that no stranger is signalled.
    SignalRecorder afpd("afpd -tcp"), papd("papd", "papd"), nmbd("nmbd"), smbd("smbd"), winbindd("winbindd"),
        sys("httpd sys"), user("httpd user"), webdav("httpd webdav"), crond("crond"), other("other");
    PidFile("/var/run/afpd.pid", afpd);
    PidFile("/var/run/nmbd.pid", nmbd);
    PidFile("/var/run/smbd.pid", smbd);
    PidFile("/var/run/winbindd.pid", winbindd);
    PidFile("/var/run/httpd-sys.pid", sys);
    PidFile("/var/run/httpd-user.pid", user);
    PidFile("/var/run/httpd-webdav.pid", webdav);
    PidFile("/var/run/crond.pid", crond);
    // The reload of AFP looks at the transports in this file; "-tcp" provides one.
    WriteText(VEXO_AFPD_CONF, "afpd -tcp -noddp -uamlist x\n");
    Settings("runsamba=\"yes\"\nrunafp=\"yes\"\ndomainjoined=\"YES\"\n");
    // Six request bits come back as four result bits: 0x1 for AFP, 0x4 for SMB, 0x4000 for cron,
    // and a single 0x200 shared by the three web servers.
    const unsigned request = 0x1 | 0x4 | 0x80000000u | 0x40 | 0x400000 | 0x8;
    EXPECT_EQ(0x1 | 0x4 | 0x200 | 0x4000, VLIBNetService(request, 4, nullptr));
    const std::vector<int> hup = {SIGHUP};
    // Comparing with a list of one signal also rules out a second one. Received hands over what
    // came since the last call, so the later checks start from an empty list.
    for (SignalRecorder *r : {&afpd, &papd, &nmbd, &smbd, &winbindd, &sys, &user, &webdav, &crond}) {
        EXPECT_EQ(hup, r->Received()) << r->pid();
    }
    EXPECT_TRUE(other.Received().empty());
    EXPECT_TRUE(TakeStandinCalls().empty());

    // Not joined: winbindd is left alone.  SMB off: no signal, and no bit.
    Settings("runsamba=\"yes\"\nrunafp=\"yes\"\n");
    EXPECT_EQ(0x4, VLIBNetService(0x4, 4, nullptr));
    EXPECT_EQ(hup, nmbd.Received());
    EXPECT_EQ(hup, smbd.Received());
    EXPECT_TRUE(winbindd.Received().empty());
    // The upper-case YES leaves SMB off for this reload, although domainjoined="YES" was taken as
    // set above. Request 0x5 asks for AFP and SMB together, and neither gets a signal or a bit.
    Settings("runsamba=\"YES\"\nrunafp=\"no\"\n");
    EXPECT_EQ(0, VLIBNetService(0x5, 4, nullptr));
    for (SignalRecorder *r : {&afpd, &papd, &nmbd, &smbd}) {
        EXPECT_TRUE(r->Received().empty());
    }

    // AFP: only with a transport, a running daemon, and papd for killall.
    Settings("runafp=\"yes\"\n");
    // Both transports are off, so AFP is not signalled although it is enabled and its daemon runs.
    WriteText(VEXO_AFPD_CONF, "afpd -notcp -noddp\n");
    EXPECT_EQ(0, VLIBNetService(0x1, 4, nullptr));
    EXPECT_TRUE(afpd.Received().empty());
    // AppleTalk alone is transport enough: the same request now reports 0x1 and signals both afpd
    // and papd.
    WriteText(VEXO_AFPD_CONF, "afpd -notcp -ddp\n");
    EXPECT_EQ(0x1, VLIBNetService(0x1, 4, nullptr));
    EXPECT_EQ(hup, afpd.Received());
    EXPECT_EQ(hup, papd.Received());
}

// Bad contents must lead to no signal at all and no result bit, rather than to a signal for some
// of the processes named.
TEST(NetService, PidFilesThatNameNoSingleProcess) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    Settings("runsamba=\"yes\"\n");
    SignalRecorder a("a"), b("b");
    const std::string two = std::to_string(a.pid()) + " " + std::to_string(b.pid()) + "\n";
    // kill takes a negative number as a process group, so this must not be passed on as if it were
    // the recorder's own pid.
    const std::string negative = "-" + std::to_string(a.pid()) + "\n";
    // The body is pid 2 of the sandbox: "1 2" would reach it.
    ASSERT_EQ(2, getpid());
    // To kill, -1 means every process it may signal, and a shell would expand "*" to file names.
    // Two pids on a line are refused even when both exist, and empty files and bare line ends name
    // nobody.
    for (const std::string &content : {std::string("-1\n"), std::string("1 2\n"), two, negative,
                                       std::string("*\n"), std::string(""), std::string("\n")}) {
        SCOPED_TRACE(content);
        for (const char *f : {"/var/run/nmbd.pid", "/var/run/smbd.pid", "/var/run/httpd-sys.pid",
                              "/var/run/httpd-user.pid", "/var/run/httpd-webdav.pid", "/var/run/crond.pid"}) {
            WriteText(f, content);
        }
        // The request covers SMB, the three web servers and cron, which are the users of the six
        // files written above.
        EXPECT_EQ(0, VLIBNetService(0x4 | 0x80000000u | 0x40 | 0x400000 | 0x8, 4, nullptr));
        EXPECT_TRUE(a.Received().empty());
        EXPECT_TRUE(b.Received().empty());
    }
    // The files have to go first, because mkdir and mkfifo cannot take a name that is in use.
    for (const char *f : {"/var/run/nmbd.pid", "/var/run/smbd.pid", "/var/run/httpd-sys.pid",
                          "/var/run/httpd-user.pid", "/var/run/httpd-webdav.pid", "/var/run/crond.pid"}) {
        unlink(f);
    }
    ASSERT_EQ(0, mkdir("/var/run/crond.pid", 0755));  // not a regular file
    EXPECT_EQ(0, VLIBNetService(0x4 | 0x80000000u | 0x40 | 0x400000 | 0x8, 4, nullptr));
    rmdir("/var/run/crond.pid");
    ASSERT_EQ(0, mkfifo("/var/run/crond.pid", 0644)) << strerror(errno);  // would hold a reader up
    EXPECT_EQ(0, VLIBNetService(0x8, 4, nullptr));
    EXPECT_TRUE(a.Received().empty());
}

TEST(NetService, KillallAndExportfsReloads) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    {
        // FTP: killall -HUP ftpd while FTP is enabled; exit 0 only when it found one.
        SignalRecorder ftpd("ftpd: idle", "ftpd"), sftpd("sftpd", "sftpd");
        // An ftpd is running at this point, so it is the setting alone that keeps the signal back.
        Settings("runftpd=\"no\"\n");
        EXPECT_EQ(0, VLIBNetService(0x10, 4, nullptr));
        EXPECT_TRUE(ftpd.Received().empty());
        Settings("runftpd=\"Yes\"\n");
        EXPECT_EQ(0x8, VLIBNetService(0x10, 4, nullptr));
        EXPECT_EQ(std::vector<int>{SIGHUP}, ftpd.Received());
        // killall compares the whole process name, so a reload of FTP does not reach sftpd, whose
        // name merely ends in "ftpd".
        EXPECT_TRUE(sftpd.Received().empty());
    }
    // The recorders ended with their scope while the setting is still "Yes", so the missing bit
    // comes from killall's failure.
    EXPECT_EQ(0, VLIBNetService(0x10, 4, nullptr));  // killall finds no ftpd

    // NFS: exportfs -ar only while an nfsd kernel thread shows.
    ASSERT_FALSE(std::filesystem::exists("/var/lib/nfs/etab"));
    // The reload counts as done even when there is nothing to export again: 0x40000 comes back,
    // and the missing etab shows that exportfs did not run.
    EXPECT_EQ(0x40000, VLIBNetService(0x8000, 4, nullptr));
    EXPECT_FALSE(std::filesystem::exists("/var/lib/nfs/etab"));
    {
        // The brackets imitate the way ps shows a kernel thread; with this in the process list the
        // same request runs exportfs, which writes etab.
        SignalRecorder nfsd("[nfsd]");
        EXPECT_EQ(0x40000, VLIBNetService(0x8000, 4, nullptr));
        EXPECT_TRUE(std::filesystem::exists("/var/lib/nfs/etab"));
    }
    EXPECT_TRUE(TakeStandinCalls().empty());
}

TEST(NetService, DropsTheCachedDomainShareAnswers) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    namespace fs = std::filesystem;
    VLIBCErrCodeSet(0);
    // The folder does not exist yet, which is reported as a failure with its own error code.
    EXPECT_EQ(-1, VEXOWinClearValidShareCache());
    EXPECT_EQ(0x0900, VLIBCErrGet());
    // Brings back every file before each try, as a successful clearing removes two of them. The
    // folder keep.dir must stay too.
    auto fill = [] {
        fs::create_directories("/tmp/webfm/keep.dir");
        for (const char *n : {"webfm.domain.validshare", "u1.webfm.domain.validshare.s", "webfm.local.validshare",
                              "other"}) {
            WriteText(std::string("/tmp/webfm/") + n, "x");
        }
    };
    // A directory is listed in no fixed order, so the names are sorted before they are compared
    // with the lists below.
    auto left = [] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator("/tmp/webfm")) {
            names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> all = {"keep.dir", "other", "u1.webfm.domain.validshare.s", "webfm.domain.validshare",
                                          "webfm.local.validshare"};
    // What goes is any name here that contains "webfm.domain.validshare", also with "u1." before
    // it and ".s" after it; the local answers stay.
    const std::vector<std::string> kept = {"keep.dir", "other", "webfm.local.validshare"};
    for (int action : {1, 2, 3, 4}) {
        SCOPED_TRACE(action);
        fill();
        // The result is not checked, because SMB is off in the fixture and a reload reports no
        // bit, yet the cached answers are dropped all the same. A stop leaves them in place.
        VLIBNetService(0x4, action, nullptr);
        EXPECT_EQ(action == 1 ? all : kept, left());  // reload with SMB off too
    }
    fill();
    // A start of AFP leaves the cache alone, so the clearing belongs to SMB.
    VLIBNetService(0x1, 2, nullptr);
    EXPECT_EQ(all, left());

    // A link planted at the folder's name leads nowhere.
    fs::create_directories("/tmp/elsewhere");
    WriteText("/tmp/elsewhere/webfm.domain.validshare", "x");
    // The real folder has to be removed before the link can take its name.
    fs::remove_all("/tmp/webfm");
    fs::create_directory_symlink("/tmp/elsewhere", "/tmp/webfm");
    // The link is refused as a failure instead of being followed, so the matching file in the
    // folder it points to survives.
    EXPECT_EQ(-1, VEXOWinClearValidShareCache());
    EXPECT_TRUE(fs::exists("/tmp/elsewhere/webfm.domain.validshare"));
}

// A "service" plug-in that logs its stage and arguments among the stand-ins' lines.
constexpr char kPlugin[] =
    "#!/bin/sh\n"
    "if [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n"
    "echo \"plugin $1 ip=$SERVICE_IP_CHANGE host=$SERVICE_HOSTNAME_CHANGE mtu=$SERVICE_MTU_CHANGE "
    "action=$SERVICE_DAEMON_ACTION result=$RESULT\" >> /tmp/standin.log\n";

TEST(NetService, PluginsAndTheEventWidening) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    sb.PlaceProgram("/usr/libexec/service/record", kPlugin);
    VEXO_SANDBOX_BODY(sb);
    // Needed by the row for the MTU change, which expects the network backup scripts; the other
    // rows of the table run none of them.
    Settings("runnetbkp=\"yes\"\n");
    // Each row gives a request together with the changes of an event; the changes add services to
    // the request before the table is run.
    struct EventCase {
        const char *what;
        unsigned request;
        int action;
        // Bits that can be combined: 1 for the IP address, 2 for the host name, 4 for the MTU, so
        // 3 is the first two and 7 all of them.
        int flags;
        const char *args;  // what the plug-in sees besides the result
        Calls calls;       // the rc scripts between the two plug-in steps
        int result;
    } cases[] = {
        {"ip change, no request", 0, 3, 1, "ip=1 host=0 mtu=0 action=3",
         {"S81atalk.sh stop", "S81atalk.sh start", "S80samba.sh stop", "S80samba.sh start", "S99ftpd.sh restart",
          "S99avahi.sh restart", "S13vexorelayd.sh restart", "S78iscsitrg.sh restart", "S02pppoerelay.sh restart"},
         0x1 | 0x4 | 0x8 | 0x80000 | 0x100000 | 0x400000 | 0x800000},
        {"host name change", 0, 2, 2, "ip=0 host=1 mtu=0 action=2",
         {"S81atalk.sh start", "S80samba.sh start", "S99avahi.sh start", "S02pppoerelay.sh start"},
         0x1 | 0x4 | 0x80000 | 0x800000},
        {"mtu change", 0, 1, 4, "ip=0 host=0 mtu=1 action=1",
         {"S81atalk.sh stop", "S80samba.sh stop", "S99ftpd.sh stop", "S99sftpd.sh stop", "S82cameradepot.sh stop",
          "S86vexokxs.sh stop", "S66vexoindexd.sh stop", "S23vexologd.sh stop", "S20pgsql.sh stop",
          "S21mysql.sh stop", "backup_taskcancel_all", "S84rsyncd.sh stop", "S85vexonetbkpd.sh stop",
          "S95sshd.sh restart", "S97apache-user.sh stop", "S97apache-webdav.sh stop", "S55cupsd.sh stop",
          "S56gcpd.sh stop", "S04crond.sh stop", "S77vexomkthumbd.sh stop", "S88vexomkflvd.sh stop",
          "S83nfsd.sh stop", "S99avahi.sh stop", "S13vexorelayd.sh stop", "S23vexologd.sh stop",
          "S78iscsitrg.sh stop", "S02pppoerelay.sh stop"},
         0x1 | 0x4 | 0x8 | 0x10000000 | 0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10 | 0x80 | 0x200 | 0x800 |
             0x4000 | 0x8000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x400000 | 0x800000},
        // Flags 0: no widening, but the plug-ins run.
        {"no change", 0x4, 2, 0, "ip=0 host=0 mtu=0 action=2", {"S80samba.sh start"}, 0x4},
        {"bad action", 0x4, 9, 3, "ip=1 host=1 mtu=0 action=9", {}, 0},
        // Reload of everything the flags name (the system web server has no pid file).
        {"every change", 0x80000000u, 4, 7, "ip=1 host=1 mtu=1 action=4",
         {"vexosshdutils --hup sftpd", "S82cameradepot.sh stop", "S86vexokxs.sh stop", "S66vexoindexd.sh stop",
          "S23vexologd.sh stop", "S20pgsql.sh restart", "S21mysql.sh restart", "S23vexologd.sh start",
          "S66vexoindexd.sh start", "S86vexokxs.sh start", "S82cameradepot.sh start", "S55cupsd.sh reload",
          "S56gcpd.sh reload", "S13vexorelayd.sh hup"},
         0x10000000 | 0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10 | 0x800 | 0x40000 | 0x100000},
    };
    // The flags decide what is added. An address change with request 0 and action 3 brings in
    // seven services, hence seven result bits; AFP and SMB take two calls each, which makes nine
    // calls in all.
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.what);
        TakeStandinCalls();
        // The first step always sees result 0, as nothing has run yet. It is expected even for
        // action 9, where both plug-in steps run with no script between them.
        Calls expected = {std::string("plugin --pre ") + c.args + " result=0"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        // The result is passed on in decimal: for the address change 0xD8000D is written as
        // 14155789.
        expected.push_back(std::string("plugin --post ") + c.args + " result=" + std::to_string(c.result));
        VEXO_SERVICE_EVENT event{c.flags};
        EXPECT_EQ(c.result, VLIBNetService(c.request, c.action, &event));
        EXPECT_EQ(expected, TakeStandinCalls());
    }
    EXPECT_FALSE(sb.SyslogHas("Fail to execute service plugin (PRE)"));
    EXPECT_FALSE(sb.SyslogHas("Fail to execute service plugin (POST)"));

    // No request and no change: refused before the lock and the plug-ins.
    VEXO_SERVICE_EVENT none{0};
    VLIBCErrCodeSet(0);
    // Flags of 0 are refused only together with an empty request; the row "no change" above passes
    // the same flags with request 0x4 and runs.
    EXPECT_EQ(-1, VLIBNetService(0, 2, &none));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBNetService(0, 2, nullptr));
    EXPECT_TRUE(TakeStandinCalls().empty());
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        // The text must start with the function name and contain the reason further on; what
        // stands between the two is not compared.
        logged |= t.rfind("VLIBNetService(", 0) == 0 && t.find("):  bad parameter") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(NetService, ABusyLockRunsNothing) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    sb.PlaceProgram("/usr/libexec/service/record", kPlugin);
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);  // the five seconds pass at once
    // ASan would otherwise object to the library preloaded before its runtime; options set from
    // outside are kept in front.
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);
    // A second process takes the service manager's lock and keeps it until told, so the calls
    // below find it busy.
    Child holder([](Child &self) {
        if (VLIBCFileLock(VLIBC_LOCK_SRVMGR | VLIBC_LOCK_EX, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    });
    // Goes on only when the lock is surely held; otherwise the first call could take it before the
    // child does.
    ASSERT_EQ('h', holder.Hear());
    VEXO_SERVICE_EVENT event{1};
    EXPECT_EQ(-1, VLIBNetService(0x4, 2, nullptr));
    EXPECT_EQ(-1, VLIBNetService(0x4, 2, &event));
    // Covers the plug-in too: the call with an event would log its first step here if the plug-ins
    // ran before the lock was taken.
    EXPECT_TRUE(TakeStandinCalls().empty());
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.rfind("VLIBNetService(", 0) == 0 && t.find("): lock failed") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    holder.Tell('x');
    // The child has ended after this, so the lock is free for the same request to succeed, which
    // shows that the lock alone caused the -1.
    EXPECT_EQ(0, holder.Join());
    EXPECT_EQ(0x4, VLIBNetService(0x4, 2, nullptr));
    // A single start is recorded, so the two refused requests were dropped and not kept for later.
    EXPECT_EQ(Calls{"S80samba.sh start"}, TakeStandinCalls());
}

TEST(ServiceFileServReload, ReloadsTheFileServices) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // Nothing enabled: NFS without nfsd is done at once, SFTP on port 22 asks sshd.
    EXPECT_EQ(0x10040000, VEXOServiceFileServReload());
    // The result 0x10040000 is 0x10000000 for SFTP and 0x40000 for NFS. Only SFTP leaves a call in
    // the record, as the NFS part had nothing to run.
    EXPECT_EQ(Calls{"vexosshdutils --hup sftpd"}, TakeStandinCalls());
}

// The results are 1 for done, 0 when the daemon is not running and -1 for a failure. Start and
// restart use the script, reload uses signals, and stop uses the script again.
TEST(ServiceDdnsDaemonAction, ScriptAndSignals) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(2));
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(3));
    // Action 2 and action 3 both run the script with "restart", so a start also replaces a daemon
    // that is already there.
    EXPECT_EQ((Calls{"S09DDNS.sh restart", "S09DDNS.sh restart"}), TakeStandinCalls());
    vexotest::SetStandinStatus("S09DDNS.sh", "3");
    EXPECT_EQ(-1, VEXOServiceDdnsDaemonAction(2));
    // Actions 7 and 0 report 1 without doing anything: the one call recorded below belongs to
    // action 2 before them.
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(7));
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(0));
    EXPECT_EQ(Calls{"S09DDNS.sh restart"}, TakeStandinCalls());
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.find(") : Failed to do action 2 on DDNS daemon, return value=3") != std::string::npos;
    }
    EXPECT_TRUE(logged);

    // Stop and reload only while ddnsd runs.
    SignalRecorder heartbeatd("heartbeatd");
    PidFile("/var/run/heartbeatd.pid", heartbeatd);
    // heartbeatd runs and has a good pid file, but without ddnsd the reload answers 0 and leaves
    // it alone as well.
    EXPECT_EQ(0, VEXOServiceDdnsDaemonAction(4));
    EXPECT_EQ(0, VEXOServiceDdnsDaemonAction(1));
    EXPECT_TRUE(heartbeatd.Received().empty());
    EXPECT_TRUE(TakeStandinCalls().empty());

    // The running test finds ddnsd by its command line; the pid file below is then what the reload
    // uses to reach it.
    SignalRecorder ddnsd("/usr/vexo/sbin/ddnsd -c /etc/ddns.conf");
    PidFile("/var/run/ddnsd.pid", ddnsd);
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(4));
    // One reload signals both daemons, each through its own pid file.
    EXPECT_EQ(std::vector<int>{SIGHUP}, heartbeatd.Received());
    EXPECT_EQ(std::vector<int>{SIGHUP}, ddnsd.Received());
    EXPECT_EQ(-1, VEXOServiceDdnsDaemonAction(1));  // the script's status 3
    vexotest::ClearStandinStatuses();
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(1));
    // The first stop is the one that returned -1 because of the script's status, the second the
    // one that succeeded; the script was run both times.
    EXPECT_EQ((Calls{"S09DDNS.sh stop", "S09DDNS.sh stop"}), TakeStandinCalls());

    // heartbeatd missing is only logged; a ddnsd pid file naming nobody fails.
    unlink("/var/run/heartbeatd.pid");
    EXPECT_EQ(1, VEXOServiceDdnsDaemonAction(4));
    EXPECT_EQ(std::vector<int>{SIGHUP}, ddnsd.Received());
    EXPECT_TRUE(sb.SyslogHas("failed to [/bin/kill -HUP `cat /var/run/heartbeatd.pid`], ret=1"));
    // The daemon still runs, so the reload is tried, but "-1" names no single process. It fails
    // without signalling ddnsd, unlike the missing heartbeatd file above.
    WriteText("/var/run/ddnsd.pid", "-1\n");
    EXPECT_EQ(-1, VEXOServiceDdnsDaemonAction(4));
    EXPECT_TRUE(ddnsd.Received().empty());
}

}  // namespace
