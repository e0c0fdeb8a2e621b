// The domain join and leave: the calls of net, nmblookup, kinit and the other
// tools in order, the state file, smb.conf's [global] section, smb.ads and
// krb5.conf as the real testparm and kinit read them, the restore on failure
// and the children that outlive the driver.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/domain_standins.h"
#include "vexo/wins.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

using coretest::ReadText;
using coretest::WriteText;
using vexotest::DomainCall;
using vexotest::SetDomainScript;
using vexotest::TakeDomainCalls;

namespace {

constexpr char kPrivate[] = "/usr/vexo/etc/private";
// Shared with the tool scripts: a test puts join.N or kinit.N here to set how call N ends, and the
// scripts leave their numbered copies of smb.ads and krb5.conf here to be read afterwards.
constexpr char kCopies[] = "/tmp/dstand";
// The [share] section is there to show that a join leaves other sections alone. The whole text is
// also compared with the backup and with the file restored after a failure.
constexpr char kWorkgroupConf[] =
    "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n\tnetbios name=NAS1\n\tserver string=Storage\n"
    "[share]\n\tpath=/volume1/share\n";
// A host already joined. A leave must take out "password server" and "client ldap sasl wrapping"
// and reset the realm, while "netbios name" has to survive.
constexpr char kAdsConf[] =
    "[global]\n\tworkgroup=DOM\n\tsecurity=ads\n\trealm=DOM.EXAMPLE\n\tnetbios name=NAS1\n"
    "\tpassword server=dc1\n\tclient ldap sasl wrapping=sign\n[share]\n\tpath=/volume1/share\n";
constexpr char kNsswitch[] = "passwd: files\nshadow: files\ngroup: files\nhosts: files dns\n";

// The answers of the tools: net ads info tells the realm for "-w", net lookup
// ldap one controller, nmblookup the workgroup DOM; each join command keeps a
// copy of smb.ads and kinit of krb5.conf, numbered by call.
constexpr char kNetScript[] =
    "case \"$1 $2\" in\n"
    "'ads info') [ \"$3\" = -w ] || exit 1; echo 'Realm=DOM.EXAMPLE'; echo 'LDAP port=389'; exit 0;;\n"
    "'lookup ldap') echo dc1.dom.example; exit 0;;\n"
    "'lookup dc') echo '10.0.0.9:DC1'; exit 0;;\n"
    "'ads join'|'rpc join') n=$(calls join); cp /usr/vexo/etc/smb.ads /tmp/dstand/smb.ads.$n;"
    " [ -f /tmp/dstand/join.$n ] && exit $(cat /tmp/dstand/join.$n); exit 0;;\n"
    "esac\n"
    "exit 0\n";
// The line with 00 holds the host's own name and is to be passed over; the workgroup is taken from
// the one with 1c and GROUP.
constexpr char kNmbScript[] =
    "echo 'Looking up status of '\"$3\"\n"
    "printf '\\tNAS1           #00$ -         B <ACTIVE>\\n'\n"
    "printf '\\tDOM            #1c$ - #GROUP$ B <ACTIVE>\\n'\n";
// "calls kinit" yields the number of this call. If a file kinit.N exists, call N prints its text
// on stderr and fails, which lets a test script a run of different failures.
constexpr char kKinitScript[] =
    "n=$(calls kinit); cp /etc/krb5.conf /tmp/dstand/krb5.conf.$n\n"
    "[ -f /tmp/dstand/kinit.$n ] && { cat /tmp/dstand/kinit.$n >&2; exit 1; }\n"
    "exit 0\n";
// The version question is answered without a record, so dirsvs.events holds just the
// notifications, in the order they came.
constexpr char kPluginScript[] =
    "#!/bin/sh\n"
    "[ \"$1\" = --sdk-mod-ver ] && { echo 1.0; exit 0; }\n"
    "echo \"$1 TYPE=$TYPE DOMAIN=$DOMAIN RESULT=$RESULT\" >> /tmp/dirsvs.events\n";

constexpr const char *kTools[] = {
    "/usr/vexo/bin/nmblookup",  "/usr/vexo/sbin/kinit",          "/usr/vexo/bin/vexosyncdctime",
    "/usr/vexo/bin/vexodctest", "/usr/vexo/etc/rc.d/S80samba.sh",
};

// Taking the record empties it, so OwnCalls keeps the calls it sorts out here for CallsHold to
// find later. Reset clears the list, or a case could be satisfied by calls of the one before.
std::vector<std::string> g_otherCalls;  // of the children, as "program arguments"

// Stages the host before the sandbox body starts; smbConf decides whether it begins in a workgroup
// or in a domain. Within the body, Reset brings it back between cases.
void PlaceJoinHost(vexotest::Sandbox &sb, const char *smbConf = kWorkgroupConf) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supporttrustdomain=\"no\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    sb.WriteFile(VEXO_SMB_CONF, smbConf);
    sb.WriteFile("/etc/nsswitch.conf", kNsswitch);
    sb.MakeDir(kPrivate);
    sb.MakeDir("/var/log");
    // The controllers are this host, where no KDC answers.
    sb.WriteFile("/etc/hosts", "127.0.0.1 localhost dc1 dc2 dc_1 dc1.dom.example\n");
    vexotest::PlaceDomainStandins(sb);
    for (const char *tool : kTools) {
        vexotest::PlaceDomainStandin(sb, tool);
    }
    sb.WriteFile("/usr/libexec/dirsvs_join/record", kPluginScript, 0755);
    sb.WriteFile("/usr/libexec/dirsvs_leave/record", kPluginScript, 0755);
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
}

// Starts every case from the same host: the scripts of the tools, smb.conf,
// no state, no copies.
void Reset(const char *smbConf = kWorkgroupConf) {
    WriteText(VEXO_SMB_CONF, smbConf);
    WriteText("/etc/nsswitch.conf", kNsswitch);
    unlink(VEXO_WINLOCK_STATE);
    unlink(VEXO_DOMAIN_INFO);
    unlink("/tmp/dirsvs.events");
    g_otherCalls.clear();
    // The counters go together with the copies, so numbering starts at 1 again and join.1 means
    // the first join command of the new case.
    system("rm -f /tmp/dstand/count.* /tmp/dstand/smb.ads.* /tmp/dstand/krb5.conf.* /tmp/dstand/join.*"
           " /tmp/dstand/kinit.*");
    SetDomainScript("net", kNetScript);
    SetDomainScript("nmblookup", kNmbScript);
    SetDomainScript("kinit", kKinitScript);
    SetDomainScript("wbinfo", "[ \"$1\" = -D ] && { echo 'Name : DOM'; echo 'SID               : S-1-5-21-7'; }\nexit 0\n");
    // Throws away what was recorded so far, which the first OwnCalls of the new case would
    // otherwise report.
    TakeDomainCalls();
}

// The calls made by this process itself, as "program arguments".  The
// children that outlive the driver make calls of their own; they are waited
// for by WaitForRefresh.
std::vector<std::string> OwnCalls(std::vector<DomainCall> *pCalls = nullptr) {
    // The parent's process id tells a call started directly by this test from one started by a
    // detached child. wbinfo and vexodctest are set aside in either case, so the expected lists do
    // not contain them.
    std::vector<DomainCall> calls = TakeDomainCalls();
    std::vector<std::string> lines;
    std::vector<DomainCall> own;
    for (const DomainCall &c : calls) {
        // The diagnostic runs detached, at a time of its own.
        if (c.ppid == getpid() && c.program != "wbinfo" && c.program != "vexodctest") {
            lines.push_back(c.program + " " + c.Line());
            own.push_back(c);
        } else {
            g_otherCalls.push_back(c.program + " " + c.Line());
        }
    }
    if (pCalls) {
        *pCalls = own;
    }
    return lines;
}

