// The domain administrator groups as SMB admin users, and the refresh of the
// domain group list.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/domain_standins.h"
#include "vexo/group.h"
#include "vexo/wins.h"
#include "vlibc/err.h"

using coretest::ReadText;
using coretest::WriteText;

namespace {

// Builds an smb.conf whose [homes] section follows [global], so a test can see that an edit of the
// first leaves the second alone.
std::string Global(const std::string &security, const std::string &workgroup = "DOM") {
    return "[global]\n\tsecurity=" + security + "\n\trealm=DOM.EXAMPLE\n\tworkgroup=" + workgroup +
           "\n[homes]\n\tbrowseable=no\n";
}

// wbinfo: the domain SID, and the names of the RIDs the case resolves.
std::string Wbinfo(bool r512, bool r519, const std::string &n512 = "DOM\\Domain Admins",
                   const std::string &n519 = "DOM\\Enterprise Admins") {
    // The first branch answers -D for whatever domain is asked. Lookups that no branch matches
    // exit with 1, which is how a RID is made unresolvable.
    std::string s = "case \"$1 $2\" in '-D '*) echo 'SID : S-1-5-21-9';;\n";
    if (r512) {
        // The name sits in single quotes and is an argument of printf, not part of its format, so
        // its backslash, blank or double quote comes out unchanged.
        s += "'-s S-1-5-21-9-512') printf '%s 2\\n' '" + n512 + "';;\n";
    }
    if (r519) {
        s += "'-s S-1-5-21-9-519') printf '%s 2\\n' '" + n519 + "';;\n";
    }
    return s + "*) exit 1;; esac\n";
}

// Runs VEXOGroupAddDomainAdminGroup over security modes and wbinfo answers, then checks the line
// both as text in smb.conf and as Samba's own testparm reads it.
TEST(GroupDomainAdmin, AdminUsersBySecurityWinbindAndResolvedNames) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    sb.MakeDir("/usr/vexo/etc/private");
    sb.MakeDir("/var/run");
    for (const char *dir : {"/run/samba", "/var/lib/samba/private", "/var/cache/samba", "/var/log/samba"}) {
        sb.MakeDir(dir);  // where testparm looks
    }
    vexotest::PlaceDomainStandins(sb);
    VEXO_SANDBOX_BODY(sb);
    // Enterprise Admins comes first here, while two resolved names come with Domain Admins first.
    // The order therefore tells the fallback from a resolved pair of the same groups.
    const std::string fallback = "@DOM\\Enterprise Admins,@DOM\\Domain Admins";
    // Two such names with their @ signs and the comma take 1203 bytes, well over the 1030 that the
    // case is about.
    const std::string longName(600, 'n');
    struct Case {
        const char *what;
        std::string security;
        bool winbind;
        std::string script;
        // The expected list without quotes. It is empty for security=user, where the line is still
        // written but with nothing after the equals sign.
        std::string value;
    } cases[] = {
        {"user", "user", true, Wbinfo(true, true), ""},
        {"ads, both", "ads", true, Wbinfo(true, true), "@DOM\\Domain Admins,@DOM\\Enterprise Admins"},
        {"domain, both", "domain", true, Wbinfo(true, true), "@DOM\\Domain Admins,@DOM\\Enterprise Admins"},
        {"ads, 519 only", "ads", true, Wbinfo(false, true), "@DOM\\Enterprise Admins"},
        {"ads, 512 only", "ads", true, Wbinfo(true, false), "@DOM\\Domain Admins"},
        {"ads, none", "ads", true, Wbinfo(false, false), fallback},
        {"ads, no SID", "ads", true, "exit 1", fallback},
        {"ads, winbind off", "ads", false, Wbinfo(true, true), fallback},
        {"ads, over 1030 bytes", "ads", true, Wbinfo(true, true, longName, longName), fallback},
        {"ads, a name no quotes can hold", "ads", true, Wbinfo(true, true, "DOM\\Domain \"Admins"),
         "@DOM\\Enterprise Admins"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(VEXO_SMB_CONF, Global(c.security));
        // Winbind counts as on or off by whether this pid file exists, so each case sets or
        // removes it.
        if (c.winbind) {
            WriteText("/var/run/winbindd.pid", "1\n");
        } else {
            unlink("/var/run/winbindd.pid");
        }
        vexotest::SetDomainScript("wbinfo", c.script);
        // Falling back is still a success: the call returns 0 in every row.
        ASSERT_EQ(0, VEXOGroupAddDomainAdminGroup());
        // Each group is one item in double quotes.
        std::string written, listed;
        // Cuts the list at its commas. min() turns "not found" into the end of the string, so the
        // last item is taken whole and b then passes the end. "@A,@B" gives the quoted items
        // joined by a comma in written and by a blank in listed.
        for (size_t b = 0; b < c.value.size();) {
            const size_t e = std::min(c.value.find(',', b), c.value.size());
            const std::string item = "\"" + c.value.substr(b, e - b) + "\"";
            written += (written.empty() ? "" : ",") + item;
            listed += (listed.empty() ? "" : " ") + item;
            b = e + 1;
        }
        const std::string conf = ReadText(VEXO_SMB_CONF);
        // The tab and the newline pin the whole line, so an extra or missing item fails.
        EXPECT_NE(std::string::npos, conf.find("\tadmin users=" + written + "\n")) << conf;
        EXPECT_NE(std::string::npos, conf.find("[homes]\n\tbrowseable=no\n")) << conf;
        // Samba reads what was written: testparm quotes an item that holds a
        // blank, so the two groups come back as two items, not four.
        vexotest::RunResult r = sb.Run({"/usr/bin/testparm", "-s", VEXO_SMB_CONF});
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("Loaded services file OK.")) << r.err;
        vexotest::RunResult p = sb.Run({"/usr/bin/testparm", "-s", "--parameter-name=admin users",
                                        "--section-name=global", VEXO_SMB_CONF});
        EXPECT_EQ(0, p.exit_code) << p.err;
        EXPECT_EQ(listed + "\n", p.out);
        if (c.value == fallback) {
            EXPECT_TRUE(sb.SyslogHas("Setting admin users fail! force add @DOM\\Enterprise Admins,@DOM\\Domain Admins"));
        }
    }
    vexotest::TakeDomainCalls();

