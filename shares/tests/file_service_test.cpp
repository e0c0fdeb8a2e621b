// The file-service helpers: FTP and SFTP settings, the chroot users, SFTP
// control and its reload, the AFP transports, the Time Machine share and the
// network-backup switch.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/service_standins.h"
#include "vexo/file_service.h"
#include "vexo/service.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"
#include "vlibc/szlist.h"

using coretest::Child;
using coretest::ReadText;
using coretest::WriteText;
using vexotest::SignalRecorder;
using vexotest::TakeStandinCalls;

namespace {

using Calls = std::vector<std::string>;

// Replaces the whole settings file, so keys from an earlier call are gone: after Settings("") each
// key counts as absent, which is different from a settings file that is not there at all. The
// tests get that second case with unlink.
void Settings(const std::string &text) { WriteText("/etc/vexoinfo.conf", text); }
// Same for the factory defaults, a separate file that the passive port range (maxservices) and the
// network backup (supportssh) read.
void Factory(const std::string &text) { WriteText("/etc.defaults/vexoinfo.conf", text); }

// Preloads the sleep shim into the sandboxed run, so that waits for a busy lock cost no real time.
// It has to come before VEXO_SANDBOX_BODY, since the dynamic linker reads LD_PRELOAD when a
// program starts.
void UseSleepShim(vexotest::Sandbox &sb) {
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, which
    // a preload does, so that check is turned off. Options the caller already set are kept in
    // front, joined with a colon.
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
}

void FileServiceFixture(vexotest::Sandbox &sb) {
    std::vector<std::string> programs = {"/usr/vexo/bin/vexosshdutils"};
    // The names matter beyond the path: the recorded calls are compared as script name plus
    // argument, such as "S99sftpd.sh start".
    for (const char *s : {"S99sftpd.sh", "S84rsyncd.sh", "S85vexonetbkpd.sh", "S95sshd.sh", "S99avahi.sh"}) {
        programs.push_back(std::string(VEXO_RC_DIR) + s);
    }
    vexotest::PlaceRecordingStandins(sb, programs);
    sb.WriteFile("/etc/vexoinfo.conf", "");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "");
    sb.MakeDir("/usr/vexo/etc");
}