// Polls every 10 ms up to 3000 times, about 30 seconds, and tests the condition before the first
// pause.
template <typename Fn>
bool WaitFor(Fn done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool CallsHold(const std::string &line) {
    if (std::find(g_otherCalls.begin(), g_otherCalls.end(), line) != g_otherCalls.end()) {
        return true;
    }
    const std::string all = vexotest::UntakenDomainCallText();
    std::string rec = line;
    std::replace(rec.begin(), rec.end(), ' ', '\037');
    return all.find(rec + "\035") != std::string::npos;
}

// The list refresh after a join ends with the SMB databases' backup.
void WaitForRefresh() {
    EXPECT_TRUE(WaitFor([] { return CallsHold("S80samba.sh bkptdb"); }));

    // A list builder still at work would run on into the next case and mix its calls and files
    // with that case's.
    EXPECT_TRUE(WaitFor([] {
        return access(VEXO_DOMAIN_USER_PID, F_OK) != 0 && access(VEXO_DOMAIN_GROUP_PID, F_OK) != 0;
    }));
}

// The result of the read is ignored. The buffer starts empty, so a read that writes nothing gives
// "".
std::string State(const char *key) {
    char value[1024] = "";
    VLIBCFileGetKeyValue(VEXO_WINLOCK_STATE, key, value, sizeof value, 0);
    return value;
}

std::string Global(const char *key) {
    char value[1024] = "";
    // "(none)" tells a key that could not be read from one whose value is empty, which the checks
    // for removed settings depend on.
    if (VLIBCFileGetSectionValue(VEXO_SMB_CONF, "global", key, value, sizeof value) != 0) {
        return "(none)";
    }
    return value;
}

// testparm reads the file without a complaint.
// testparm loads the file, knows every parameter and shows the values.
void ExpectTestparmReads(vexotest::Sandbox &sb, const std::string &path,
                         const std::vector<std::string> &shown) {
    // testparm puts complaints on stderr and settings on stdout. An unknown parameter does not
    // stop the file from loading, so it is searched for by text. Settings are matched with their
    // tab and line feed: "realm = DOM" does not pass for "realm = DOM.EXAMPLE".
    vexotest::RunResult r = sb.Run({"testparm", "-s", path});
    EXPECT_NE(std::string::npos, r.err.find("Loaded services file OK.")) << path << "\n" << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Unknown parameter")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Ignoring")) << r.err;
    for (const std::string &line : shown) {
        EXPECT_NE(std::string::npos, r.out.find("\t" + line + "\n")) << line << "\n" << r.out;
    }
}

// Debian's kinit parses the file and gets as far as asking a KDC.
void ExpectKinitParses(vexotest::Sandbox &sb, const std::string &path) {
    vexotest::RunResult r = sb.Run({"/bin/sh", "-c",
                                    "echo pw | KRB5_CONFIG=\"$1\" KRB5CCNAME=FILE:/tmp/kcc timeout 20 "
                                    "/usr/bin/kinit admin@DOM.EXAMPLE",
                                    "sh", path});
    EXPECT_NE(0, r.exit_code);
    EXPECT_EQ(std::string::npos, r.err.find("Improper format of Kerberos configuration file")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Cannot contact any KDC")) << path << "\n" << r.err;
}

// info points into the strings of the same object, so a Request must not be copied: the copy's
// pointers would still lead to the original. The strings are handed over as writable memory
// because the join cuts the user name in place. With join set to 0 the request is a leave.
struct Request {
    VEXO_WIN_JOIN_INFO info{};
    std::string domain, user, password;
    Request(const char *d, const char *u, const char *p, const char *servers = "", int join = 1) {
        domain = d;
        user = u;
        password = p;
        info.bJoin = join;
        info.szDomain = domain.data();
        info.szUser = user.data();
        info.szPassword = password.data();
        snprintf(info.szPasswordServers, sizeof info.szPasswordServers, "%s", servers);
    }
};

// A shell that saw this text unquoted would split it at the blank, end the command at ";" and
// create /tmp/x. The tests look for that file and for "pa ss" on command lines.
constexpr char kPassword[] = "pa ss;\"$(touch /tmp/x)";

// A user name and a password server that begin with '-' reach every program
// as operands after "--", or as the value of an option that takes one
// ("-U name", "-S server"): never as options of their own.
TEST(WinJoin, NamesThatLookLikeOptionsAreNeverOptions) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c", "ip link set lo up"}).ok());
    Request r("dom.example", "-kitU", kPassword, "-kitd10");
    const int rc = VEXOWinJoin1(&r.info);
    EXPECT_EQ(0, rc);
    std::vector<DomainCall> calls;
    const std::vector<std::string> lines = OwnCalls(&calls);
    bool kinit = false, nmblookup = false;
    // afterEnd starts anew with each command, as "--" covers just the operands behind it. A "-kit"
    // argument in front of it is accepted only as the value of -U, -S, -w or -I.
    for (const DomainCall &c : calls) {
        bool afterEnd = false;
        for (size_t i = 0; i < c.args.size(); ++i) {
            const std::string &a = c.args[i];
            afterEnd = afterEnd || a == "--";
            if (a.rfind("-kit", 0) == 0) {
                const bool value = i > 0 && (c.args[i - 1] == "-U" || c.args[i - 1] == "-S" ||
                                             c.args[i - 1] == "-w" || c.args[i - 1] == "-I");
                EXPECT_TRUE(afterEnd || value) << c.program << " " << c.Line();
            }
        }
        kinit = kinit || (c.program == "kinit" && c.Line() == "-- -kitU@DOM.EXAMPLE");
        nmblookup = nmblookup || (c.program == "nmblookup" && c.Line() == "-A -- -kitd10");
    }
    // The loop above would also pass on an empty record, so both names must be seen to have
    // reached a program as operands.
    EXPECT_TRUE(kinit && nmblookup) << testing::PrintToString(lines);
    // The list refresh follows a successful join; waiting for it after a failure would only use up
    // the time limit.
    if (rc == 0) {
        WaitForRefresh();
    }
}

