// The FTP and PPPoE switches: settings and programs, the PPPoE account in
// pppoe.conf (read back by the shell, as the start program reads it) and
// pap-secrets, and the connection state.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/service_standins.h"
#include "vexo/service.h"
#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"

using coretest::Child;
using coretest::ReadText;
using coretest::WriteText;
using vexotest::SignalRecorder;
using vexotest::TakeStandinCalls;

namespace {

using Calls = std::vector<std::string>;

void SwitchFixture(vexotest::Sandbox &sb) {
    vexotest::PlaceRecordingStandins(
        sb, {std::string(VEXO_RC_DIR) + "S99ftpd.sh", "/usr/sbin/adsl-start", "/usr/sbin/adsl-stop"});
    sb.WriteFile("/etc/vexoinfo.conf", "");
    sb.MakeDir("/etc/ppp");
}

// A lookup that returns 0 or less reads as "(none)", so a missing key can be compared like a
// value; the row without pppoe_enable in PPPoEState relies on that.
std::string Setting(const char *key) {
    char value[64] = "";
    return VLIBCFileGetKeyValue(VLIBC_INFO_CONF, key, value, sizeof value, 0) > 0 ? value : "(none)";
}

// A child that holds the settings lock until told.
struct SettingsLockHolder {
    // The child exits with 1 when it cannot take the lock and with 0 after it was told to go, and
    // the destructor checks for the 0.
    Child child{[](Child &self) {
        if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    }};
    // Waiting for the 'h' means the lock is already held when the declaration is done, so the
    // calls after it meet a busy lock without a race.
    SettingsLockHolder() { EXPECT_EQ('h', child.Hear()); }
    // Any message ends the child's Hear. Join then waits for its exit, so the lock is free again
    // once the scope is left.
    ~SettingsLockHolder() {
        child.Tell('x');
        EXPECT_EQ(0, child.Join());
    }
};

void UseSleepShim(vexotest::Sandbox &sb) {
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);  // lock time-outs pass at once
    // A preloaded library comes before the ASan runtime, which ASan's link order check rejects, so
    // the check is turned off. Options already set are kept: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
}

TEST(FtpSwitch, SettingScriptAndTests) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwitchFixture(sb);
    UseSleepShim(sb);
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(0, VEXOFtpIsEnabled());
    EXPECT_EQ(0, VEXOFtpIsRunning());
    EXPECT_EQ(0, VEXOFtpServiceSet(1));
    EXPECT_EQ("yes", Setting("runftpd"));
    EXPECT_EQ(Calls{"S99ftpd.sh start"}, TakeStandinCalls());
    EXPECT_EQ(1, VEXOFtpIsEnabled());
    EXPECT_EQ(0, VEXOFtpIsRunning());  // enabled, no ftpd
    {
        SignalRecorder ftpd("ftpd: accepting connections");
        EXPECT_EQ(1, VEXOFtpIsRunning());
        EXPECT_EQ(1, VEXOFtpRunningGet());
        // With the lock busy the two tests answer differently: the running test reports -1, while
        // the enabled test says 0, the same as for a service that is switched off.
        SettingsLockHolder busy;
        EXPECT_EQ(-1, VEXOFtpIsRunning());
        EXPECT_EQ(0, VEXOFtpIsEnabled());
    }
    vexotest::SetStandinStatus("S99ftpd.sh", "4");  // any status counts
    EXPECT_EQ(0, VEXOFtpServiceSet(0));
    EXPECT_EQ("no", Setting("runftpd"));
    EXPECT_EQ(Calls{"S99ftpd.sh stop"}, TakeStandinCalls());
    EXPECT_EQ(0, VEXOFtpIsEnabled());
    WriteText("/etc/vexoinfo.conf", "runftpd=\"YES\"\n");
    EXPECT_EQ(1, VEXOFtpIsEnabled());

    vexotest::SetStandinStatus("S99ftpd.sh", "kill");  // no status comes back
    EXPECT_EQ(-1, VEXOFtpServiceSet(1));
    // Empties the record of the "kill" run, so that the check for no calls below is about the
    // refused value 2 alone.
    TakeStandinCalls();
    // Clears the error code first, so that the 0x0D00 read afterwards must come from the refused
    // call.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFtpServiceSet(2));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument ((op == 1 || op == 0))=[0]"));
    EXPECT_TRUE(TakeStandinCalls().empty());
    unlink("/etc/vexoinfo.conf");
    // A folder at the file's path makes the read itself fail, which gives -1 and not the 0 of a
    // daemon that is not running.
    mkdir("/etc/vexoinfo.conf", 0755);  // the settings cannot be read
    EXPECT_EQ(-1, VEXOFtpIsRunning());
}