TEST(FtpSettings, PassivePortsTimeoutAndSwitches) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The range starts at 55536 and holds one port for each 16 services, rounded down: 256 gives
    // 16 ports, up to 55551, and 33 gives 2, up to 55537. An absent or empty setting gives 8
    // ports, as 128 services would.
    struct PasvCase {
        const char *factory;
        int high;
    } pasv[] = {{"maxservices=\"256\"\n", 55551}, {"", 55543}, {"maxservices=\"\"\n", 55543},
                {"maxservices=\"64\"\n", 55539}, {"maxservices=\"33\"\n", 55537}};
    for (const PasvCase &c : pasv) {
        SCOPED_TRACE(c.factory);
        Factory(c.factory);
        // Starts at -1, so a bound the call leaves unset cannot pass for a result.
        VEXO_FTP_PASV_RANGE r{-1, -1};
        ASSERT_EQ(0, VEXOFtpDefaultPasvPortGet(&r));
        EXPECT_EQ(55536, r.iLowPort);
        EXPECT_EQ(c.high, r.iHighPort);
    }
    // Without the factory file the range falls back to the same 8 ports and the call still
    // succeeds.
    unlink("/etc.defaults/vexoinfo.conf");
    VEXO_FTP_PASV_RANGE r{};
    ASSERT_EQ(0, VEXOFtpDefaultPasvPortGet(&r));
    EXPECT_EQ(55543, r.iHighPort);
    // Cleared first, so that the code checked below must come from this call and not from an
    // earlier one.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFtpDefaultPasvPortGet(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // Accepted timeouts run from 1 to 7200 seconds; anything else becomes 300. An absent or empty
    // setting does so silently, while a bad one is logged with the number it was read as: "soon"
    // reads as 0, "-5" as -5.
    struct TimeoutCase {
        const char *settings;
        int timeout;
        int logged;  // the value in the log line, -1 for none
    } timeouts[] = {{"", 300, -1},           {"ftptimeout=\"\"\n", 300, -1}, {"ftptimeout=\"7200\"\n", 7200, -1},
                    {"ftptimeout=1\n", 1, -1}, {"ftptimeout=\"0\"\n", 300, 0},  {"ftptimeout=\"7201\"\n", 300, 7201},
                    {"ftptimeout=\"soon\"\n", 300, 0}, {"ftptimeout=\"-5\"\n", 300, -5}};
    for (const TimeoutCase &c : timeouts) {
        SCOPED_TRACE(c.settings);
        Settings(c.settings);
        // The log grows over the whole test, so the number of lines is taken before the call: a
        // silent case must add none, a bad value exactly one.
        const size_t before = sb.SyslogTexts().size();
        EXPECT_EQ(c.timeout, VEXOFtpTimeoutGet());
        const std::vector<std::string> log = sb.SyslogTexts();
        if (c.logged == -1) {
            EXPECT_EQ(before, log.size());
        } else {
            ASSERT_EQ(before + 1, log.size());
            EXPECT_EQ("FTP timeout setting " + std::to_string(c.logged) +
                          " is out of range, set it to default value to run ftpd.",
                      log.back());
        }
    }

    // The switches take "yes" in upper case as well.
    Settings("ftp_enable_umask=\"YES\"\nftp_enable_ascii_mode=\"no\"\nftp_enable_fips=\"yes\"\n");
    EXPECT_EQ(1, VEXOFtpUmaskIsEnabled());
    EXPECT_EQ(0, VEXOFtpAsciiModeIsEnabled());
    EXPECT_EQ(1, VEXOFtpFipsIsEnabled());
    Settings("");
    EXPECT_EQ(0, VEXOFtpUmaskIsEnabled());
    EXPECT_EQ(0, VEXOFtpFipsIsEnabled());
    unlink("/etc/vexoinfo.conf");
    // Without a settings file the two switches differ: the FIPS one reports the failure as -1, the
    // ASCII one answers 0 as if it were off. A caller that tests for nonzero would take the -1 for
    // on.
    EXPECT_EQ(-1, VEXOFtpFipsIsEnabled());
    EXPECT_EQ(0, VEXOFtpAsciiModeIsEnabled());
}