TEST(WinJoin, AdsJoinRetriesServersFromTheLastAndWritesTheFiles) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c", "ip link set lo up"}).ok());
    // The plain join and the one with -S dc2 fail; dc_1 is never handed on.
    WriteText("/tmp/dstand/join.1", "1");
    // The script ends call N with the code in join.N, so the first two joins fail and the third,
    // which has no file, succeeds.
    WriteText("/tmp/dstand/join.2", "1");
    // The user has a domain in front and a suffix behind. The suffix is cut at "@" in the caller's
    // own string, and the tools are then given "admin" alone, to which kinit's realm is added.
    Request r("dom.example", "DOM\\admin@dom.example", kPassword, "dc1,dc_1,dc2");
    EXPECT_EQ(0, VEXOWinJoin1(&r.info));
    EXPECT_EQ("DOM\\admin", r.user.substr(0, 9));  // cut in the caller's string
    EXPECT_STREQ("DOM\\admin", r.info.szUser);
    std::vector<DomainCall> calls;
    // The order matters. Realm and workgroup are found first, because the files need them. The
    // clock is set before kinit, because Kerberos refuses logins when clocks differ too much. SMB
    // restarts after the join, and the account is stored last. Once the plain join has failed, the
    // servers are tried from the right: dc2, then dc1.
    const std::vector<std::string> expected = {
        "net ads info -w dc1",
        "net lookup ldap -- DOM.EXAMPLE",
        "nmblookup -A -- dc1",
        "vexosyncdctime DOM.EXAMPLE",
        "kinit -- admin@DOM.EXAMPLE",
        "net ads join -U admin -s /usr/vexo/etc/smb.ads",
        "net ads join -U admin -s /usr/vexo/etc/smb.ads -S dc2",
        "net ads join -U admin -s /usr/vexo/etc/smb.ads -S dc1",
        "S80samba.sh stop",
        "S80samba.sh start",
        "net setauthuser -U admin",
    };
    EXPECT_EQ(expected, OwnCalls(&calls));
    // The password travels in two ways: through the environment for the join and setauthuser, and
    // on standard input with a line feed for kinit. Other programs must get it neither way, and it
    // may not stand on a command line, which other processes can read.
    for (const DomainCall &c : calls) {
        const bool secret = c.Line().rfind("ads join", 0) == 0 || c.Line().rfind("setauthuser", 0) == 0;
        if (secret) {
            EXPECT_EQ(std::optional<std::string>(kPassword), c.passwd) << c.Line();
        } else {
            EXPECT_FALSE(c.passwd) << c.Line();
        }
        if (c.program == "kinit") {
            EXPECT_EQ(std::string(kPassword) + "\n", c.input);
        } else {
            EXPECT_EQ("", c.input) << c.Line();
        }
        EXPECT_EQ(std::string::npos, c.Line().find("pa ss")) << c.Line();
    }
    // The variable is meant for the child alone. Left set in this process, it would be inherited
    // by the programs started later.
    EXPECT_EQ(nullptr, getenv("PASSWD"));
    EXPECT_NE(0, access("/tmp/x", F_OK));
    WaitForRefresh();

    EXPECT_EQ("success", State("VEXOWinJoin1"));
    EXPECT_EQ("success", State("winstate_error"));
    EXPECT_EQ("ads", Global("security"));
    EXPECT_EQ("DOM.EXAMPLE", Global("realm"));
    EXPECT_EQ("DOM", Global("workgroup"));
    EXPECT_EQ("dc1,dc_1,dc2", Global("password server"));
    // This setting belongs to the second round of joins, the one with signing; here the first
    // round succeeded.
    EXPECT_EQ("(none)", Global("client ldap sasl wrapping"));
    EXPECT_EQ("NAS1", Global("netbios name"));
    EXPECT_NE(std::string::npos, ReadText(VEXO_SMB_CONF).find("[share]\n\tpath=/volume1/share\n"));
    EXPECT_EQ(kWorkgroupConf, ReadText("/usr/vexo/etc/smb.conf.bak"));
    EXPECT_NE(0, access(VEXO_SMB_ADS, F_OK));
    const std::string ads = "[global]\nsecurity=ads\nworkgroup=DOM\nrealm=DOM.EXAMPLE\npassword server=dc1,dc_1,dc2\n";
    // The attempts differ in -S alone. Their temporary configuration is the same and keeps the
    // whole server list.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(ads, ReadText(std::string(kCopies) + "/smb.ads." + std::to_string(n)));
    }
    EXPECT_EQ("Workgroup: DOM\n", ReadText(VEXO_WORKGROUP_FILE));
    // Each server of the request becomes a kdc line in the order given, dc_1 among them, although
    // it was passed over for -S.
    EXPECT_EQ(
        "[libdefaults]\n\tdefault_realm = DOM.EXAMPLE\n\tdns_lookup_realm = true\n\tdns_lookup_kdc = true\n\n"
        "[realms]\n\tDOM.EXAMPLE = {\n\t\tkdc = dc1\n\t\tkdc = dc_1\n\t\tkdc = dc2\n\t}\n",
        ReadText(VEXO_KRB5_CONF));
    EXPECT_NE(std::string::npos, ReadText("/etc/nsswitch.conf").find("passwd: files winbind ldap"));
    EXPECT_EQ("--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n", ReadText("/tmp/dirsvs.events"));
    char joined[8] = "";
    VLIBCFileGetKeyValue("/etc/vexoinfo.conf", "domainjoined", joined, sizeof joined, 0);
    EXPECT_STREQ("yes", joined);

    // testparm prints its own spelling of a value: "ads" in the file is shown as "ADS".
    ExpectTestparmReads(sb, VEXO_SMB_CONF,
                        {"password server = dc1,dc_1,dc2", "realm = DOM.EXAMPLE", "security = ADS", "workgroup = DOM"});
    ExpectTestparmReads(sb, std::string(kCopies) + "/smb.ads.1", {"realm = DOM.EXAMPLE", "security = ADS"});
    ExpectKinitParses(sb, VEXO_KRB5_CONF);
}

TEST(WinJoin, FailedJoinRestoresAndLeavesTheDiagnosticRunning) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    // The two leftovers have different fates: the workgroup file is rewritten during the attempt
    // and has to come back, while the old user list is removed and stays removed.
    WriteText(VEXO_WORKGROUP_FILE, "Workgroup: OLD\n");
    WriteText("/usr/vexo/etc/private/domain_user", "old users\n");
    // Every join command fails: dc_1 is skipped, dc1 tried, then the NT4 join.
    for (int n = 1; n <= 5; ++n) {
        // Five files cover the whole run: calls 1 and 2 are the plain ADS joins, 3 and 4 repeat
        // them with signing, and 5 is the NT4 join by "net rpc".
        WriteText("/tmp/dstand/join." + std::to_string(n), "1");
    }
    Request r("dom.example", "admin", "secret", "dc_1,dc1");
    EXPECT_EQ(-1, VEXOWinJoin1(&r.info));
    const std::vector<std::string> expected = {
        "net ads info -w dc_1",
        "net lookup ldap -- DOM.EXAMPLE",
        "nmblookup -A -- dc_1",
        "vexosyncdctime DOM.EXAMPLE",
        "kinit -- admin@DOM.EXAMPLE",
        "net ads join -U admin -s /usr/vexo/etc/smb.ads",
        "net ads join -U admin -s /usr/vexo/etc/smb.ads -S dc1",
        "net ads join -U admin -s /usr/vexo/etc/smb.ads",  // with signing
        "net ads join -U admin -s /usr/vexo/etc/smb.ads -S dc1",
        "net lookup dc -- DOM",
        "net rpc join -U admin -s /usr/vexo/etc/smb.ads",
    };
    EXPECT_EQ(expected, OwnCalls());
    // The NT4 configuration, and the signing one before it.
    EXPECT_EQ("[global]\nsecurity=ads\nworkgroup=DOM\nclient ldap sasl wrapping=sign\nrealm=DOM.EXAMPLE\n"
              "password server=dc_1,dc1\n",
              ReadText(std::string(kCopies) + "/smb.ads.3"));
    const std::string nt4 = std::string(kCopies) + "/smb.ads.5";
    EXPECT_EQ("[global]\nsecurity=domain\nworkgroup=DOM\nrealm=*\nclient NTLMv2 auth=no\npassword server=dc_1,dc1\n",
              ReadText(nt4));
    ExpectTestparmReads(sb, nt4, {"security = DOMAIN", "workgroup = DOM"});
    EXPECT_TRUE(WaitFor([] { return CallsHold("vexodctest DOM DOM.EXAMPLE"); }));
    EXPECT_EQ(kWorkgroupConf, ReadText(VEXO_SMB_CONF));
    EXPECT_EQ("Workgroup: OLD\n", ReadText(VEXO_WORKGROUP_FILE));
    EXPECT_NE(0, access("/usr/vexo/etc/private/domain_user", F_OK));
    EXPECT_NE(0, access(VEXO_SMB_ADS, F_OK));
    // A step writes its result under its own name, while winstate_func and winstate_error name the
    // step that failed first. VEXOWinJoin1 stays at "start" here because the failure was recorded
    // by the step below it.
    EXPECT_EQ("join domain fail", State("WINICheckAndJoinDomain"));
    EXPECT_EQ("WINICheckAndJoinDomain", State("winstate_func"));
    EXPECT_EQ("join domain fail", State("winstate_error"));
    EXPECT_EQ("start", State("VEXOWinJoin1"));
    EXPECT_EQ(kNsswitch, ReadText("/etc/nsswitch.conf"));
    EXPECT_EQ("", ReadText("/tmp/dirsvs.events"));
}

