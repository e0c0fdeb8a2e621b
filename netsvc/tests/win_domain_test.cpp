// Domain lookups through wbinfo and net, the trusted domain list, the list
// builders and the databases of domain users and groups.
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/domain_standins.h"
#include "vexo/wins.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

using coretest::ReadText;
using coretest::WriteText;
using vexotest::DomainCall;
using vexotest::SetDomainScript;
using vexotest::TakeDomainCalls;

namespace {

constexpr char kPrivate[] = "/usr/vexo/etc/private";
// The password server value sets the order of the builder's queries: "dc1.dom.example:88" loses
// its port and becomes "-S dc1.dom.example", and "*" becomes a query with no -S at all.
constexpr char kAdsConf[] =
    "[global]\n\tsecurity=ads\n\trealm=DOM.EXAMPLE\n\tworkgroup=DOM\n\tpassword server=dc1.dom.example:88,*\n";

// The appliance of these tests: an ADS member of DOM that trusts TRUST, with
// wbinfo and net stand-ins; the waits of the builders pass at once.
void PlaceDomainHost(vexotest::Sandbox &sb) {
    // The two switches stand in different files so that tests can change them apart. With
    // supporttrustdomain "no" the trust calls fail with 0xD900; with runsamba "no" the SID lookup
    // returns 0 without asking wbinfo.
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supporttrustdomain=\"yes\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    sb.WriteFile(VEXO_SMB_CONF, kAdsConf);
    sb.MakeDir(kPrivate);
    // The file serves both directions. A section named by the short name holds FQDN, and keys such
    // as TRUST.EXAMPLE.ORG=TRUST lead from the full name back to the short one.
    sb.WriteFile(VEXO_TRUST_DOMAIN_INFO,
                 "[DOM]\nFQDN=dom.example\n[TRUST]\nFQDN=trust.example.org\nTRUST.EXAMPLE.ORG=TRUST\n"
                 "DOM.EXAMPLE=DOM\n");
    vexotest::PlaceDomainStandins(sb);
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    // AddressSanitizer normally stops a program when a preloaded library comes before its runtime,
    // as the sleep shim does. The option turns that check off and is joined to options already
    // set: "a=1" becomes "a=1:verify_asan_link_order=0", while an unset or empty variable gives
    // the option alone.
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
}

// A joined line no longer shows where one argument ends and the next begins; a test that cares
// about that has to compare DomainCall::args instead.
std::vector<std::string> Lines(const std::vector<DomainCall> &calls) {
    std::vector<std::string> lines;
    for (const DomainCall &c : calls) {
        lines.push_back(c.program + " " + c.Line());
    }
    return lines;
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Waits (on the real clock: the shim only shortens the code's own sleeps) for
// a condition, at most 30 seconds.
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

// Starts a build and waits until its database is there and its pid file gone.
bool BuildAndWait(int type, const char *domain) {
    const char *db = type == 0 ? VEXO_DOMAIN_USER_DB : VEXO_DOMAIN_GROUP_DB;
    const char *pid = type == 0 ? VEXO_DOMAIN_USER_PID : VEXO_DOMAIN_GROUP_PID;
    // The old database has to go first. Left in place, it could satisfy the wait below before the
    // builder has written its pid file, and the test would read old rows.
    unlink(db);
    // Zero does not prove that a build started: with a live builder's pid file in place the call
    // also returns 0 and starts nothing. Callers must see to it that no such file stands.
    if (VEXOWinGetDomainUGEx(type, domain) != 0) {
        return false;
    }
    // Both halves are needed. A missing pid file is also what one sees before the builder writes
    // it, and a database can be there while the builder still runs, so that the next request would
    // start nothing.
    return WaitFor([&] { return Exists(db) && !Exists(pid); });
}

// The sqlite3 program reads the database in a process of its own, independent of the code that
// wrote it. Rows come back one per line with columns parted by "|". A failure is reported but does
// not end the caller's test.
std::string Sql(vexotest::Sandbox &sb, const std::string &db, const std::string &sql) {
    vexotest::RunResult r = sb.Run({"sqlite3", db, sql});
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
}

TEST(WinDomainLookup, DomainSidByRealmThenWorkgroup) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    VEXO_SANDBOX_BODY(sb);
    // The rows are a SID found under the realm, one found only under the workgroup, and none. In
    // the second, "Alt SID: no" must not count as a SID line, and the later "S-9" must not replace
    // S-1-5-21-8. In the third, wbinfo prints a name but fails, so both names are asked before -1.
    struct Case {
        const char *script;  // of wbinfo
        int rc;
        const char *sid;
        std::vector<std::string> calls;
        int code;
    } cases[] = {
        {"[ \"$2\" = DOM.EXAMPLE ] && { echo 'Name              : DOM'; echo 'SID               : S-1-5-21-7'; }",
         1, "S-1-5-21-7", {"wbinfo -D DOM.EXAMPLE"}, 0},
        {"[ \"$2\" = DOM ] && { echo 'Alt SID: no'; echo 'SID : S-1-5-21-8'; echo 'SID : S-9'; }", 1, "S-1-5-21-8",
         {"wbinfo -D DOM.EXAMPLE", "wbinfo -D DOM"}, 0},
        {"echo 'Name : DOM'; exit 1", -1, "", {"wbinfo -D DOM.EXAMPLE", "wbinfo -D DOM"}, 0xDB00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        SetDomainScript("wbinfo", c.script);
        char sid[64] = "";
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.rc, VEXODomainSidGet(sid, sizeof sid));
        if (c.rc == 1) {
            EXPECT_STREQ(c.sid, sid);
        } else {
            EXPECT_EQ(c.code, VLIBCErrGet());
        }
        // Taking the calls also empties the record, so a row is compared with its own questions
        // and not with those of the row before.
        EXPECT_EQ(c.calls, Lines(TakeDomainCalls()));
    }
    // Too small for the SID.
    SetDomainScript("wbinfo", "echo 'SID : S-1-5-21-7'");
    // "S-1-5-21-7" has 10 characters and needs 11 bytes with its terminator, so 10 fails and 11 is
    // the smallest size that passes.
    char small[10];
    EXPECT_EQ(-1, WINIDomainSidGetByName("DOM", small, sizeof small));
    EXPECT_EQ(0x2900, VLIBCErrGet());
    char fits[11];
    EXPECT_EQ(0, WINIDomainSidGetByName("DOM", fits, sizeof fits));
    EXPECT_STREQ("S-1-5-21-7", fits);
    TakeDomainCalls();
    // Not in a domain, or the SMB service off: no question asked.
    WriteText("/etc/vexoinfo.conf", "runsamba=\"no\"\n");
    // 0 is a third result beside 1 (found) and -1 (failed): there is no domain to ask about.
    EXPECT_EQ(0, VEXODomainSidGet(fits, sizeof fits));
    WriteText("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    WriteText(VEXO_SMB_CONF, "[global]\n\tsecurity=user\n\tworkgroup=WG\n");
    EXPECT_EQ(0, VEXODomainSidGet(fits, sizeof fits));
    EXPECT_TRUE(TakeDomainCalls().empty());
    EXPECT_EQ(-1, VEXODomainSidGet(nullptr, 5));
    EXPECT_EQ(-1, VEXODomainSidGet(fits, 0));
    // The code is read once for both bad calls, so the syslog texts are what tell them apart. A
    // null constant appears there in its expanded form.
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szSID)=[0]"));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (0 < cbSID)=[0]"));
    // wbinfo missing.
    unlink("/usr/vexo/bin/wbinfo");
    EXPECT_EQ(-1, WINIDomainSidGetByName("DOM", fits, sizeof fits));
}