TEST(FtpSettings, TheWholeRecordAndItsSslMode) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    Settings("ftpport=\"2121\"\nftpanonymousroot=\"/volume1/pub\"\nftp_trans_ext_ip=\"yes\"\n"
             "ftpflowcontrol=\"Yes\"\nftpmaxuploadrate=\"1000\"\nftpmaxdownloadrate=\"2000\"\n"
             "ftpanonymouslogin=\"yes\"\nftpanonymouschroot=\"no\"\nftplowport=\"55536\"\nftphighport=\"55663\"\n"
             "runftpd=\"yes\"\nftpenablessl=\"onlysecure\"\nftpsupportutf8=\"yes\"\nftpmaxconnperip=\"8\"\n"
             "ftpxferlog=\"yes\"\nftp_enable_fxp=\"yes\"\nftpUserChroot=\"yes\"\n");
    VEXO_FTP_CONF c;
    // Filled with a nonzero pattern, so that a field the call does not write shows up as a wrong
    // value below.
    memset(&c, 0x5A, sizeof c);
    ASSERT_EQ(0, VEXOFtpConfGet(&c));
    EXPECT_STREQ("2121", c.szPort);
    EXPECT_STREQ("/volume1/pub", c.szAnonymousRoot);
    // Listed in the same order as want, position by position; a new field has to go into both
    // arrays at the same place, and the count of 14 below has to follow.
    const int fields[] = {c.bTransExtIp,    c.bFlowControl,   c.iMaxUploadRate, c.iMaxDownloadRate,
                          c.bAnonymousLogin, c.bAnonymousChroot, c.iLowPort,     c.iHighPort,
                          c.iSslMode,       c.bSupportUtf8,   c.iMaxConnPerIp,  c.bXferLog,
                          c.bEnableFxp,     c.bUserChroot};
    const int want[] = {1, 1, 1000, 2000, 1, 0, 55536, 55663, 2, 1, 8, 1, 1, 1};
    EXPECT_EQ(std::vector<int>(want, want + 14), std::vector<int>(fields, fields + 14));

    // Nothing set: port 21, everything else 0.
    Settings("");
    // The record still holds the values of the full settings above, so the zeros below show that
    // the call resets fields whose keys are absent.
    ASSERT_EQ(0, VEXOFtpConfGet(&c));
    EXPECT_STREQ("21", c.szPort);
    EXPECT_STREQ("", c.szAnonymousRoot);
    EXPECT_EQ(0, c.iSslMode);
    EXPECT_EQ(0, c.iHighPort);

    struct SslCase {
        const char *settings;
        int mode;
    } ssl[] = {
        {"runftpd=yes\n", 3},
        {"runftpd=yes\nftponlyssl=yes\n", 2},
        {"runftpd=yes\nftpenablessl=\"\"\nftponlyssl=YES\n", 2},
        {"runftpd=no\nftponlyssl=yes\n", 0},
        {"runftpd=yes\nftpenablessl=NoSecure\n", 1},
        {"runftpd=yes\nftpenablessl=onlysecure\nftponlyssl=no\n", 2},
        {"runftpd=YES\nftpenablessl=both\n", 3},
        {"runftpd=yes\nftpenablessl=maybe\n", 0},
        {"ftpenablessl=both\n", 0},
        // Read errors of these keys count as absent keys.
        {"runftpd=yes\nftpenablessl=\"a value far too long for the buffer of the ssl setting xxxxxxxxxx\"\n", 3},
    };
    for (const SslCase &s : ssl) {
        SCOPED_TRACE(s.settings);
        Settings(s.settings);
        ASSERT_EQ(0, VEXOFtpConfGet(&c));
        EXPECT_EQ(s.mode, c.iSslMode);
    }
    // Any other read error fails the call; fxp's counts as off.
    Settings("ftpport=\"212121212\"\n");
    // Nine digits are more than the port's buffer takes, and the port is one of the keys whose
    // read error is passed on to the caller.
    EXPECT_EQ(-1, VEXOFtpConfGet(&c));
    Settings("ftp_enable_fxp=\"a value far too long for the buffer of the fxp setting xxxxxxxxxxxxxx\"\n");
    ASSERT_EQ(0, VEXOFtpConfGet(&c));
    EXPECT_EQ(0, c.bEnableFxp);
    unlink("/etc/vexoinfo.conf");
    EXPECT_EQ(-1, VEXOFtpConfGet(&c));
    EXPECT_EQ(-1, VEXOFtpConfGet(nullptr));
}

// Copies the names out for comparison with a plain vector. A null list gives an empty vector, so a
// caller that must tell null from empty checks the pointer itself.
std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    return l ? std::vector<std::string>(l->ppszItem, l->ppszItem + l->nItem) : std::vector<std::string>{};
}