TEST(WinJoin, KinitRetriesWithoutDnsKdcThenWithoutControllersThenJoinsNt4) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c", "ip link set lo up"}).ok());
    for (int n = 1; n <= 3; ++n) {
        // The message names the cause as an unreachable KDC, which is what makes the login try
        // again with another krb5.conf.
        WriteText("/tmp/dstand/kinit." + std::to_string(n),
                  "kinit: Cannot contact any KDC for realm 'DOM.EXAMPLE' while getting initial credentials\n");
    }
    // "DOM" has no dot and serves as the NetBIOS name, so no nmblookup is needed. The realm is
    // left empty and has to be learned from the controller, asked as "dc1" without its port.
    Request r("DOM", "admin", "secret", "dc1:88,*");
    r.info.szRealm[0] = '\0';
    EXPECT_EQ(0, VEXOWinJoin1(&r.info));
    // The clock is set before each login. After the third failure no ADS join is tried: the run
    // goes on to the NT4 controller lookup and "net rpc join", and success there counts as success
    // of the request.
    const std::vector<std::string> expected = {
        "net ads info -w dc1",
        "net lookup ldap -- DOM.EXAMPLE",
        "vexosyncdctime DOM.EXAMPLE",  // DOM is the NetBIOS name
        "kinit -- admin@DOM.EXAMPLE",
        "vexosyncdctime DOM.EXAMPLE",
        "kinit -- admin@DOM.EXAMPLE",
        "vexosyncdctime DOM.EXAMPLE",
        "kinit -- admin@DOM.EXAMPLE",
        "net lookup dc -- DOM",
        "net rpc join -U admin -s /usr/vexo/etc/smb.ads",
        "S80samba.sh stop",
        "S80samba.sh start",
        "net setauthuser -U admin",
    };
    EXPECT_EQ(expected, OwnCalls());
    WaitForRefresh();
    // The three files differ below this head: first the controller with the DNS lookup of KDCs on,
    // then the controller with that lookup off, then the lookup on and no controller. In the kdc
    // lines the port of "dc1:88" is dropped and "*" is left out.
    const std::string head = "[libdefaults]\n\tdefault_realm = DOM.EXAMPLE\n\tdns_lookup_realm = true\n";
    EXPECT_EQ(head + "\tdns_lookup_kdc = true\n\n[realms]\n\tDOM.EXAMPLE = {\n\t\tkdc = dc1\n\t}\n",
              ReadText(std::string(kCopies) + "/krb5.conf.1"));
    EXPECT_EQ(head + "\tdns_lookup_kdc = false\n\n[realms]\n\tDOM.EXAMPLE = {\n\t\tkdc = dc1\n\t}\n",
              ReadText(std::string(kCopies) + "/krb5.conf.2"));
    EXPECT_EQ(head + "\tdns_lookup_kdc = true\n\n[realms]\n\tDOM.EXAMPLE = {\n\t}\n",
              ReadText(std::string(kCopies) + "/krb5.conf.3"));
    // The third file names no controller, so the message about contacting a KDC is expected of the
    // first two only.
    for (int n = 1; n <= 2; ++n) {
        ExpectKinitParses(sb, std::string(kCopies) + "/krb5.conf." + std::to_string(n));
    }
    // kinit's own message becomes the state, without its line feed.
    EXPECT_EQ("kinit: Cannot contact any KDC for realm 'DOM.EXAMPLE' while getting initial credentials",
              State("WINIDoKrb5Login"));
    // The first failure stays through the run's success.
    EXPECT_EQ("WINIDoKrb5Login", State("winstate_func"));
    EXPECT_EQ("success", State("VEXOWinJoin1"));
    EXPECT_EQ("domain", Global("security"));
    EXPECT_EQ("*", Global("realm"));
    EXPECT_EQ("no", Global("client NTLMv2 auth"));
    EXPECT_EQ("DOM", Global("workgroup"));
    // Unlike in krb5.conf, the server list stands here as it was given, port and "*" included.
    EXPECT_EQ("dc1:88,*", Global("password server"));
    ExpectTestparmReads(sb, VEXO_SMB_CONF, {"security = DOMAIN", "workgroup = DOM"});
}

// A listener on port 445 of this sandbox's own loopback.
struct SmbListener {
    // Close-on-exec keeps programs started by the join from inheriting the socket. One that
    // outlives the join would otherwise hold port 445 open after the listener is closed.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SmbListener() {
        int on = 1;
        // Lets the port be bound again while old connections on it linger in the kernel.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(445);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin)) << strerror(errno);
        EXPECT_EQ(0, listen(fd, 8));
    }
    ~SmbListener() { close(fd); }
};