TEST(WinDomainLookup, NamesOwnDomainTrustPairsAndTheSwitch) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    VEXO_SANDBOX_BODY(sb);
    // "$2" is the SID after -s. The number at the end of the answer has to be cut at the last
    // blank, since the name may hold blanks itself: 'DOM\Domain Admins 2' gives "DOM\Domain
    // Admins". "NOBLANK" has nothing to cut and counts as a failure.
    SetDomainScript("wbinfo",
                    "case \"$2\" in *-512) echo 'DOM\\Domain Admins 2';; *-1) echo 'NOBLANK';; *-2) exit 1;; esac");
    char name[64];
    EXPECT_EQ(0, VEXODomainNameGetBySid("S-1-5-21-7-512", name, sizeof name));
    EXPECT_STREQ("DOM\\Domain Admins", name);
    EXPECT_EQ(-1, VEXODomainNameGetBySid("S-1", name, sizeof name));
    EXPECT_EQ(-1, VEXODomainNameGetBySid("S-2", name, sizeof name));
    EXPECT_TRUE(sb.SyslogHas("wbinfo Get name fail. sid=S-2"));
    // The name has 17 characters and would need 18 bytes. wbinfo is still asked, as the fourth
    // recorded call below shows, while the null SID after it is refused without a call.
    EXPECT_EQ(-1, VEXODomainNameGetBySid("S-1-5-21-7-512", name, 17));
    EXPECT_EQ(0x2900, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODomainNameGetBySid(nullptr, name, sizeof name));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ((std::vector<std::string>{"wbinfo -s S-1-5-21-7-512", "wbinfo -s S-1", "wbinfo -s S-2",
                                        "wbinfo -s S-1-5-21-7-512"}),
              Lines(TakeDomainCalls()));

    char wg[8];
    EXPECT_EQ(0, WINIWorkgroupGet(wg, sizeof wg));
    EXPECT_STREQ("DOM", wg);
    EXPECT_EQ(1, WINIIsOwnDomain("DOM"));
    // The comparison respects case. Since 0 is returned both for another name and for an empty
    // one, the error code makes the difference: 0x0F00 for "dom", 0x0D00 for "".
    EXPECT_EQ(0, WINIIsOwnDomain("dom"));
    EXPECT_EQ(0x0F00, VLIBCErrGet());
    EXPECT_EQ(0, WINIIsOwnDomain(""));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(1, WINIIsSecurityAds());

    char fqdn[32];
    // Unlike the own-domain check, the trust lookups ignore case: "trust" finds the section
    // [TRUST], and "Trust.Example.org" finds the key in capitals.
    EXPECT_EQ(0, VEXOWinTrustFQDNGetByDomain("trust", fqdn, sizeof fqdn));
    EXPECT_STREQ("trust.example.org", fqdn);
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain("OTHER", fqdn, sizeof fqdn));
    EXPECT_EQ(0, VEXOWinTrustDomainGetByFQDN("Trust.Example.org", name, sizeof name));
    EXPECT_STREQ("TRUST", name);
    // One text for each of the bad calls below, in their order. They all return -1, so the logged
    // condition is what shows which argument was refused.
    const char *argTexts[] = {"((void *)0) != szDomain", "'\\0' != *szDomain", "((void *)0) != szFQDN",
                              "0 < cbFQDN", "'\\0' != *szFQDN", "0 < cbDomain"};
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain(nullptr, fqdn, 5));
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain("", fqdn, 5));
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain("A", nullptr, 5));
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain("A", fqdn, 0));
    EXPECT_EQ(-1, VEXOWinTrustDomainGetByFQDN("", name, 5));
    EXPECT_EQ(-1, VEXOWinTrustDomainGetByFQDN("a.b", name, 0));
    for (const char *t : argTexts) {
        EXPECT_TRUE(sb.SyslogHas(std::string("Invaild Argument (") + t + ")=[0]")) << t;
    }
    unlink(VEXO_TRUST_DOMAIN_INFO);
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain("TRUST", fqdn, sizeof fqdn));
    EXPECT_TRUE(sb.SyslogHas("trust domain info miss"));
    WriteText(VEXO_SMB_CONF, "[global]\n\tsecurity=domain\n\tworkgroup=DOM\n");
    EXPECT_EQ(0, WINIIsSecurityAds());
    EXPECT_EQ(-1, VEXOWinTrustFQDNGetByDomain("TRUST", fqdn, sizeof fqdn));

    // The switch is stored in /etc/vexoinfo.conf, but whether it may be turned on depends on
    // supporttrustdomain in the defaults file. Once that says "no", turning it on fails.
    EXPECT_EQ(0, VEXOWinEnableTrustDomain(1));
    EXPECT_NE(std::string::npos, ReadText("/etc/vexoinfo.conf").find("enabletrustdomain=\"yes\"\n"));
    EXPECT_EQ(0, VEXOWinEnableTrustDomain(0));
    EXPECT_NE(std::string::npos, ReadText("/etc/vexoinfo.conf").find("enabletrustdomain=\"no\"\n"));
    WriteText("/etc.defaults/vexoinfo.conf", "supporttrustdomain=\"no\"\n");
    EXPECT_EQ(-1, VEXOWinEnableTrustDomain(1));
    EXPECT_EQ(0xD900, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOWinTrustDomainGetByFQDN("TRUST.EXAMPLE.ORG", name, sizeof name));
    EXPECT_EQ(0xD900, VLIBCErrGet());
}