// Enumeration appends to the caller's list and returns how many names the list then holds. Local
// users come sorted without regard to case, and domain users follow them when home folders are
// enabled.
TEST(FtpChrootUsers, LocalAndDomainUsers) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0, VEXOFtpChrootUserEnum(&list));  // no chroot list
    EXPECT_EQ(0, list->nItem);
    // The list has a comment, a blank line and a last name without a newline, none of which may
    // upset the count. Bob and DOMAIN\bob are two different users.
    WriteText(VEXO_FTP_CHROOT_CONF, "# chrooted\nzed\n\nalice\nDOMAIN\\bob\nBob\nDOMAIN\\Anna\nlast");
    struct Case {
        const char *home;
        std::vector<std::string> users;
    } cases[] = {
        {"", {"alice", "Bob", "last", "zed"}},
        {"enableduserhome=\"no\"\n", {"alice", "Bob", "last", "zed"}},
        {"enableduserhome=\"yes\"\n", {"alice", "Bob", "last", "zed", "DOMAIN\\Anna", "DOMAIN\\bob"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.home);
        Settings(c.home);
        // Empties the list by hand, because the call adds to what is there; without this the names
        // of the previous case would stay in it.
        list->nItem = 0;
        EXPECT_EQ(static_cast<int>(c.users.size()), VEXOFtpChrootUserEnum(&list));
        EXPECT_EQ(c.users, Items(list));
        EXPECT_EQ(0, list->sortFlags);
    }
    // The caller's own names stay, and are not given twice.
    Settings("enableduserhome=yes\n");
    list->nItem = 0;
    ASSERT_EQ(0, VLIBCSzListPush(&list, "DOMAIN\\bob"));
    // The result is 6, the size of the list, although 5 names were added. The caller's DOMAIN\bob
    // takes part in the sorting of the local names, so it ends up between Bob and last, and just
    // DOMAIN\Anna is left to append.
    EXPECT_EQ(6, VEXOFtpChrootUserEnum(&list));
    EXPECT_EQ((std::vector<std::string>{"alice", "Bob", "DOMAIN\\bob", "last", "zed", "DOMAIN\\Anna"}), Items(list));
    VLIBC_SZLIST *none = nullptr;
    EXPECT_EQ(-1, VEXOFtpChrootUserEnum(&none));
    EXPECT_EQ(-1, VEXOFtpChrootUserEnum(nullptr));
    // A list that is there but cannot be opened or read is a failure.
    unlink(VEXO_FTP_CHROOT_CONF);
    // A symbolic link to itself makes the open fail with "too many levels" even for root, whom
    // file permissions would not stop.
    ASSERT_EQ(0, symlink(VEXO_FTP_CHROOT_CONF, VEXO_FTP_CHROOT_CONF));
    EXPECT_EQ(-1, VEXOFtpChrootUserEnum(&list));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        // Matches the start and the end of the message and leaves out what stands between the
        // parentheses, which this test does not pin down.
        logged |= t.rfind("VEXOFtpChrootUserEnum(", 0) == 0 &&
                  t.find(") fopen failed!! err=[Too many levels of symbolic links]") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    unlink(VEXO_FTP_CHROOT_CONF);
    // A directory can be opened for reading but not read, so this reaches the read failure, where
    // the link above reached the open failure.
    ASSERT_EQ(0, mkdir(VEXO_FTP_CHROOT_CONF, 0755));
    EXPECT_EQ(-1, VEXOFtpChrootUserEnum(&list));
    VLIBCSzListFree(list);
}