TEST(WinJoin, RecentControllerIsTestedOnPort445) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c", "ip link set lo up"}).ok());
    // A controller recorded a short time ago is tested on port 445 after the join. At 20 seconds
    // the outcome depends on the listener. At 40 seconds the record is too old, so the join
    // succeeds although nobody listens.
    struct Case {
        int age;        // of the record, in seconds
        bool listener;  // on 127.0.0.1:445
        int result;
    } cases[] = {{20, false, -1}, {20, true, 0}, {40, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.age) + (c.listener ? " listening" : ""));
        Reset();
        // The listener lives for one row: leaving the loop body closes the socket.
        std::optional<SmbListener> listener;
        if (c.listener) {
            listener.emplace();
        }
        ASSERT_EQ(0, VEXOWinDomainInfoSet("ads:dc_name", "%s", "127.0.0.1"));
        // Writing the time by hand, after the name, makes the record look c.age seconds old
        // without waiting.
        ASSERT_EQ(0, VEXOWinDomainInfoSet("ads:mtime", "%lld", static_cast<long long>(time(nullptr) - c.age)));
        Request r("dom.example", "admin", "secret", "dc1");
        EXPECT_EQ(c.result, VEXOWinJoin1(&r.info));
        std::vector<std::string> calls = OwnCalls();
        ASSERT_FALSE(calls.empty());
        if (c.result == 0) {
            EXPECT_EQ("net setauthuser -U admin", calls.back());
            EXPECT_EQ("success", State("VEXOWinJoin1"));
            WaitForRefresh();
        } else {
            // The join, then the port test's NetBIOS lookup; SMB is left alone.
            ASSERT_GE(calls.size(), 2u);
            // The join command itself succeeded, yet the request fails as a whole. smb.conf is put
            // back and no S80samba.sh call follows, so SMB is not restarted.
            EXPECT_EQ("net ads join -U admin -s /usr/vexo/etc/smb.ads", calls[calls.size() - 2]);
            EXPECT_EQ("nmblookup 127.0.0.1", calls.back());
            EXPECT_EQ("445/tcp is unreachable for DC. Please check the network and firewall settings.",
                      State("VEXOWinJoin1"));
            EXPECT_TRUE(sb.SyslogHas("445/tcp for DC [127.0.0.1] is unreachable. Please check your network or "
                                     "firewall settings."));
            EXPECT_TRUE(WaitFor([] { return CallsHold("vexodctest DOM DOM.EXAMPLE"); }));
            EXPECT_EQ(kWorkgroupConf, ReadText(VEXO_SMB_CONF));
        }
    }
}

TEST(WinJoin, LeaveToWorkgroup) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb, kAdsConf);
    VEXO_SANDBOX_BODY(sb);
    // Forbidden characters, a line feed among them, change nothing.
    for (const char *bad : {"WORK;GROUP", "WORK\nGROUP", "A/B", "a=b"}) {
        Reset(kAdsConf);
        Request r(bad, "", "", "", 0);
        EXPECT_EQ(-1, VEXOWinJoin1(&r.info));
        EXPECT_EQ("Invalid workgroup name.", State("VEXOWinJoin1"));
        EXPECT_EQ(kAdsConf, ReadText(VEXO_SMB_CONF));
        // The name is checked before any tool runs, so a bad one does not stop SMB.
        EXPECT_TRUE(OwnCalls().empty());
    }

    Reset(kAdsConf);
    WriteText("/etc/nsswitch.conf", "passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\n");
    Request r("WorkGroup", "", "", "", 0);
    // With this flag the leave makes no S80samba.sh call at all; the second request below leaves
    // it at zero and gets the stop and the start.
    r.info.bKeepSMBStopped = 1;
    EXPECT_EQ(0, VEXOWinJoin1(&r.info));
    EXPECT_TRUE(OwnCalls().empty());  // SMB stays stopped
    EXPECT_EQ("user", Global("security"));
    EXPECT_EQ("*", Global("realm"));
    // The workgroup is stored in capitals, so "WorkGroup" becomes "WORKGROUP".
    EXPECT_EQ("WORKGROUP", Global("workgroup"));
    EXPECT_EQ("(none)", Global("password server"));
    EXPECT_EQ("(none)", Global("client ldap sasl wrapping"));
    EXPECT_EQ("NAS1", Global("netbios name"));
    EXPECT_EQ(std::string::npos, ReadText("/etc/nsswitch.conf").find("winbind"));
    // The event names the domain that was left. smb.conf holds "*" as its realm by now, so the
    // name has to be taken from the state before the change.
    EXPECT_EQ("--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n", ReadText("/tmp/dirsvs.events"));
    EXPECT_EQ("success", State("VEXOWinJoin1"));
    char joined[8] = "";
    VLIBCFileGetKeyValue("/etc/vexoinfo.conf", "domainjoined", joined, sizeof joined, 0);
    EXPECT_STREQ("no", joined);
    ExpectTestparmReads(sb, VEXO_SMB_CONF, {"netbios name = NAS1", "realm = *", "security = USER"});

    // With SMB: stopped first, started at the end.
    Reset(kAdsConf);
    Request again("WorkGroup", "", "", "", 0);
    EXPECT_EQ(0, VEXOWinJoin1(&again.info));
    EXPECT_EQ((std::vector<std::string>{"S80samba.sh stop", "S80samba.sh start"}), OwnCalls());
}

TEST(WinJoin, RequestTextsWithLineBreaksAreRefused) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    // A row hides a line break in one text of the request. The configuration files are read line
    // by line, so the first row, written out, would add the setting "security=user", and the
    // fourth an extra kdc entry. A carriage return is refused as well.
    struct Case {
        const char *domain, *user, *servers, *realm, *netbios;
    } cases[] = {
        {"dom.example\nsecurity=user", "admin", "", "", ""},
        {"dom.example", "admin\n", "", "", ""},
        {"dom.example", "admin", "dc1\n[x]", "", ""},
        {"dom.example", "admin", "", "DOM.EXAMPLE\n\tkdc = evil", ""},
        {"dom.example", "admin", "", "", "DOM\r"},
    };
    for (const Case &c : cases) {
        Reset();
        Request r(c.domain, c.user, "secret", c.servers);
        snprintf(r.info.szRealm, sizeof r.info.szRealm, "%s", c.realm);
        snprintf(r.info.szNetBIOSDomain, sizeof r.info.szNetBIOSDomain, "%s", c.netbios);
        EXPECT_EQ(-1, VEXOWinJoin1(&r.info));
        EXPECT_EQ("Error System.", State("VEXOWinJoin1"));
        EXPECT_TRUE(OwnCalls().empty());
        EXPECT_EQ(kWorkgroupConf, ReadText(VEXO_SMB_CONF));
        // Not even the backup exists, so the refusal comes before the work on smb.conf begins.
        EXPECT_NE(0, access("/usr/vexo/etc/smb.conf.bak", F_OK));
    }
    // NULL texts.
    Reset();
    Request r("dom.example", "admin", "secret");
    r.info.szPassword = nullptr;
    EXPECT_EQ(-1, VEXOWinJoin1(&r.info));
    EXPECT_EQ(-1, VEXOWinJoin1(nullptr));
    EXPECT_EQ("Error System.", State("VEXOWinJoin1"));
}