TEST(PPPoESwitch, StartStatusesAndStop) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwitchFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // Status 19 of adsl-start is handed to the caller as it is, while 1 and a lost status both
    // become -1. After each of these three the key reads "no", so a failed start does not stay
    // enabled.
    struct Case {
        const char *status;
        int rc;
        const char *enabled;
    } cases[] = {{"", 0, "yes"}, {"19", 19, "no"}, {"1", -1, "no"}, {"kill", -1, "no"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        vexotest::SetStandinStatus("adsl-start", c.status);
        EXPECT_EQ(c.rc, VEXOPPPoEServiceSet(1));
        EXPECT_EQ(c.enabled, Setting("pppoe_enable"));
        EXPECT_EQ(Calls{"adsl-start"}, TakeStandinCalls());
    }
    vexotest::SetStandinStatus("adsl-stop", "3");  // its status is not looked at
    EXPECT_EQ(0, VEXOPPPoEServiceSet(0));
    EXPECT_EQ("no", Setting("pppoe_enable"));
    EXPECT_EQ(Calls{"adsl-stop"}, TakeStandinCalls());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOPPPoEServiceSet(-1));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(TakeStandinCalls().empty());
}

// The struct starts zeroed and snprintf cuts what does not fit, always leaving a terminator. The
// longest values used below, 255 characters for the user and 31 for the password, must fit whole,
// or the comparison after reading back would fail.
VEXO_PPPOE_CONF Account(const char *eth, const std::string &user, const std::string &password) {
    VEXO_PPPOE_CONF c{};
    snprintf(c.interface, sizeof c.interface, "%s", eth);
    snprintf(c.user, sizeof c.user, "%s", user.c_str());
    snprintf(c.password, sizeof c.password, "%s", password.c_str());
    return c;
}

// The mask 07777 keeps the set-id and sticky bits too, so an extra one would show. A file that
// cannot be examined gives 0, which fails the 0600 checks.
mode_t ModeOf(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PPPoEAccount, NamesAndPasswordsReadBackUnchanged) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwitchFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The file starts with a comment, a foreign key between ETH and USER, and old values, so the
    // last check of this test can see what a rewrite keeps and where.
    WriteText(VEXO_PPPOE_CONF_PATH, "# PPPoE settings\nETH=eth9\nDEMAND=no\nUSER=old\n");
    struct Case {
        std::string user;
        std::string password;
        const char *secrets;  // the line of pap-secrets
    } cases[] = {
        {"plain@isp", "secret", "\"plain@isp\"\t*\t\"secret\"\n"},
        {"a#b", "p#ss word", "\"a#b\"\t*\t\"p#ss word\"\n"},
        {"two words", " lead and trail ", "\"two words\"\t*\t\" lead and trail \"\n"},
        {"it's", "q\"uo\\te", "\"it's\"\t*\t\"q\\\"uo\\\\te\"\n"},
        {"$(touch /tmp/x)", "`touch /tmp/x`", "\"$(touch /tmp/x)\"\t*\t\"`touch /tmp/x`\"\n"},
        {"a;touch /tmp/x;b", "$HOME", "\"a;touch /tmp/x;b\"\t*\t\"$HOME\"\n"},
        {"back\\slash", "*", "\"back\\\\slash\"\t*\t\"*\"\n"},
        {"'", "", "\"'\"\t*\t\"\"\n"},
        {std::string(255, '\''), std::string(31, '"'), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        VEXO_PPPOE_CONF in = Account("eth0", c.user, c.password);
        ASSERT_EQ(0, VEXOPPPoEConfSet(&in));
        VEXO_PPPOE_CONF out;
        // Fills the struct with 'Z' so that a field VEXOPPPoEConfGet leaves unwritten cannot pass
        // by holding zeros or the values of the row before.
        memset(&out, 'Z', sizeof out);
        ASSERT_EQ(0, VEXOPPPoEConfGet(&out));
        EXPECT_STREQ("eth0", out.interface);
        EXPECT_EQ(c.user, out.user);
        EXPECT_EQ(c.password, out.password);
        // The longest row has no expected line and is checked by reading back alone; made of
        // nothing but quote characters, it puts the most strain on the quoting.
        if (c.secrets) {
            EXPECT_EQ(c.secrets, ReadText(VEXO_PAP_SECRETS_PATH));
        }
        EXPECT_EQ(0600u, ModeOf(VEXO_PAP_SECRETS_PATH));
        EXPECT_FALSE(std::filesystem::exists("/etc/ppp/pap-secrets.tmp"));
        // The start program reads the file as shell text: the same name, nothing run.
        vexotest::RunResult r = sb.Run({"/bin/sh", "-c", ". /etc/ppp/pppoe.conf; printf %s \"$ETH:$USER\""});
        EXPECT_TRUE(r.ok()) << r.err;
        EXPECT_EQ("eth0:" + c.user, r.out);
        // Several names and passwords above contain "touch /tmp/x"; the file would appear if the
        // shell or the library ran one of them.
        EXPECT_FALSE(std::filesystem::exists("/tmp/x"));
    }
    // The other lines of pppoe.conf stay; the keys are written once.
    const std::string conf = ReadText(VEXO_PPPOE_CONF_PATH);
    // Position 0 anchors the match at the start of the file, so ETH and USER were replaced in
    // place around DEMAND. The text stops after USER's opening quote because the last name
    // consists of quotes, which are written in escaped form.
    EXPECT_EQ(0u, conf.find("# PPPoE settings\nETH='eth0'\nDEMAND=no\nUSER='"));
}