TEST(WinDomainLookup, TheAuthUserAndEachBufferTooSmall) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    VEXO_SANDBOX_BODY(sb);
    // The answer has the form domain, backslash, user, percent sign, password. Single quotes keep
    // the shell from expanding "$$", and handing the text to '%s\n' as an argument keeps printf
    // from reading "%s3cr" as a format.
    SetDomainScript("net", "[ \"$1\" = getauthuser ] && printf '%s\\n' 'DOM\\admin%s3cr;t pa$$'");
    char dom[8], user[8], pass[16];
    ASSERT_EQ(0, VEXOWinGetWbinfoAuthUser(dom, sizeof dom, user, sizeof user, pass, sizeof pass));
    EXPECT_STREQ("DOM", dom);
    EXPECT_STREQ("admin", user);
    EXPECT_STREQ("s3cr;t pa$$", pass);
    EXPECT_EQ(std::vector<std::string>{"net getauthuser"}, Lines(TakeDomainCalls()));
    // Buffers checked before the one under test are just large enough, so that the check reaches
    // it: "DOM" needs 4 bytes, "admin" 6 and the 11-character password 12. The zero size in the
    // last row is refused as a parameter error instead.
    struct Case {
        int cbDom, cbUser, cbPass;
        const char *message;
    } cases[] = {
        {3, 8, 16, "get auth user, domain buffer size not enough"},
        {4, 5, 16, "get auth user, user buffer size not enough"},
        {4, 6, 11, "get auth user, pass buffer size not enough"},
        {0, 6, 12, "get auth user parameter fail"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(-1, VEXOWinGetWbinfoAuthUser(dom, c.cbDom, user, c.cbUser, pass, c.cbPass));
        EXPECT_TRUE(sb.SyslogHas(c.message));
    }
    // Without a backslash there is no domain part, so the answer is rejected although net
    // succeeded.
    SetDomainScript("net", "printf '%s\\n' 'admin%nodomain'");
    EXPECT_EQ(-1, VEXOWinGetWbinfoAuthUser(dom, 8, user, 8, pass, 16));
    EXPECT_TRUE(sb.SyslogHas("verify auth user fail"));
    SetDomainScript("net", "exit 1");
    EXPECT_EQ(-1, VEXOWinGetWbinfoAuthUser(dom, 8, user, 8, pass, 16));
    EXPECT_TRUE(sb.SyslogHas("get auth user fail"));
    for (const std::string &t : sb.SyslogTexts()) {
        EXPECT_EQ(std::string::npos, t.find("s3cr;t")) << t;
    }
}