TEST(WinJoin, StateKeepsTheFirstFailure) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/var/log");
    VEXO_SANDBOX_BODY(sb);
    // "start" fills an empty record and the first failure replaces it. From then on neither a
    // second failure nor "start" nor "success" moves the pair, while the entry under the step's
    // own key is updated all the same.
    struct Step {
        const char *key, *value;
        const char *func, *error;  // the pair afterwards
    } steps[] = {
        {"VEXOWinJoin1", "start", "VEXOWinJoin1", "start"},
        {"WINIWorkgroup", "Can't get domain workgroup.", "WINIWorkgroup", "Can't get domain workgroup."},
        {"VEXOWinJoin1", "Error System.", "WINIWorkgroup", "Can't get domain workgroup."},
        {"VEXOWinJoin1", "start", "WINIWorkgroup", "Can't get domain workgroup."},
        {"VEXOWinJoin1", "success", "WINIWorkgroup", "Can't get domain workgroup."},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(0, WINIState1Set(s.key, s.value));
        EXPECT_EQ(s.value, State(s.key));
        EXPECT_EQ(s.func, State("winstate_func"));
        EXPECT_EQ(s.error, State("winstate_error"));
    }
    // Recorded texts that "start" or "success" begin with, an empty one too, give way.
    for (const char *recorded : {"", "st", "succ", "success"}) {
        WriteText(VEXO_WINLOCK_STATE, std::string("winstate_func=X\nwinstate_error=") + recorded + "\n");
        EXPECT_EQ(0, WINIState1Set("WININt4Join", "Error System."));
        EXPECT_EQ("WININt4Join", State("winstate_func")) << recorded;
    }
    // "starts" is longer than "start" and so is not a beginning of it. It counts as a recorded
    // failure and must stay.
    WriteText(VEXO_WINLOCK_STATE, "winstate_func=X\nwinstate_error=starts\n");
    EXPECT_EQ(0, WINIState1Set("WININt4Join", "Error System."));
    EXPECT_EQ("X", State("winstate_func"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, WINIState1Set(nullptr, "x"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, WINIState1Set("x", nullptr));
    // The two messages spell the null constant differently, once expanded and once as NULL, and
    // are matched as they stand.
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szKey)=[0]"));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (NULL != szValue)=[0]"));
}

TEST(WinJoinSteps, WorkgroupLookupSkipsServicesAndUnusableAnswers) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    // dc1 answers only with INet~Services, dc2 with a name holding a control
    // character, dc3 with the domain.
    SetDomainScript("nmblookup",
                    "case \"$3\" in\n"
                    "dc1) printf '\\tINet~Services  #1c$ - #GROUP$ B <ACTIVE>\\n';;\n"
                    "dc2) printf '\\tBAD\\033X #1c$ - #GROUP$ B <ACTIVE>\\n';;\n"
                    "dc3) printf '\\tNAS1 #00$ - B\\n\\tDOM2 #1c$ - #GROUP$ B <ACTIVE>\\n';;\n"
                    "esac\n");
    char wg[64] = "";
    // Traced: "*" is skipped, "dc1:139" loses its port and "dc3\n" its line feed, and dc4 is not
    // asked because dc3 has already answered with a usable name.
    EXPECT_EQ(0, WINIWorkgroup(wg, sizeof wg, "*,dc1:139,dc2,dc3\n,dc4"));
    EXPECT_STREQ("DOM2", wg);
    EXPECT_EQ((std::vector<std::string>{"nmblookup -A -- dc1", "nmblookup -A -- dc2", "nmblookup -A -- dc3"}), OwnCalls());
    EXPECT_EQ("Workgroup: DOM2\n", ReadText(VEXO_WORKGROUP_FILE));
    EXPECT_TRUE(sb.SyslogHas("didn't find workgroup name!! check target=dc1"));
    EXPECT_TRUE(sb.SyslogHas("get domain workgroup:DOM2"));
    char read[64] = "";
    EXPECT_EQ(0, WINIReadADSWorkgroup(read, sizeof read));
    EXPECT_STREQ("DOM2", read);

    EXPECT_EQ(-1, WINIWorkgroup(wg, sizeof wg, "dc1"));
    EXPECT_EQ("Can't get domain workgroup.", State("WINIWorkgroup"));
    EXPECT_EQ(-1, WINIWorkgroup(nullptr, 0, "dc1"));

    // The ADS edit takes the name of the workgroup file; without one it fails
    // and smb.conf stays as it was.
    Request r("dom.example", "admin", "x");
    snprintf(r.info.szRealm, sizeof r.info.szRealm, "DOM.EXAMPLE");
    // The last argument asks for signing, which adds "client ldap sasl wrapping=sign".
    EXPECT_EQ(0, ErrWINISmbConfModify1(&r.info, 1, 1));
    EXPECT_EQ("DOM2", Global("workgroup"));
    EXPECT_EQ("sign", Global("client ldap sasl wrapping"));
    // The rows are no file, no name after the colon, no colon, and no text. The cast gives the
    // list one element type; a bare nullptr beside string literals would not compile here.
    for (const char *text : {static_cast<const char *>(nullptr), "Workgroup:\n", "Workgroup\n", ""}) {
        WriteText(VEXO_SMB_CONF, kWorkgroupConf);
        if (text) {
            WriteText(VEXO_WORKGROUP_FILE, text);
        } else {
            unlink(VEXO_WORKGROUP_FILE);
        }
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, ErrWINISmbConfModify1(&r.info, 1, 0)) << (text ? text : "(none)");
        EXPECT_EQ(kWorkgroupConf, ReadText(VEXO_SMB_CONF));
    }
    // The 2 is ENOENT, the system's code for a file that does not exist.
    EXPECT_TRUE(sb.SyslogHas("can't open workgroup file (2)"));
    // A file without [global] is not given one.
    WriteText(VEXO_SMB_CONF, "[share]\n\tpath=/x\n");
    EXPECT_EQ(-1, ErrWINISmbConfModify1(&r.info, 0, 0));
}

TEST(WinJoinSteps, DomainInfoFreshness) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    char dc[64];
    unlink(VEXO_DOMAIN_INFO);
    EXPECT_EQ(0, VEXOWinDomainInfoIsFresh("ads:dc_name", "ads:mtime", dc, sizeof dc));
    const long long now = time(nullptr);
    const std::string dc1 = "ads:dc_name=dc1\nads:mtime=";
    // A record is fresh if it names a server and is not too old: 10 seconds pass, 60 do not. A
    // missing time or one in the future does not spoil it, but a missing server key does.
    struct Case {
        std::string text;
        int fresh;
    } cases[] = {
        {"ads:dc_name=dc1\n", 1},  // no time: fresh
        {dc1 + std::to_string(now - 10) + "\n", 1},
        {dc1 + std::to_string(now + 100) + "\n", 1},  // ahead of the clock
        {dc1 + std::to_string(now - 60) + "\n", 0},
        {"rpc:desthost=dc9\n", 0},
    };
    for (const Case &c : cases) {
        WriteText(VEXO_DOMAIN_INFO, c.text);
        dc[0] = '\0';
        EXPECT_EQ(c.fresh, VEXOWinDomainInfoIsFresh("ads:dc_name", "ads:mtime", dc, sizeof dc)) << c.text;
    }
    EXPECT_EQ(0, VEXOWinDomainInfoSet("rpc:desthost", "%s", "dc7"));
    EXPECT_EQ(1, VEXOWinDomainInfoIsFresh("rpc:desthost", "rpc:mtime", dc, sizeof dc));
    EXPECT_STREQ("dc7", dc);
    // -1 is kept for bad arguments, apart from 0, which means that the record is old or absent.
    EXPECT_EQ(-1, VEXOWinDomainInfoIsFresh("rpc:desthost", "rpc:mtime", dc, 0));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (0 < cbDC)=[0]"));
    EXPECT_EQ(-1, VEXOWinDomainInfoIsFresh(nullptr, "rpc:mtime", dc, sizeof dc));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szServerKey)=[0]"));
}