    // A workgroup whose fallback cannot fit.
    unlink("/var/run/winbindd.pid");
    // The fallback holds the workgroup twice plus 35 other characters. With 498 that makes 1031,
    // one over 1030; with 497 it makes 1029 and fits.
    WriteText(VEXO_SMB_CONF, Global("ads", std::string(498, 'W')));
    const std::string before = ReadText(VEXO_SMB_CONF);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOGroupAddDomainAdminGroup());
    EXPECT_EQ(0x0100, VLIBCErrGet());
    // A refused update must leave the file exactly as it was.
    EXPECT_EQ(before, ReadText(VEXO_SMB_CONF));
    WriteText(VEXO_SMB_CONF, Global("ads", std::string(497, 'W')));
    EXPECT_EQ(0, VEXOGroupAddDomainAdminGroup());

    // What must be there.
    WriteText(VEXO_SMB_CONF, "[global]\n\tworkgroup=DOM\n");
    EXPECT_EQ(-1, VEXOGroupAddDomainAdminGroup());
    WriteText(VEXO_SMB_CONF, "[global]\n\tsecurity=domain\n");
    EXPECT_EQ(-1, VEXOGroupAddDomainAdminGroup());
    // A security setting outside [global] does not count; the section itself must be there.
    WriteText(VEXO_SMB_CONF, "[homes]\n\tsecurity=user\n");
    EXPECT_EQ(-1, VEXOGroupAddDomainAdminGroup());
    unlink(VEXO_SMB_CONF);
    EXPECT_EQ(-1, VEXOGroupAddDomainAdminGroup());
    // One flag for each message: no security, no workgroup, no [global] section. rfind with
    // position 0 tests the start of the text, so the rest of each message is left open.
    bool logged[3] = {};
    for (const std::string &t : sb.SyslogTexts()) {
        logged[0] = logged[0] || t.rfind("VLIBCSzHashGetValue(security) fail[0x2000 ", 0) == 0;
        logged[1] = logged[1] || t.rfind("VLIBCSzHashGetValue(workgroup) fail[0x2000 ", 0) == 0;
        logged[2] = logged[2] || t.rfind("VLIBCFileGetSection(/usr/vexo/etc/smb.conf, global) fail (", 0) == 0;
    }
    EXPECT_TRUE(logged[0] && logged[1] && logged[2]);
}

TEST(GroupDomainAdmin, TheGroupListIsRefreshedWhenStale) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "supporttrustdomain=\"yes\"\n");
    sb.WriteFile(VEXO_SMB_CONF, Global("domain"));
    sb.WriteFile(VEXO_DOMAIN_LIST, "DOM\n");
    // Newly written, so the list counts as fresh even though it is empty.
    sb.WriteFile(VEXO_DOMAIN_GROUP_LIST, "");
    vexotest::PlaceDomainStandins(sb);
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as the
    // preloaded shim is. That check is switched off, and options already set are kept in front,
    // joined by a colon.
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(0, VEXOGroupDomainListRefresh(0));  // fresh
    EXPECT_TRUE(vexotest::TakeDomainCalls().empty());
    // With a fresh list and no force, neither a domain command nor a pid file may appear.
    EXPECT_FALSE(access(VEXO_DOMAIN_GROUP_PID, F_OK) == 0);
    // Answers just the calls whose arguments end in -P. The shell gets two backslashes from this
    // literal; the list checked below holds one.
    vexotest::SetDomainScript("net", "case \"$*\" in *' -P') echo 'DOM\\\\gx';; *) exit 1;; esac");
    // The first round finds the list still fresh, so force alone must start the refresh. The
    // second removes the list, so its absence must do it without force.
    for (int force : {1, 0}) {
        SCOPED_TRACE(force);
        if (!force) {
            unlink(VEXO_DOMAIN_GROUP_LIST);  // stale
        }
        // Removed so that its return proves a build in this round and not the one before.
        unlink(VEXO_DOMAIN_GROUP_DB);
        ASSERT_EQ(0, VEXOGroupDomainListRefresh(force));
        bool built = false;
        // The refresh returns before its work is done, so this polls every 10 ms, for about 30
        // seconds at most. The database must exist and the pid file be gone, since the database
        // alone could appear while the worker is still running.
        for (int i = 0; i < 3000 && !built; ++i) {
            built = access(VEXO_DOMAIN_GROUP_DB, F_OK) == 0 && access(VEXO_DOMAIN_GROUP_PID, F_OK) != 0;
            struct timespec ts = {0, 10000000};
            nanosleep(&ts, nullptr);
        }
        EXPECT_TRUE(built);
        // The names land in a file for each domain, with the domain as suffix.
        EXPECT_EQ("DOM\\gx\n", ReadText(std::string(VEXO_DOMAIN_GROUP_LIST) + ".DOM"));
    }
    WriteText("/etc.defaults/vexoinfo.conf", "supporttrustdomain=\"no\"\n");
    // With trusted domain support off, even a forced refresh is refused.
    EXPECT_EQ(-1, VEXOGroupDomainListRefresh(1));
    EXPECT_EQ(0xD900, VLIBCErrGet());
}

}  // namespace