TEST(WinDomainList, OwnDomainAlwaysTrustedOnlyAfterAuthPasses) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    VEXO_SANDBOX_BODY(sb);
    // "-e" offers five lines. The empty one is dropped, ".." is refused because the domain becomes
    // part of a list file's name, and NOFQDN is dropped because its section holds no FQDN to query
    // by. That leaves DOM and TRUST.
    SetDomainScript("wbinfo",
                    "case \"$*\" in '-e --verbose') cat /tmp/dstand/trust;; -e) printf 'DOM\\nTRUST\\nNOFQDN\\n\\n..\\n';;"
                    " *) exit 1;; esac");
    WriteText("/tmp/dstand/trust", ReadText(VEXO_TRUST_DOMAIN_INFO) + "[NOFQDN]\nX=1\n");
    // Every auth passes.
    EXPECT_EQ(0, WINIGetAllTrustDomain());
    EXPECT_EQ("DOM\nTRUST\n", ReadText(VEXO_DOMAIN_LIST));
    EXPECT_EQ((std::vector<std::string>{"wbinfo -e --verbose", "wbinfo -e", "net ads auth -P",
                                        "net ads auth -S trust.example.org -P"}),
              Lines(TakeDomainCalls()));
    EXPECT_TRUE(sb.SyslogHas("domain [..] cannot name a list file, skipped"));

    // Both fail: the causes are probed, the own domain stays listed.
    SetDomainScript("net",
                    "case \"$*\" in 'ads auth'*) exit 1;; 'ads info') exit 0;; 'ads info -S'*) exit 1;;"
                    " 'lookup DC -- trust.example.org') exit 0;; *) exit 1;; esac");
    // For DOM the auth fails but "ads info" answers, so the bind is named as the cause. For TRUST
    // "ads info" fails too, and "lookup DC" decides: if it answers, the LDAP service is blamed,
    // and if it fails, as in the next run, DNS is.
    EXPECT_EQ(0, WINIGetAllTrustDomain());
    EXPECT_EQ("DOM\n", ReadText(VEXO_DOMAIN_LIST));
    EXPECT_EQ((std::vector<std::string>{"wbinfo -e --verbose", "wbinfo -e", "net ads auth -P", "net ads info",
                                        "net ads auth -S trust.example.org -P",
                                        "net ads info -S trust.example.org",
                                        "net lookup DC -- trust.example.org"}),
              Lines(TakeDomainCalls()));
    EXPECT_TRUE(sb.SyslogHas("domain [DOM] auth/bind fail"));
    EXPECT_TRUE(sb.SyslogHas("domain [TRUST] LDAP service fail"));
    SetDomainScript("net", "exit 1");
    EXPECT_EQ(0, WINIGetAllTrustDomain());
    EXPECT_TRUE(sb.SyslogHas("domain [TRUST] DNS check LDAP srv fail"));
    TakeDomainCalls();

    // Not an ADS member: the own domain alone, nothing tested.
    WriteText(VEXO_SMB_CONF, "[global]\n\tsecurity=domain\n\tworkgroup=DOM\n");
    EXPECT_EQ(0, WINIGetAllTrustDomain());
    EXPECT_EQ("DOM\n", ReadText(VEXO_DOMAIN_LIST));
    EXPECT_EQ((std::vector<std::string>{"wbinfo -e --verbose", "wbinfo -e"}), Lines(TakeDomainCalls()));

    // The list reader builds a missing list.
    unlink(VEXO_DOMAIN_LIST);
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    ASSERT_EQ(0, VEXOWinTrustDomainListGet(&list));
    ASSERT_EQ(1, list->nItem);
    EXPECT_STREQ("DOM", VLIBCSzListGet(list, 0));
    VLIBCSzListFree(list);
    EXPECT_EQ(-1, VEXOWinTrustDomainListGet(nullptr));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != pListTrust)=[0]"));
    TakeDomainCalls();

    // A builder that runs: nothing is asked.
    WriteText(VEXO_DOMAIN_USER_PID, std::to_string(getpid()) + "\n");
    // The pid file names this test, a process that surely exists. The caller gets 0 although the
    // list was not refreshed.
    EXPECT_EQ(0, WINIGetAllTrustDomain());
    EXPECT_TRUE(TakeDomainCalls().empty());
    // The file must go before the next check, or the failing wbinfo would not be asked.
    unlink(VEXO_DOMAIN_USER_PID);
    SetDomainScript("wbinfo", "exit 1");
    EXPECT_EQ(-1, WINIGetAllTrustDomain());
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged = logged || t.rfind("can't get domain trust info [0x2A00 ", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

// The net stand-in of the builder tests: the own domain's controller dc1
// refuses, the account query without a server answers; TRUST answers or
// fails as /tmp/dstand/trust_rc says (default: fails).
constexpr char kNetScript[] =
    "case \"$*\" in\n"
    "getauthuser) printf '%s\\n' \"DOM\\\\ad'm;\\$(touch /tmp/x)%pw;\\$(touch /tmp/y)\";;\n"
    "*' -S dc1.dom.example '*) exit 1;;\n"
    "'ads user -U '*) printf 'DOM\\\\Alice \\nDOM\\\\bob \\n';;\n"
    "'ads group -U '*) printf 'DOM\\\\Domain Admins \\n';;\n"
    "*'-S trust.example.org -P') rc=$(cat /tmp/dstand/trust_rc 2>/dev/null || echo 1);"
    " [ \"$rc\" = 0 ] && printf 'TRUST\\\\carol \\n'; exit $rc;;\n"
    "*) exit 1;;\n"
    "esac\n";

// The script's answers end in a blank before the line feed. That blank stays in the list files and
// is cut for the database, which is why the two are compared with different texts below.
TEST(WinDomainBuild, AFullRebuildAndAOneDomainRebuild) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    sb.WriteFile(VEXO_DOMAIN_LIST, "DOM\nTRUST\n");
    // TRUST is still a listed domain and GONE is not. A full rebuild must clear the old lists of
    // both.
    sb.WriteFile(std::string(VEXO_DOMAIN_USER_LIST) + ".TRUST", "TRUST\\old \n");
    sb.WriteFile(std::string(VEXO_DOMAIN_USER_LIST) + ".GONE", "GONE\\x \n");
    VEXO_SANDBOX_BODY(sb);
    SetDomainScript("net", kNetScript);
    ASSERT_TRUE(BuildAndWait(0, nullptr));
    EXPECT_TRUE(sb.SyslogHas("domain user starts building."));
    EXPECT_EQ("DOM\\Alice \nDOM\\bob \n", ReadText(std::string(VEXO_DOMAIN_USER_LIST) + ".DOM"));
    // TRUST failed five times after its old list was removed: an empty list.
    EXPECT_TRUE(Exists(std::string(VEXO_DOMAIN_USER_LIST) + ".TRUST"));
    EXPECT_EQ("", ReadText(std::string(VEXO_DOMAIN_USER_LIST) + ".TRUST"));
    EXPECT_FALSE(Exists(std::string(VEXO_DOMAIN_USER_LIST) + ".GONE"));
    EXPECT_FALSE(Exists("/tmp/x"));
    EXPECT_FALSE(Exists("/tmp/y"));
    const std::vector<DomainCall> calls = TakeDomainCalls();
    // The calls are sorted by server name, so the checks fix the order within a domain and leave
    // the order between domains open.
    std::vector<std::string> own, trusted;
    for (const DomainCall &c : calls) {
        if (c.Line().find("trust.example.org") != std::string::npos) {
            trusted.push_back(c.Line());
            EXPECT_FALSE(c.passwd.has_value());
        } else {
            own.push_back(c.Line());
            // The password reaches the account's queries alone.
            const bool account = c.Line().find(" -U ") != std::string::npos;
            EXPECT_EQ(account, c.passwd.has_value()) << c.Line();
            if (account) {
                // The account's name and password hold shell characters and must arrive unchanged;
                // the missing /tmp/x and /tmp/y show that no shell ran the substitutions.
                EXPECT_EQ("pw;$(touch /tmp/y)", *c.passwd);
                EXPECT_EQ("ad'm;$(touch /tmp/x)", c.args.back());
            }
        }
    }
    // Traced for "dc1.dom.example:88,*": the account fails at dc1, then -P fails at dc1, then "*"
    // lets the account ask without a server, which answers. Nothing follows the first good answer.
    EXPECT_EQ((std::vector<std::string>{"getauthuser", "ads user -S dc1.dom.example -U ad'm;$(touch /tmp/x)",
                                        "ads user -S dc1.dom.example -P", "ads user -U ad'm;$(touch /tmp/x)"}),
              own);
    EXPECT_EQ(std::vector<std::string>(5, "ads user -S trust.example.org -P"), trusted);
    EXPECT_TRUE(sb.SyslogHas("Failed to get ads user from DC ip dc1.dom.example with domain admin account."));
    EXPECT_TRUE(sb.SyslogHas("Failed to system(/usr/vexo/bin/net ads user -S trust.example.org -P)."));
    for (const std::string &t : sb.SyslogTexts()) {
        EXPECT_EQ(std::string::npos, t.find("pw;")) << t;
    }
    EXPECT_EQ("DOM\nTRUST\n", Sql(sb, VEXO_DOMAIN_USER_DB, "SELECT name FROM sqlite_master WHERE type='table';"));
    EXPECT_EQ("DOM\\Alice\nDOM\\bob\n", Sql(sb, VEXO_DOMAIN_USER_DB, "SELECT Name FROM DOM;"));
    EXPECT_EQ("0\n", Sql(sb, VEXO_DOMAIN_USER_DB, "SELECT count(*) FROM TRUST;"));

    // One domain again: a failing query keeps its list; other lists stay.
    WriteText(std::string(VEXO_DOMAIN_USER_LIST) + ".TRUST", "TRUST\\old \n");
    ASSERT_TRUE(BuildAndWait(0, "TRUST"));
    // A rebuild of one named domain does not clear its list first, unlike the full one, so after
    // failed queries the old line survives and goes into the new database.
    EXPECT_EQ("TRUST\\old \n", ReadText(std::string(VEXO_DOMAIN_USER_LIST) + ".TRUST"));
    EXPECT_EQ("DOM\\Alice \nDOM\\bob \n", ReadText(std::string(VEXO_DOMAIN_USER_LIST) + ".DOM"));
    EXPECT_EQ("TRUST\\old\n", Sql(sb, VEXO_DOMAIN_USER_DB, "SELECT Name FROM TRUST;"));
    // ... and a good answer replaces it.
    TakeDomainCalls();
    WriteText("/tmp/dstand/trust_rc", "0\n");
    ASSERT_TRUE(BuildAndWait(0, "TRUST"));
    EXPECT_EQ("TRUST\\carol \n", ReadText(std::string(VEXO_DOMAIN_USER_LIST) + ".TRUST"));
    // A good first answer ends the tries, and as DOM is not part of the request, getauthuser is
    // not asked either.
    EXPECT_EQ(std::vector<std::string>{"net ads user -S trust.example.org -P"}, Lines(TakeDomainCalls()));

    // Groups; the work files are gone.
    ASSERT_TRUE(BuildAndWait(1, nullptr));
    EXPECT_EQ("DOM\\Domain Admins\n", Sql(sb, VEXO_DOMAIN_GROUP_DB, "SELECT Name FROM DOM;"));
    for (const auto &e : std::filesystem::directory_iterator(kPrivate)) {
        const std::string n = e.path().filename().string();
        EXPECT_EQ(std::string::npos, n.find(".tmp")) << n;
        EXPECT_EQ(std::string::npos, n.find("journal")) << n;
    }
}