TEST(WinJoinSteps, OutsideTextsReachTheToolsAsOneArgument) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    // Both kinds of quotes, a semicolon and a substitution: a shell on the way would change the
    // name or create /tmp/x.
    const std::string user = "a;b\"c'$(touch /tmp/x)";
    Request r("dom.example", user.c_str(), "p;w\"$(touch /tmp/y)");
    // The steps are called directly, so the test fills in the realm and the NetBIOS name that
    // VEXOWinJoin1 would have found.
    snprintf(r.info.szRealm, sizeof r.info.szRealm, "DOM.EXAMPLE");
    snprintf(r.info.szNetBIOSDomain, sizeof r.info.szNetBIOSDomain, "DOM");
    EXPECT_EQ(0, WINICheckAndJoinDomain(&r.info, 1, 0));
    EXPECT_EQ(0, WINIDoKrb5Login(&r.info, 0));
    EXPECT_EQ(0, VEXOWinSetWbinfoAuthUser("DOM", user.c_str(), r.password.c_str()));
    std::vector<DomainCall> calls;
    OwnCalls(&calls);
    // Ends the test before the indexing below if a call is missing. Call 0 is the join, 2 is kinit
    // and 3 is setauthuser. Arguments are compared as lists, because a joined line would not show
    // a name split in two.
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ((std::vector<std::string>{"ads", "join", "-U", user, "-s", VEXO_SMB_ADS}), calls[0].args);
    EXPECT_EQ((std::vector<std::string>{"--", user + "@DOM.EXAMPLE"}), calls[2].args);
    EXPECT_EQ(r.password + "\n", calls[2].input);
    EXPECT_EQ((std::vector<std::string>{"setauthuser", "-U", user}), calls[3].args);
    EXPECT_EQ(std::optional<std::string>(r.password), calls[3].passwd);
    EXPECT_NE(0, access("/tmp/x", F_OK));
    EXPECT_NE(0, access("/tmp/y", F_OK));
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        EXPECT_EQ(std::string::npos, l.text.find("p;w")) << l.text;
    }
    EXPECT_EQ(std::string::npos, ReadText("/usr/vexo/etc/private/last_join_info").find("p;w"));
}

TEST(WinJoin, RunningListBuildersAreStoppedBeforeTheRefresh) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    // A builder of its own session, as the list builds run.
    const pid_t builder = fork();
    if (builder == 0) {
        // setsid makes the child the leader of a new session and process group, so a signal to its
        // group reaches it and spares the test.
        setsid();
        execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        // Reached only if exec fails; _exit ends the child without running the test program's exit
        // handlers.
        _exit(127);
    }
    ASSERT_GT(builder, 0);
    WriteText(VEXO_DOMAIN_USER_PID, std::to_string(builder) + "\n");
    WriteText(VEXO_DOMAIN_LIST, "DOM\n");
    WriteText("/usr/vexo/etc/private/.db.domain_user", "old");
    WriteText("/usr/vexo/etc/private/.db.domain_group.tmp.1", "old");
    // This mark and the unfinished database above belong to the old lists; both have to be gone
    // once the join returns.
    WriteText("/usr/vexo/etc/private/.cannot_connect_to_dc", "");
    Request r("DOM", "admin", "secret");
    snprintf(r.info.szRealm, sizeof r.info.szRealm, "dom.example");
    EXPECT_EQ(0, VEXOWinJoin1(&r.info));
    // Gone, whoever reaped it (the driver's wait may have).
    EXPECT_TRUE(WaitFor([&] {
        // The child belongs to this test, so until it is collected it stays a zombie and kill(pid,
        // 0) still succeeds. WNOHANG keeps the poll from blocking.
        waitpid(builder, nullptr, WNOHANG);
        return kill(builder, 0) != 0;
    }));
    // Its pid file went with it (a new build may have written its own).
    EXPECT_NE(std::to_string(builder) + "\n", ReadText(VEXO_DOMAIN_USER_PID));
    EXPECT_NE(0, access("/usr/vexo/etc/private/.db.domain_group.tmp.1", F_OK));
    EXPECT_NE(0, access("/usr/vexo/etc/private/.cannot_connect_to_dc", F_OK));
    EXPECT_EQ("DOM.EXAMPLE", Global("realm"));  // the given realm, upper-cased
    OwnCalls();
    WaitForRefresh();
}