// The flags choose which parts of the record are fetched. The record owns its anonymous root and
// its user list, and VEXOSftpConfFree releases them.
TEST(SftpSettings, RecordChrootUsersAndRunning) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    WriteText(VEXO_FTP_CHROOT_CONF, "alice\n");
    Settings("runsftp=\"yes\"\nftpUserChroot=yes\nftpanonymouslogin=yes\nftpxferlog=yes\n"
             "ftpanonymousroot=\"/volume1/pub\"\n");
    VEXO_SFTP_CONF c;
    memset(&c, 0x5A, sizeof c);
    ASSERT_EQ(0, VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS | VEXO_SFTP_CONF_CHROOT_USERS, &c));
    // No key sets the anonymous chroot or the port here, hence the 0 and the default port 22.
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 1, 22}),
              (std::vector<int>{c.bEnabled, c.bUserChroot, c.bAnonymousLogin, c.bAnonymousChroot, c.bXferLog, c.iPort}));
    ASSERT_NE(nullptr, c.szAnonymousRoot);
    EXPECT_STREQ("/volume1/pub", c.szAnonymousRoot);
    EXPECT_EQ(std::vector<std::string>{"alice"}, Items(c.pChrootUsers));
    VEXOSftpConfFree(&c);
    // Freeing also clears the pointers, so the record can be filled again without dangling values.
    EXPECT_EQ(nullptr, c.szAnonymousRoot);
    EXPECT_EQ(nullptr, c.pChrootUsers);
    VEXOSftpConfFree(nullptr);

    Settings("sftpPort=\"2222\"\n");
    ASSERT_EQ(0, VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS, &c));
    EXPECT_EQ(2222, c.iPort);
    EXPECT_EQ(0, c.bEnabled);
    EXPECT_EQ(nullptr, c.szAnonymousRoot);
    // The chroot file still names alice, but the users were not asked for, so the list stays null.
    EXPECT_EQ(nullptr, c.pChrootUsers);
    // Port 0 is no usable port and is read as the default 22.
    Settings("sftpPort=\"0\"\n");
    ASSERT_EQ(0, VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS, &c));
    EXPECT_EQ(22, c.iPort);
    // A chroot list that cannot be had is no failure.
    unlink(VEXO_FTP_CHROOT_CONF);
    ASSERT_EQ(0, symlink(VEXO_FTP_CHROOT_CONF, VEXO_FTP_CHROOT_CONF));
    // Asks for the users alone: the failed enumeration costs the caller the list and leaves a log
    // line, but the call itself succeeds.
    ASSERT_EQ(0, VEXOSftpConfGet(VEXO_SFTP_CONF_CHROOT_USERS, &c));
    EXPECT_EQ(nullptr, c.pChrootUsers);
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.rfind("Failed to get chroot user list. [0x", 0) == 0;
    }
    EXPECT_TRUE(logged);
    Settings("sftpPort=\"a port number far too long for the buffer that reads it xxxxxxxxxxxxxx\"\n");
    EXPECT_EQ(-1, VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS, &c));
    EXPECT_EQ(-1, VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS, nullptr));
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));

    // Running: sshd serves port 22, sftpd any other.
    struct RunCase {
        const char *settings;
        const char *process;
        int running;
    } runs[] = {
        {"runsftp=yes\n", "/usr/sbin/sshd -D", 1},
        {"runsftp=yes\n", "sftpd: listener", 0},
        {"runsftp=yes\nsftpPort=2222\n", "sftpd: listener", 1},
        {"runsftp=yes\nsftpPort=2222\n", "/usr/sbin/sshd -D", 0},
        {"runsftp=no\n", "/usr/sbin/sshd -D", 0},
    };
    for (const RunCase &r : runs) {
        SCOPED_TRACE(std::string(r.settings) + r.process);
        Settings(r.settings);
        // Lives for one turn of the loop, so that the daemon of one case is not found in the next.
        SignalRecorder daemon(r.process);
        EXPECT_EQ(r.running, VEXOSftpIsRunning());
    }
    unlink("/etc/vexoinfo.conf");
    // Settings that cannot be read mean "not running" here, not an error.
    EXPECT_EQ(0, VEXOSftpIsRunning());
}

TEST(SftpService, ScriptsAndReload) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(0, VEXOSftpService(VEXO_SFTP_START));
    EXPECT_EQ(0, VEXOSftpService(VEXO_SFTP_STOP));
    vexotest::SetStandinStatus("S99sftpd.sh", "1");  // any status counts
    EXPECT_EQ(0, VEXOSftpService(VEXO_SFTP_RESTART));
    EXPECT_EQ((Calls{"S99sftpd.sh start", "S99sftpd.sh stop", "S99sftpd.sh restart"}), TakeStandinCalls());
    // Unlike the exit status 1 above, this ending of the script does fail the call.
    vexotest::SetStandinStatus("S99sftpd.sh", "kill");
    EXPECT_EQ(-1, VEXOSftpService(VEXO_SFTP_START));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.rfind("Failed restart SFTP. [0x2A00 ", 0) == 0;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(-1, VEXOSftpService(4));
    EXPECT_TRUE(sb.SyslogHas("Unknown action: 4"));
    // Taking the calls also empties the record; this drops the failed start, so that the reload
    // below is compared with its own calls alone.
    TakeStandinCalls();

    // Port 22: sshd's own tool.  Another port: SIGHUP to the SFTP servers alone.
    SignalRecorder server("sftpd: internal-sftp [listener]"), session("sftpd: internal-sftp alice"),
        split("sftpd:"), other("sftpd-other internal-sftp"), sshd("/usr/sbin/sshd -D");
    EXPECT_EQ(0, VEXOSftpService(VEXO_SFTP_RELOAD));
    EXPECT_EQ(Calls{"vexosshdutils --hup sftpd"}, TakeStandinCalls());
    Settings("sftpPort=2222\n");
    EXPECT_EQ(0, VEXOSftpService(VEXO_SFTP_RELOAD));
    EXPECT_TRUE(TakeStandinCalls().empty());
    // Received hands over the signals and forgets them, which is why the same server can be
    // checked for silence further down.
    EXPECT_EQ(std::vector<int>{SIGHUP}, server.Received());
    EXPECT_EQ(std::vector<int>{SIGHUP}, session.Received());
    for (SignalRecorder *r : {&split, &other, &sshd}) {
        EXPECT_TRUE(r->Received().empty());
    }
    unlink("/etc/vexoinfo.conf");
    // Without readable settings the port is unknown, so the reload fails and signals nobody
    // instead of assuming 22.
    EXPECT_EQ(-1, VEXOSftpService(VEXO_SFTP_RELOAD));
    EXPECT_TRUE(server.Received().empty());
}