TEST(WinDomainBuild, RpcQueriesAndTheControllerFiles) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    sb.WriteFile(VEXO_SMB_CONF, "[global]\n\tsecurity=domain\n\tworkgroup=DOM\n\tpassword server=*\n");
    sb.WriteFile(VEXO_DOMAIN_LIST, "DOM\n");
    sb.WriteFile(VEXO_PDC_IP, "10.1.2.3:DC1\n");
    VEXO_SANDBOX_BODY(sb);
    SetDomainScript("net", "case \"$*\" in 'rpc group list global local -S 10.1.2.3 -P') echo 'DOM\\\\gx';; *) exit 1;; esac");
    ASSERT_TRUE(BuildAndWait(1, nullptr));
    // The script has no answer for getauthuser, so it fails. The build goes on with -P rather than
    // giving up.
    EXPECT_EQ((std::vector<std::string>{"net getauthuser", "net rpc group list global local -S 10.1.2.3 -P"}),
              Lines(TakeDomainCalls()));
    // The last character before the line feed is cut whatever it is. "DOM\gx" lacks the usual
    // blank, so its row reads "DOM\g".
    EXPECT_EQ("DOM\\g\n", Sql(sb, VEXO_DOMAIN_GROUP_DB, "SELECT Name FROM DOM;"));

    struct PdcCase {
        const char *text;  // nullptr: no file
        int rc;
        const char *ip;
        int code;
    } pdcs[] = {
        {"10.0.0.1:x\n", 0, "10.0.0.1", 0},       {"192.168.100.200\n", 0, "192.168.100.200", 0},
        {"192.168.100.2001\n", -1, "", 0x1100}, {"", -1, "", 0x0A00},
        {nullptr, -1, "", 0x0900},
    };
    for (const PdcCase &c : pdcs) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        if (c.text) {
            WriteText(VEXO_PDC_IP, c.text);
        } else {
            unlink(VEXO_PDC_IP);
        }
        char ip[16] = "";
        EXPECT_EQ(c.rc, WINIGetPDCIP(ip, sizeof ip));
        EXPECT_STREQ(c.ip, ip);
        if (c.rc) {
            EXPECT_EQ(c.code, VLIBCErrGet());
        }
    }
    char kdc[32];
    WriteText(VEXO_KDC_IP, "10.0.0.1:389\n10.0.0.2:389\n");
    // Success is 1 here, not 0. Lines are joined by a comma with their line feeds kept: 13 + 1 +
    // 13 characters and the terminator make 28 bytes, so 32 is enough and 26 is not.
    EXPECT_EQ(1, VEXOWinIGetKDCIP(kdc, sizeof kdc));
    EXPECT_STREQ("10.0.0.1:389\n,10.0.0.2:389\n", kdc);
    EXPECT_EQ(-1, VEXOWinIGetKDCIP(kdc, 26));
    EXPECT_EQ(0x0100, VLIBCErrGet());
    unlink(VEXO_KDC_IP);
    EXPECT_EQ(-1, VEXOWinIGetKDCIP(kdc, sizeof kdc));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged = logged || (t.rfind("VEXOWinIGetKDCIP(", 0) == 0 &&
                            t.find(") open /usr/vexo/etc/private/kdc_ip failed") != std::string::npos);
    }
    EXPECT_TRUE(logged);
}