TEST(WinAdvConf, SelectorsWriteTheirKeys) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    // The virtual pair gives the sandbox a network interface that exists and is up, for the checks
    // of interface names.
    ASSERT_TRUE(sb.Run({"/bin/sh", "-c",
                        "ip link add veth0 type veth peer name veth1 && ip link set veth0 up && ip link set veth1 up"})
                    .ok());
    VEXO_WIN_ADVCONF zero;
    unlink(VEXO_SMBINFO_CONF);
    EXPECT_EQ(0, VEXOWinGetAdvConf(&zero));
    // With no file the value is 0, although a stored 0 is read back as 1 further down.
    EXPECT_EQ(0, zero.winbindExpandGroups);

    VEXO_WIN_ADVCONF conf{};
    conf.bFollowSymlinks = 1;
    conf.bWideLinks = 1;
    conf.bVfsDirsort = 1;
    conf.logLevel = 3;
    snprintf(conf.szVetoFiles, sizeof conf.szVetoFiles, "/*.tmp/");
    conf.bServerSigning = 1;
    conf.winbindExpandGroups = 4;
    // eth9 does not exist and has to be dropped, so the file gets veth0 alone.
    snprintf(conf.szRegisterNIC, sizeof conf.szRegisterNIC, "veth0,eth9");
    // A leftover work file must not become part of the options.
    WriteText("/usr/vexo/etc/smbinfo.conf.tmp", "[global]\n    stale=yes\n");
    WriteText(VEXO_SMBINFO_CONF, "[global]\n    keep=1\n[other]\n    x=y\n");
    EXPECT_EQ(0, VEXOWinSetAdvConf(conf, 1));
    std::string text = ReadText(VEXO_SMBINFO_CONF);
    // One request field can lead to more than one line: bWideLinks also writes "allow insecure
    // widelinks". The older "keep=1" in [global] stays, while the section [other] is not carried
    // over.
    for (const char *line : {"    keep=1\n", "    follow symlinks=yes\n", "    wide links=yes\n",
                             "    allow insecure widelinks=yes\n", "    msdfs root=no\n", "    vfs objects=dirsort\n",
                             "    log level=3\n", "    veto files=/*.tmp/\n", "    reset on zero vc=no\n"}) {
        EXPECT_NE(std::string::npos, text.find(line)) << line << text;
    }
    // Signing is set in conf but belongs to selector 2, so selector 1 must not write it.
    EXPECT_EQ(std::string::npos, text.find("server signing")) << text;
    EXPECT_EQ(std::string::npos, text.find("stale")) << text;
    EXPECT_EQ(std::string::npos, text.find("[other]")) << text;
    EXPECT_NE(0, access("/usr/vexo/etc/smbinfo.conf.tmp", F_OK));

    EXPECT_EQ(0, VEXOWinSetAdvConf(conf, 2));
    text = ReadText(VEXO_SMBINFO_CONF);
    // Selector 2 adds its own keys and keeps what selector 1 wrote, as "follow symlinks" shows.
    for (const char *line : {"    server signing=yes\n", "    enable nt4 enum=no\n", "    advanced_domain_option=no\n",
                             "    winbind expand groups=4\n", "    register nic=veth0\n", "    follow symlinks=yes\n"}) {
        EXPECT_NE(std::string::npos, text.find(line)) << line << text;
    }
    VEXO_WIN_ADVCONF back;
    EXPECT_EQ(0, VEXOWinGetAdvConf(&back));
    EXPECT_EQ(1, back.bFollowSymlinks);
    EXPECT_EQ(1, back.bWideLinks);
    EXPECT_EQ(1, back.bVfsDirsort);
    EXPECT_EQ(0, back.bMsdfsRoot);
    EXPECT_EQ(3, back.logLevel);
    EXPECT_EQ(1, back.bServerSigning);
    EXPECT_EQ(4, back.winbindExpandGroups);
    EXPECT_STREQ("/*.tmp/", back.szVetoFiles);
    EXPECT_STREQ("veth0", back.szRegisterNIC);

    conf.winbindExpandGroups = 0;
    conf.bMsdfsRoot = 1;
    // Selector 3 covers both groups: "msdfs root" from selector 1 and "winbind expand groups" from
    // selector 2 change in one call.
    EXPECT_EQ(0, VEXOWinSetAdvConf(conf, 3));
    EXPECT_EQ(0, VEXOWinGetAdvConf(&back));
    EXPECT_EQ(1, back.winbindExpandGroups);  // 0 is read as 1
    EXPECT_EQ(1, back.bMsdfsRoot);

    const std::string before = ReadText(VEXO_SMBINFO_CONF);
    // These are the values on either side of the valid range 1 to 3.
    for (int selector : {0, 4}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOWinSetAdvConf(conf, selector));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    // Written out, the line feed would add a second "log level" line. Comparing the whole file
    // shows that no part of the request was stored.
    snprintf(conf.szVetoFiles, sizeof conf.szVetoFiles, "/a/\n    log level=10");
    EXPECT_EQ(-1, VEXOWinSetAdvConf(conf, 1));
    EXPECT_EQ(before, ReadText(VEXO_SMBINFO_CONF));

    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&list, "eth7");
    VLIBCSzListPush(&list, "veth0");
    VLIBCSzListPush(&list, "lo");
    // The result 1 and veth0 at index 0 show that eth7, which stood in front, was taken out of the
    // caller's list and that "lo" is not counted.
    EXPECT_EQ(1, VEXOWinCheckNIC(list));
    EXPECT_STREQ("veth0", VLIBCSzListGet(list, 0));
    VLIBCSzListFree(list);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOWinCheckNIC(nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(WinJoinSteps, DirSvsEventsFollowTheChangeOfDomain) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb, kAdsConf);
    VEXO_SANDBOX_BODY(sb);
    Reset(kAdsConf);
    // The SID is made from the name asked for, so DOM.EXAMPLE has the SID "S-DOM.EXAMPLE", and
    // "S-OLD" stands for a different domain.
    SetDomainScript("wbinfo", "[ \"$1\" = -D ] && echo \"SID : S-$2\"\nexit 0\n");
    // The same SID gives no event, and with no known SID the names are compared. The same name
    // with another SID counts as a new domain and gives two events, a leave and a join. Entering
    // or leaving a domain gives one, and staying in a workgroup none.
    struct Case {
        const char *conf;  // smb.conf after the change
        const char *oldName, *oldSid;
        int oldIn, oldSidKnown;
        const char *events;
    } cases[] = {
        // Still DOM.EXAMPLE: by SID, then by name.
        {kAdsConf, "DOM.EXAMPLE", "S-DOM.EXAMPLE", 1, 1, ""},
        {kAdsConf, "DOM.EXAMPLE", "", 1, 0, ""},
        {kAdsConf, "DOM.EXAMPLE", "S-OLD", 1, 1,
         "--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n"},
        {kAdsConf, "WORKGROUP", "", 0, 0, "--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n"},
        {kWorkgroupConf, "DOM.EXAMPLE", "S-DOM.EXAMPLE", 1, 1, "--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n"},
        {kWorkgroupConf, "WORKGROUP", "", 0, 0, ""},
    };
    for (const Case &c : cases) {
        WriteText(VEXO_SMB_CONF, c.conf);
        unlink("/tmp/dirsvs.events");
        VEXOWinDirSvsNotify(c.oldName, c.oldSid, c.oldIn, c.oldSidKnown);
        EXPECT_EQ(c.events, ReadText("/tmp/dirsvs.events")) << c.oldName << " " << c.oldSid;
    }
    // Which event ran: the leave tells the old name, the join the new one.
    WriteText("/usr/libexec/dirsvs_leave/record",
              "#!/bin/sh\n[ \"$1\" = --sdk-mod-ver ] && { echo 1.0; exit 0; }\n"
              "echo \"leave $DOMAIN\" >> /tmp/dirsvs.events\n");
    unlink("/tmp/dirsvs.events");
    WriteText(VEXO_SMB_CONF, kAdsConf);
    VEXOWinDirSvsNotify("OLD.EXAMPLE", "S-OLD", 1, 1);
    EXPECT_EQ("leave OLD.EXAMPLE\n--post TYPE=domain DOMAIN=DOM.EXAMPLE RESULT=0\n", ReadText("/tmp/dirsvs.events"));
}

TEST(WinJoinSteps, KinitThatCannotRunIsAFailure) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    ASSERT_EQ(0, unlink("/usr/vexo/sbin/kinit"));
    Request r("dom.example", "admin", "secret");
    snprintf(r.info.szRealm, sizeof r.info.szRealm, "DOM.EXAMPLE");
    // A program that cannot be started leaves no message of its own, so the state gets the general
    // text "Error System.".
    EXPECT_EQ(-1, WINIDoKrb5Login(&r.info, 1));
    EXPECT_EQ("Error System.", State("WINIDoKrb5Login"));
    EXPECT_TRUE(sb.SyslogHas("/usr/vexo/sbin/kinit fail"));
}

// A krb5.conf that cannot be written, whichever step fails, is 0x0900; what
// stands at the name is left as it was and no temporary file stays.
TEST(WinJoinSteps, Krb5ConfThatCannotBeWrittenIs0x0900) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceJoinHost(sb);
    VEXO_SANDBOX_BODY(sb);
    Reset();
    Request r("dom.example", "admin", "secret");
    snprintf(r.info.szRealm, sizeof r.info.szRealm, "DOM.EXAMPLE");
    // A directory with a file in it will stand at the name, so a file can neither be opened for
    // writing there nor be renamed onto it, whatever rights the test runs with.
    unlink(VEXO_KRB5_CONF);
    ASSERT_EQ(0, mkdir(VEXO_KRB5_CONF, 0755));
    WriteText(std::string(VEXO_KRB5_CONF) + "/inside", "kept");
    // Lists the names in /etc that begin with "krb5", which would reveal a temporary file named
    // after krb5.conf.
    auto entries = [] {
        std::vector<std::string> names;
        if (DIR *d = opendir("/etc")) {
            while (dirent *e = readdir(d)) {
                if (std::string_view(e->d_name).rfind("krb5", 0) == 0) {
                    names.push_back(e->d_name);
                }
            }
            closedir(d);
        }
        return names;
    };
    // Clears the old code, so that the 0x0900 below has to come from this call.
    VLIBCErrSet(0, "", 0);
    EXPECT_EQ(-1, WINICreateKrb5Conf(&r.info, 1, 1));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ("kept", ReadText(std::string(VEXO_KRB5_CONF) + "/inside"));
    EXPECT_EQ(std::vector<std::string>{"krb5.conf"}, entries());
}

}  // namespace