TEST(AfpHelpers, TransportsAndRunning) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    UseSleepShim(sb);  // the lock's five seconds pass at once
    VEXO_SANDBOX_BODY(sb);
    // The answer is a sum, 1 for TCP and 2 for DDP. The switches count by position: -tcp must be
    // the second word and -ddp the third, so the swapped pair gives 0. Runs of blanks and tabs
    // count as one gap, and fewer than three words give -1.
    struct Case {
        const char *conf;
        int transports;
    } cases[] = {
        {"afpd -tcp -ddp -uamlist uams_dhx.so\n", 3}, {"afpd -tcp -noddp\n", 1}, {"afpd -notcp -ddp\n", 2},
        {"afpd\t-tcp\t\t-ddp", 3},                     {" afpd  -ddp -tcp\n", 0}, {"afpd -tcp\n", -1},
        {"\n-tcp -ddp\n", -1},                          {"", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conf);
        WriteText(VEXO_AFPD_CONF, c.conf);
        EXPECT_EQ(c.transports, VEXOAfpNetworkQuery());
    }
    unlink(VEXO_AFPD_CONF);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOAfpNetworkQuery());
    EXPECT_EQ(0x0900, VLIBCErrGet());
    WriteText(VEXO_AFPD_CONF, "afpd -tcp -ddp\n");
    {
        // The lock has to be held by another process to be in the way. The child says 'h' once it
        // has it and then waits, so the query below cannot run too early; 'x' lets it end and
        // release the lock.
        Child holder([](Child &self) {
            if (VLIBCFileLock(VLIBC_LOCK_APPLE | VLIBC_LOCK_EX, 0) != 0) {
                return 1;
            }
            self.Tell('h');
            self.Hear();
            return 0;
        });
        ASSERT_EQ('h', holder.Hear());
        EXPECT_EQ(-1, VEXOAfpNetworkQuery());
        EXPECT_EQ(0x0400, VLIBCErrGet());
        holder.Tell('x');
        EXPECT_EQ(0, holder.Join());
    }
    // With the holder gone the same file is read again, so the failure came from the lock and not
    // from the content.
    EXPECT_EQ(3, VEXOAfpNetworkQuery());

    SignalRecorder afpd("afpd -F /usr/vexo/etc/afpd.conf");
    WriteText(VEXO_AFPD_PID, std::to_string(afpd.pid()) + "\n");
    // The afpd process is alive in all of these, so the setting alone decides. An empty runafp
    // counts as on, an absent one as off.
    struct RunCase {
        const char *settings;
        int running;
    } runs[] = {{"runafp=\"yes\"\n", 1}, {"runafp=\"\"\n", 1}, {"runafp=\"NO\"\n", 0}, {"", 0}};
    for (const RunCase &r : runs) {
        SCOPED_TRACE(r.settings);
        Settings(r.settings);
        EXPECT_EQ(r.running, VEXOAfpIsRunning());
    }
    Settings("runafp=yes\n");
    // To kill(), -1 means all processes that may be signalled, so a probe with it would succeed;
    // such a pid must not pass for a running afpd.
    WriteText(VEXO_AFPD_PID, "-1\n");
    EXPECT_EQ(0, VEXOAfpIsRunning());
    unlink(VEXO_AFPD_PID);
    EXPECT_EQ(0, VEXOAfpIsRunning());
}