TEST(WinDomainBuild, PidFilesLiveStaleAndTheBuildersGroup) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    sb.WriteFile(VEXO_DOMAIN_LIST, "DOM\nTRUST\n");
    sb.WriteFile(std::string(VEXO_DOMAIN_GROUP_LIST) + ".DOM", "DOM\\old \n");
    VEXO_SANDBOX_BODY(sb);
    // A live builder: nothing starts, nothing is removed.
    WriteText(VEXO_DOMAIN_GROUP_PID, std::to_string(getpid()) + "\n");
    // A request treats the running build as good enough and returns 0, while WINIDomainUGBuild
    // below returns -1 and logs the reason. The live process is this test itself.
    EXPECT_EQ(0, VEXOWinGetDomainUGEx(1, nullptr));
    EXPECT_TRUE(Exists(std::string(VEXO_DOMAIN_GROUP_LIST) + ".DOM"));
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    ASSERT_EQ(0, VLIBCSzListPush(&list, "DOM"));
    EXPECT_EQ(-1, WINIDomainUGBuild(1, &list));
    EXPECT_TRUE(sb.SyslogHas("Other process are updating the domain user/group."));
    VLIBCSzListFree(list);
    EXPECT_TRUE(TakeDomainCalls().empty());
    // A builder that died: its pid file goes and the build runs.
    pid_t dead = fork();
    if (dead == 0) {
        _exit(0);
    }
    // Reaping matters: an unreaped child is a zombie that still answers kill(pid, 0), and its pid
    // file would count as a live builder's.
    waitpid(dead, nullptr, 0);
    WriteText(VEXO_DOMAIN_GROUP_PID, std::to_string(dead) + "\n");
    SetDomainScript("net", kNetScript);
    ASSERT_TRUE(BuildAndWait(1, nullptr));
    EXPECT_FALSE(TakeDomainCalls().empty());
    // A pid file that names no process is as stale.
    for (const char *text : {"-1\n", "0\n", "none\n"}) {
        // For kill, 0 means the caller's own process group and -1 every process it may signal, so
        // a probe by kill(pid, 0) would find both alive. Such numbers have to be turned down
        // before any probe.
        WriteText(VEXO_DOMAIN_GROUP_PID, text);
        EXPECT_TRUE(BuildAndWait(1, nullptr)) << text;
        EXPECT_FALSE(TakeDomainCalls().empty()) << text;
    }

    // SIGTERM to the builder's group ends the query children too.
    SetDomainScript("net",
                    "case \"$*\" in *trust.example.org*) echo $$ > /tmp/dstand/q.pid; exec sleep 60;; esac; exit 1");
    EXPECT_EQ(0, VEXOWinGetDomainUGEx(0, nullptr));
    ASSERT_TRUE(WaitFor([] { return Exists("/tmp/dstand/q.pid"); }));
    const int builder = atoi(ReadText(VEXO_DOMAIN_USER_PID).c_str());
    const int query = atoi(ReadText("/tmp/dstand/q.pid").c_str());
    // Guards the kill below. An unreadable file gives 0, which would hit this test's own group,
    // and 1 would turn into -1 and hit every process in reach.
    ASSERT_GT(builder, 1);
    ASSERT_GT(query, 1);
    // A negative number addresses a process group, so this reaches the query only because the
    // builder leads a group that its children share.
    ASSERT_EQ(0, kill(-builder, SIGTERM));
    // Reaped by the sandbox's init: a zombie still answers kill(pid, 0), so
    // the next request would take its pid file for a live builder's.
    auto gone = [](int pid) { return ReadText("/proc/" + std::to_string(pid) + "/stat").empty(); };
    EXPECT_TRUE(WaitFor([&] { return gone(builder) && gone(query); }));
    // Its pid file is left behind, stale: the next request runs (a full one,
    // as the killed build had removed the lists).
    SetDomainScript("net", kNetScript);
    EXPECT_TRUE(BuildAndWait(0, nullptr));
}

