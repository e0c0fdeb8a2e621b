// The winbind and LDAP sources of the account lines of /etc/nsswitch.conf.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/hostile_texts.h"
#include "vexo/ldap.h"
#include "vexo/wins.h"
#include "vlibc/err.h"

using coretest::ReadText;
using coretest::WriteText;

namespace {

constexpr char kHead[] = "# name services\nhosts: files dns\n";
constexpr char kTail[] = "netgroup: nis\n";

// Every account line starts with the case's sources; the edit changes the
// line of its database (or all three), nothing else.
TEST(NssSources, EditsOfTheAccountLines) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *before;  // the text after "<database>:"
        const char *db;      // the line the call changes, nullptr: all three
        std::function<int()> call;
        const char *after;
    } cases[] = {
        {" files ldap", "passwd", [] { return VEXOLdapNssSet("passwd", "winbind", 1); }, " files ldap winbind"},
        {" files ldap winbind", "passwd", [] { return VEXOLdapNssSet("passwd", "winbind", 1); },
         " files ldap winbind"},
        {" files winbind", "shadow", [] { return VEXOLdapNssSet("shadow", "winbind", 0); }, " files"},
        {" files", "shadow", [] { return VEXOLdapNssSet("shadow", "winbind", 0); }, " files"},
        {"winbind files", "group", [] { return VEXOLdapNssSet("group", "winbind", 0); }, " files"},
        {" files winbind ldap winbind", "group", [] { return VEXOLdapNssSet("group", "winbind", 0); },
         " files ldap"},
        {" files ldap", "passwd", [] { return VEXOLdapNssSet("passwd", "winbind", 2); }, " files ldap"},
        {" files", "protocols", [] { return VEXOLdapNssSet("protocols", "ldap", 1); }, " files"},
        {" files ldap winbind", nullptr, [] { return VEXOWinNssEnable(1); }, " files winbind ldap"},
        {" files", nullptr, [] { return VEXOWinNssEnable(1); }, " files winbind ldap"},
        {" files winbind ldap", nullptr, [] { return VEXOLdapNssEnable(1); }, " files ldap winbind"},
        {" files winbind ldap", nullptr, [] { return VEXOLdapNssEnable(0); }, " files"},
        {" files ldap winbind", nullptr, [] { return VEXOWinNssEnable(0); }, " files"},
        {" compat", nullptr, [] { return VEXOLdapNssEnable(0); }, " compat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.db ? c.db : "all") + ":" + c.before);
        auto file = [&](const char *changed) {
            std::string text = kHead;
            for (const char *db : {"passwd", "shadow", "group"}) {
                const bool edited = !c.db || strcmp(c.db, db) == 0;
                text += std::string(db) + ":" + (edited ? changed : c.before) + "\n";
            }
            return text + kTail;
        };
        WriteText(VEXO_NSSWITCH_CONF, file(c.before));
        EXPECT_EQ(0, c.call());
        EXPECT_EQ(file(c.after), ReadText(VEXO_NSSWITCH_CONF));
    }
}

TEST(NssSources, FactoryCopyArgumentsAndOrderOfEdits) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(VEXO_NSSWITCH_DEFAULTS, "passwd: files\nshadow: files\ngroup: files\n");
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, VEXOWinNssEnable(1));
    EXPECT_EQ("passwd: files winbind ldap\nshadow: files winbind ldap\ngroup: files winbind ldap\n",
              ReadText(VEXO_NSSWITCH_CONF));
    EXPECT_TRUE(sb.SyslogHas("File /etc/nsswitch.conf is not found, trying to copy from /etc.defaults/nsswitch.conf"));
    ASSERT_EQ(0, VEXOLdapNssEnable(1));
    EXPECT_EQ("passwd: files ldap winbind\nshadow: files ldap winbind\ngroup: files ldap winbind\n",
              ReadText(VEXO_NSSWITCH_CONF));
    ASSERT_EQ(0, VEXOLdapNssEnable(0));
    EXPECT_EQ("passwd: files\nshadow: files\ngroup: files\n", ReadText(VEXO_NSSWITCH_CONF));

    // Mode 2 leaves even a missing file missing.
    unlink(VEXO_NSSWITCH_CONF);
    EXPECT_EQ(0, VEXOLdapNssSet("passwd", "ldap", 2));
    EXPECT_NE(0, access(VEXO_NSSWITCH_CONF, F_OK));
    unlink(VEXO_NSSWITCH_DEFAULTS);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOLdapNssSet("passwd", "ldap", 1));
    EXPECT_EQ(0x0700, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("File /etc.defaults/nsswitch.conf is not found"));
    EXPECT_EQ(-1, VEXOWinNssEnable(1));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOLdapNssSet(nullptr, "ldap", 1));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szDatabase)=[0]"));
    EXPECT_EQ(-1, VEXOLdapNssSet("passwd", nullptr, 1));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (NULL != szService)=[0]"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());

    // A line too long to read fails with 0x4000 and leaves the file alone.
    const std::string longLine = "passwd: files" + std::string(1100, ' ') + "\n";
    WriteText(VEXO_NSSWITCH_CONF, longLine);
    EXPECT_EQ(-1, VEXOLdapNssSet("passwd", "ldap", 1));
    EXPECT_EQ(0x4000, VLIBCErrGet());
    EXPECT_EQ(longLine, ReadText(VEXO_NSSWITCH_CONF));
}

// A source with a line break is refused and adds no line, and so is one that
// is no single word (a blank, a control byte, '[' of an action glibc would
// refuse the line for, '#'); any other text stays on its line, and glibc
// still reads the file (getent).
TEST(NssSources, ValuesNeverAddALine) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    sb.WriteFile("/etc/hosts", "127.0.0.1 localhost\n");
    VEXO_SANDBOX_BODY(sb);
    const std::string file = std::string(kHead) + "passwd: files\nshadow: files\ngroup: files\n" + kTail;
    for (const vexotest::HostileText &h : vexotest::HostileTexts()) {
        SCOPED_TRACE(h.what);
        WriteText(VEXO_NSSWITCH_CONF, file);
        VLIBCErrCodeSet(0);
        const int rc = VEXOLdapNssSet("passwd", h.text.c_str(), 1);
        if (h.text.find_first_of(std::string("\r\n[#\x01\x1b ", 7)) != std::string::npos) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(0x0D00, VLIBCErrGet());
            EXPECT_EQ(file, ReadText(VEXO_NSSWITCH_CONF));
        } else if (h.text.size() < 1000) {  // a longer line is more than the file's lines hold
            EXPECT_EQ(0, rc);
        }
        if (h.HasLineBreak()) {
            EXPECT_EQ(-1, VEXOLdapNssSet(h.text.c_str(), "winbind", 1));
        }
        const std::string after = ReadText(VEXO_NSSWITCH_CONF);
        std::istringstream lines(after);
        int count = 0, hosts = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            hosts += line.rfind("hosts:", 0) == 0;
        }
        EXPECT_EQ(6, count) << after;
        EXPECT_EQ(1, hosts) << after;
        vexotest::RunResult r = sb.Run({"/usr/bin/getent", "passwd", "root"});
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_EQ("root:x:0:0:root:/root:/bin/sh\n", r.out);
        r = sb.Run({"/usr/bin/getent", "hosts", "localhost"});
        EXPECT_EQ(0, r.exit_code) << r.err;
    }
}

}  // namespace