TEST(PPPoEAccount, OlderFilesAndMissingParts) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwitchFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The older unquoted form: "\#" in the name, a password with or without quotes.
    WriteText(VEXO_PPPOE_CONF_PATH, "ETH=eth1\nUSER=us\\#er\n");
    // The name also occurs in a comment line, which must not be taken for the account, and another
    // account comes first. The tab after the closing quote must not become part of the password.
    WriteText(VEXO_PAP_SECRETS_PATH, "# comment us\\#er * x\nother\t*\tno\nus\\#er\t*\t\"pw x\"\t\n");
    VEXO_PPPOE_CONF out;
    ASSERT_EQ(0, VEXOPPPoEConfGet(&out));
    EXPECT_STREQ("eth1", out.interface);
    EXPECT_STREQ("us#er", out.user);
    EXPECT_STREQ("pw x", out.password);
    // Blanks separate the fields here as tabs did before, and the two trailing ones are dropped:
    // "plain  " is read as "plain".
    WriteText(VEXO_PAP_SECRETS_PATH, "us\\#er * plain  \n");
    ASSERT_EQ(0, VEXOPPPoEConfGet(&out));
    EXPECT_STREQ("plain", out.password);

    // No line for the account, no account, no interface, no secrets file.
    WriteText(VEXO_PAP_SECRETS_PATH, "\"someone\"\t*\t\"else\"\n");
    ASSERT_EQ(0, VEXOPPPoEConfGet(&out));
    EXPECT_STREQ("eth1", out.interface);
    // The struct still held "us#er" and its password from the reads before, so the empty strings
    // show that both are cleared when the account has no secrets line.
    EXPECT_STREQ("", out.user);
    EXPECT_STREQ("", out.password);
    for (const char *conf : {"ETH=eth2\n", "ETH=eth2\nUSER=\n", "ETH=eth2\nUSER=''\n"}) {
        WriteText(VEXO_PPPOE_CONF_PATH, conf);
        ASSERT_EQ(0, VEXOPPPoEConfGet(&out)) << conf;
        EXPECT_STREQ("eth2", out.interface);
        EXPECT_STREQ("", out.user);
    }
    // A missing interface is an error, unlike the missing user above, which still succeeds with an
    // empty name.
    WriteText(VEXO_PPPOE_CONF_PATH, "USER=someone\n");
    EXPECT_EQ(-1, VEXOPPPoEConfGet(&out));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.rfind("Failed to get PPPoE ETH setting.[0x2000 ", 0) == 0;
    }
    EXPECT_TRUE(logged);
    WriteText(VEXO_PPPOE_CONF_PATH, "ETH=eth2\nUSER=someone\n");
    // Once an account is named, the secrets file has to open: its absence gives -1 rather than an
    // empty password.
    unlink(VEXO_PAP_SECRETS_PATH);
    EXPECT_EQ(-1, VEXOPPPoEConfGet(&out));
    logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.find(") Failed to open /etc/ppp/pap-secrets") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(PPPoEAccount, RefusedFieldsAndTheSecretsFileMode) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwitchFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    VEXO_PPPOE_CONF ok = Account("eth0", "user", "pw");
    ASSERT_EQ(0, VEXOPPPoEConfSet(&ok));
    // Both files are kept as text so that the refused calls, and later the failed write, can be
    // shown to have changed neither content.
    const std::string conf = ReadText(VEXO_PPPOE_CONF_PATH), secrets = ReadText(VEXO_PAP_SECRETS_PATH);
    // A line end in any field would add a line of its own to either file.
    for (const VEXO_PPPOE_CONF &bad : {Account("eth0", "us\ner", "pw"), Account("eth0", "user", "p\rw"),
                                       Account("eth0\n", "user", "pw"), Account("eth0", "user", "pw\nx * y")}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOPPPoEConfSet(&bad));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    // Filling the whole array leaves no terminator, so this field must be refused instead of being
    // read beyond its end.
    VEXO_PPPOE_CONF unterminated = ok;
    memset(unterminated.password, 'x', sizeof unterminated.password);
    EXPECT_EQ(-1, VEXOPPPoEConfSet(&unterminated));
    EXPECT_EQ(-1, VEXOPPPoEConfSet(nullptr));
    EXPECT_EQ(conf, ReadText(VEXO_PPPOE_CONF_PATH));
    EXPECT_EQ(secrets, ReadText(VEXO_PAP_SECRETS_PATH));

    // A stale temporary file readable by others is not reused; a link there is not followed.
    umask(0);
    WriteText("/etc/ppp/pap-secrets.tmp", "stale\n");
    chmod("/etc/ppp/pap-secrets.tmp", 0644);
    ASSERT_EQ(0, VEXOPPPoEConfSet(&ok));
    // The umask is 0 at this point, so the mode 0600 has to come from the writer itself and not
    // from the process's mask.
    EXPECT_EQ(0600u, ModeOf(VEXO_PAP_SECRETS_PATH));
    EXPECT_EQ(secrets, ReadText(VEXO_PAP_SECRETS_PATH));
    WriteText("/tmp/elsewhere", "keep\n");
    ASSERT_EQ(0, symlink("/tmp/elsewhere", "/etc/ppp/pap-secrets.tmp"));
    ASSERT_EQ(0, VEXOPPPoEConfSet(&ok));
    EXPECT_EQ("keep\n", ReadText("/tmp/elsewhere"));
    EXPECT_EQ(0600u, ModeOf(VEXO_PAP_SECRETS_PATH));
    EXPECT_FALSE(std::filesystem::exists("/etc/ppp/pap-secrets.tmp"));
    umask(022);

    // A folder that cannot take the temporary file: pap-secrets stays as it was.
    ASSERT_EQ(0, mkdir("/etc/ppp/pap-secrets.tmp", 0700));
    // The inner folder keeps the outer one from being empty, so neither unlink nor rmdir can clear
    // the temporary name and the write has to fail.
    ASSERT_EQ(0, mkdir("/etc/ppp/pap-secrets.tmp/x", 0700));
    EXPECT_EQ(-1, VEXOPPPoEConfSet(&ok));
    EXPECT_EQ(secrets, ReadText(VEXO_PAP_SECRETS_PATH));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged |= t.find(") Failed to open tmp file to write PPPoE setting (") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(PPPoEState, ConnectionAndRepair) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwitchFixture(sb);
    UseSleepShim(sb);
    VEXO_SANDBOX_BODY(sb);
    // A missing connection turns the key to "no" only when repair is asked for. A connection found
    // while the key is "no" runs adsl-stop with or without repair, and with no key at all nothing
    // is run or written.
    struct Case {
        const char *enabled;  // nullptr: no key
        bool connected;
        int repair;
        int rc;
        const char *after;
        Calls calls;
    } cases[] = {
        {"yes", true, 0, 1, "yes", {}},
        {"yes", true, 1, 1, "yes", {}},
        {"yes", false, 0, 0, "yes", {}},
        {"yes", false, 1, 0, "no", {}},
        {"no", true, 0, 0, "no", {"adsl-stop"}},
        {"no", true, 1, 0, "no", {"adsl-stop"}},
        {"no", false, 1, 0, "no", {}},
        {nullptr, true, 1, 0, "(none)", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.enabled ? c.enabled : "none") + (c.connected ? " connected" : "") +
                     (c.repair ? " repair" : ""));
        // The row without the key still gets a file with another setting, because a missing file
        // is an error of its own, tested at the end.
        WriteText("/etc/vexoinfo.conf", c.enabled ? std::string("pppoe_enable=\"") + c.enabled + "\"\n" : "x=1\n");
        // The optional ends the recorder with each pass, so a connection process of one row is
        // gone before the next is tried.
        std::optional<SignalRecorder> connect;
        if (c.connected) {
            connect.emplace("/bin/sh /usr/sbin/adsl-connect");
        }
        EXPECT_EQ(c.rc, c.repair ? VEXOPPPoEIsConnectedRepair() : VEXOPPPoEIsConnected(0));
        EXPECT_EQ(c.after, Setting("pppoe_enable"));
        EXPECT_EQ(c.calls, TakeStandinCalls());
    }
    WriteText("/etc/vexoinfo.conf", "pppoe_enable=\"yes\"\n");
    {
        SettingsLockHolder busy;
        EXPECT_EQ(-1, VEXOPPPoEIsConnected(0));
        EXPECT_EQ(-1, VEXOPPPoEIsConnected(1));
    }
    // With the settings file gone the state cannot be told, so the answer is -1 and not the 0 of
    // "not connected".
    unlink("/etc/vexoinfo.conf");
    EXPECT_EQ(-1, VEXOPPPoEIsConnected(0));
}

}  // namespace