TEST(TimeMachineShare, GetSetDeleteRestartBonjour) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    UseSleepShim(sb);  // the service lock's five seconds pass at once
    VEXO_SANDBOX_BODY(sb);
    char name[64];
    // An absent key is not an error: the result is 0 with an empty name, and the log notes it.
    EXPECT_EQ(0, VEXOTimeMachineShareGet(name, sizeof name));
    EXPECT_STREQ("", name);
    EXPECT_TRUE(sb.SyslogHas("key time_machine_share is not found"));

    // A null old name sets the share outright, whatever was set before. Both keys are written and
    // Bonjour is restarted once to announce the new share.
    ASSERT_EQ(0, VEXOTimeMachineShareSet(nullptr, "backup"));
    EXPECT_EQ(Calls{"S99avahi.sh restart"}, TakeStandinCalls());
    EXPECT_EQ("time_machine_share=\"backup\"\ntime_machine_share_map=\"backup\"\n", ReadText("/etc/vexoinfo.conf"));
    EXPECT_EQ(1, VEXOTimeMachineShareGet(name, sizeof name));
    EXPECT_STREQ("backup", name);
    char small[4];
    // A short buffer still counts as found: three characters and the closing NUL fit, the rest is
    // cut off.
    EXPECT_EQ(1, VEXOTimeMachineShareGet(small, sizeof small));
    EXPECT_STREQ("bac", small);

    // A rename of another share changes nothing; of this one (in any case) it follows.
    EXPECT_EQ(0, VEXOTimeMachineShareSet("other", "renamed"));
    EXPECT_TRUE(TakeStandinCalls().empty());
    EXPECT_EQ(0, VEXOTimeMachineShareSet("Backup", "Machines"));
    EXPECT_EQ(Calls{"S99avahi.sh restart"}, TakeStandinCalls());
    EXPECT_EQ(1, VEXOTimeMachineShareGet(name, sizeof name));
    EXPECT_STREQ("Machines", name);

    EXPECT_EQ(0, VEXOTimeMachineShareDelete("other"));
    EXPECT_TRUE(TakeStandinCalls().empty());
    EXPECT_EQ(0, VEXOTimeMachineShareDelete("MACHINES"));
    EXPECT_EQ(Calls{"S99avahi.sh restart"}, TakeStandinCalls());
    EXPECT_EQ(0, VEXOTimeMachineShareGet(name, sizeof name));
    // The share is already unset, so a second delete succeeds without another restart.
    EXPECT_EQ(0, VEXOTimeMachineShareDelete("Machines"));
    EXPECT_TRUE(TakeStandinCalls().empty());
    // Deleting empties the share key but leaves the map key with the last name, so the map key
    // alone does not say that a share is set.
    EXPECT_EQ("time_machine_share=\"\"\ntime_machine_share_map=\"Machines\"\n", ReadText("/etc/vexoinfo.conf"));

    // With an old name but no share there is nothing to rename.
    EXPECT_EQ(0, VEXOTimeMachineShareSet("Machines", "again"));
    EXPECT_TRUE(TakeStandinCalls().empty());

    // The Bonjour restart's result counts: a busy service lock fails the set.
    {
        // Holds the service lock from another process, with the same handshake as in the AFP test,
        // so that the restart within the set cannot get it.
        Child holder([](Child &self) {
            if (VLIBCFileLock(VLIBC_LOCK_SRVMGR | VLIBC_LOCK_EX, 0) != 0) {
                return 1;
            }
            self.Tell('h');
            self.Hear();
            return 0;
        });
        ASSERT_EQ('h', holder.Hear());
        EXPECT_EQ(-1, VEXOTimeMachineShareSet(nullptr, "locked"));
        holder.Tell('x');
        EXPECT_EQ(0, holder.Join());
    }
    EXPECT_TRUE(sb.SyslogHas("Failed to VLIBCINFOSetKeyValue 'time_machine_share', errno=0x400"));

    // Cleared before the four bad calls; the code checked after them is the one they leave behind.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOTimeMachineShareGet(nullptr, 4));
    EXPECT_EQ(-1, VEXOTimeMachineShareGet(name, 0));
    EXPECT_EQ(-1, VEXOTimeMachineShareSet("a", nullptr));
    EXPECT_EQ(-1, VEXOTimeMachineShareDelete(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    unlink("/etc/vexoinfo.conf");
    // A settings file that is not there is an error, in contrast to the absent key at the start of
    // the test. Set and delete fail as well, since they first have to read the current share.
    EXPECT_EQ(-1, VEXOTimeMachineShareGet(name, sizeof name));
    EXPECT_TRUE(sb.SyslogHas("Failed to VLIBCFileGetKeyValue 'time_machine_share', errno=0x900"));
    EXPECT_EQ(-1, VEXOTimeMachineShareSet(nullptr, "x"));
    EXPECT_TRUE(sb.SyslogHas("Failed to get time machine share, errno=0x[900]"));
    EXPECT_EQ(-1, VEXOTimeMachineShareDelete("x"));
}

TEST(NetBkp, SwitchAndService) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    FileServiceFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    for (const auto &[settings, enabled] : std::vector<std::pair<const char *, int>>{
             {"runnetbkp=\"yes\"\n", 1}, {"runnetbkp=\"Yes\"\n", 1}, {"runnetbkp=\"no\"\n", 0}, {"", 0}}) {
        SCOPED_TRACE(settings);
        Settings(settings);
        EXPECT_EQ(enabled, VEXONetBkpIsEnabled());
    }
    // Action 1 stops and 2 starts the two backup services, then sshd follows if supportssh is
    // exactly "yes" in lower case. Stopping restarts sshd rather than stopping it. An absent key
    // or file gives -1, but after both scripts have already run; an empty value is no error.
    struct Case {
        const char *factory;  // nullptr: no factory file
        int action;
        int rc;
        Calls calls;
    } cases[] = {
        {"supportssh=\"yes\"\n", 1, 0, {"S84rsyncd.sh stop", "S85vexonetbkpd.sh stop", "S95sshd.sh restart"}},
        {"supportssh=\"yes\"\n", 2, 0, {"S84rsyncd.sh start", "S85vexonetbkpd.sh start", "S95sshd.sh start"}},
        {"supportssh=\"YES\"\n", 2, 0, {"S84rsyncd.sh start", "S85vexonetbkpd.sh start"}},
        {"supportssh=\"\"\n", 1, 0, {"S84rsyncd.sh stop", "S85vexonetbkpd.sh stop"}},
        {"", 1, -1, {"S84rsyncd.sh stop", "S85vexonetbkpd.sh stop"}},
        {nullptr, 2, -1, {"S84rsyncd.sh start", "S85vexonetbkpd.sh start"}},
        {"supportssh=yes\n", 3, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.factory ? c.factory : "(none)") + std::to_string(c.action));
        if (c.factory) {
            Factory(c.factory);
        } else {
            unlink("/etc.defaults/vexoinfo.conf");
        }
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXONetBkpService(c.action));
        EXPECT_EQ(c.calls, TakeStandinCalls());
        if (c.rc < 0) {
            // An unknown action is refused as a bad parameter before any script runs; the other
            // failures come from the supportssh lookup.
            EXPECT_EQ(c.action == 3 ? 0x0D00 : 0x0A00, VLIBCErrGet());
        }
    }
    Factory("supportssh=yes\n");
    vexotest::SetStandinStatus("S84rsyncd.sh", "kill");
    EXPECT_EQ(-1, VEXONetBkpService(1));
    // A script that fails this way ends the sequence at once: neither the backup daemon nor sshd
    // is touched, although supportssh is on.
    EXPECT_EQ(Calls{"S84rsyncd.sh stop"}, TakeStandinCalls());
}

}  // namespace