TEST(WinDomainDb, EveryListedDomainATableTheSqliteProgramReads) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    // A quote and a blank may occur in a listed domain. List file, table and index carry the name
    // unchanged, so it has to be quoted wherever it enters SQL.
    sb.WriteFile(VEXO_DOMAIN_LIST, "DOM\nO'Brien Co\nEMPTY\n");
    // Four pieces but two rows: the empty line gives none, and neither does the final "x", which
    // has no line feed.
    sb.WriteFile(std::string(VEXO_DOMAIN_USER_LIST) + ".DOM", "DOM\\Alice \n\nDOM\\BOB \nx");
    sb.WriteFile(std::string(VEXO_DOMAIN_USER_LIST) + ".O'Brien Co", "O'Brien Co\\carol \n");
    sb.WriteFile(std::string(VEXO_DOMAIN_USER_LIST) + ".EMPTY", "");
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, VEXOWinBuildDomainDB(0));
    const char *db = VEXO_DOMAIN_USER_DB;
    EXPECT_EQ("table|DOM\nindex|DOM_Index\ntable|O'Brien Co\nindex|O'Brien Co_Index\ntable|EMPTY\n"
              "index|EMPTY_Index\n",
              Sql(sb, db, "SELECT type, name FROM sqlite_master;"));
    EXPECT_EQ("DOM\\Alice\nDOM\\BOB\n", Sql(sb, db, "SELECT Name FROM DOM ORDER BY Id;"));
    EXPECT_EQ("O'Brien Co\\carol\n", Sql(sb, db, "SELECT Name FROM \"O'Brien Co\";"));
    EXPECT_EQ("0\n", Sql(sb, db, "SELECT count(*) FROM EMPTY;"));
    EXPECT_EQ("DOM\\BOB\n", Sql(sb, db, "SELECT Name FROM DOM WHERE Name='dom\\bob' COLLATE NOCASE;"));
    // SQLite uses an index for a comparison only if the collations match. The plan shows that
    // DOM_Index serves lookups that ignore case, which would otherwise scan the table.
    EXPECT_NE(std::string::npos,
              Sql(sb, db, "EXPLAIN QUERY PLAN SELECT Name FROM DOM WHERE Name='x' COLLATE NOCASE;").find("DOM_Index"));
    sqlite3 *h = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db, &h, SQLITE_OPEN_READONLY, nullptr));
    char stored[32];
    // Domain and user are matched without regard to case, and the caller gets back the stored
    // spelling.
    EXPECT_EQ(1, VEXOWinDbCheckDomainUserExist(h, "o'brien co\\CAROL", stored, sizeof stored));
    EXPECT_STREQ("O'Brien Co\\carol", stored);
    sqlite3_close(h);
    // The build runs in this process, so its work file bears this process's id. File and journal
    // must be gone after success and, further down, after failure.
    EXPECT_FALSE(Exists(std::string(db) + "." + std::to_string(getpid())));
    EXPECT_FALSE(Exists(std::string(db) + "." + std::to_string(getpid()) + "-journal"));

    // A missing list fails the build and keeps the database.
    const std::string before = ReadText(db);
    unlink((std::string(VEXO_DOMAIN_USER_LIST) + ".EMPTY").c_str());
    // An empty list is a valid answer, as EMPTY showed above; a missing one is an error.
    EXPECT_EQ(-1, VEXOWinBuildDomainDB(0));
    EXPECT_EQ(0x0900, VLIBCErrGet());
    EXPECT_EQ(before, ReadText(db));
    EXPECT_FALSE(Exists(std::string(db) + "." + std::to_string(getpid())));
    EXPECT_FALSE(Exists(std::string(db) + "." + std::to_string(getpid()) + "-journal"));
    EXPECT_EQ(-1, VEXOWinBuildDomainDB(2));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(WinDomainDb, ListFilesGoStaleAfterFiveMinutes) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    PlaceDomainHost(sb);
    VEXO_SANDBOX_BODY(sb);
    const std::string path = std::string(kPrivate) + "/f";
    WriteText(path, "x");
    // The limit is inclusive: 300 seconds old is fresh and 301 is stale. A time five seconds ahead
    // of the clock is stale as well.
    struct Case {
        long offset;
        int stale;
    } cases[] = {{-300, 0}, {-301, 1}, {0, 0}, {5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        int stale;
        time_t t0, t1;
        do {  // the clock may tick between setting the time and the test
            t0 = time(nullptr);
            struct timespec ts[2] = {{t0 + c.offset, 0}, {t0 + c.offset, 0}};
            ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, 0));
            stale = VEXOWinFileIsStale(path.c_str());
            t1 = time(nullptr);
        } while (t0 != t1);
        EXPECT_EQ(c.stale, stale);
    }
    // A null path and a missing file read as stale, not as an error of their own.
    EXPECT_EQ(1, VEXOWinFileIsStale(nullptr));
    EXPECT_EQ(1, VEXOWinFileIsStale("/nonexistent"));
    // The refresh of the user list: a fresh list starts nothing.  Its time is set a second back,
    // so that a file's time stamp taken ahead of this process's clock reads no future.
    WriteText(VEXO_DOMAIN_USER_LIST, "");
    const time_t now = time(nullptr);
    struct timespec fresh[2] = {{now - 1, 0}, {now - 1, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, VEXO_DOMAIN_USER_LIST, fresh, 0));
    EXPECT_EQ(0, VEXOUserDomainListRefresh(0));
    EXPECT_TRUE(TakeDomainCalls().empty());
}

}  // namespace
