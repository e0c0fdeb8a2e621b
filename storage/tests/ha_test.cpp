// High availability: whether it runs, the process's handle on the HA library
// and the forwarders to its entry points.
//
// The library is the stand-in of tests/hastandin placed at its path in the
// sandbox: it logs every call with its arguments and the caller's priority,
// and answers from a script.
#include <errno.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"

#include "platform/ioprio.h"
#include "sandbox/sandbox.h"
#include "tools/ha_standin.h"
#include "vexo/ha.h"
#include "vlibc/err.h"

namespace {

using vexotest::Sandbox;
using vexotest::TakeHaCalls;
using Lines = std::vector<std::string>;

constexpr char kFactory[] = "/etc.defaults/vexoinfo.conf";
constexpr char kSettings[] = "/etc/vexoinfo.conf";

// The priority suffix of the stand-in's lines for a caller at its own priority.
std::string AtOwnPriority() {
    HA_PRIORITY p{};
    EXPECT_EQ(1, HAPriorityGet(&p));
    return " nice=" + std::to_string(p.nice) + " ioprio=" + std::to_string(p.ioprio);
}

// A fake space record: the forwarders hand it on without looking at it.
SPACE_INFO *const kSpace = reinterpret_cast<SPACE_INFO *>(0x5A5A0);

TEST(HAIsRunning, MarksFirstThenTheSettings) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/etc.defaults");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        bool running, notRunning;  // the marks present before the call
        const char *support, *runha;  // nullptr: no such key
        int answer;
        bool marked;  // /tmp/.ha.not.running afterwards
    } cases[] = {
        {true, false, nullptr, nullptr, 1, false},
        {true, true, nullptr, nullptr, 1, true},  // the running mark wins
        {false, true, "yes", "yes", 0, true},     // the mark holds over the settings
        {false, false, "yes", "yes", 1, false},
        {false, false, "YES", "Yes", 1, false},
        {false, false, "yes", "no", 0, true},
        {false, false, "no", "yes", 0, true},
        {false, false, nullptr, nullptr, 0, true},
    };
    for (const Case &c : cases) {
        unlink(VEXO_HA_RUNNING_MARK);
        unlink(VEXO_HA_NOT_RUNNING_MARK);
        unlink(kFactory);
        unlink(kSettings);
        if (c.running) {
            coretest::WriteText(VEXO_HA_RUNNING_MARK, "");
        }
        if (c.notRunning) {
            coretest::WriteText(VEXO_HA_NOT_RUNNING_MARK, "");
        }
        if (c.support) {
            coretest::WriteText(kFactory, std::string("support_ha=\"") + c.support + "\"\n");
        }
        if (c.runha) {
            coretest::WriteText(kSettings, std::string("runha=\"") + c.runha + "\"\n");
        }
        SCOPED_TRACE(testing::Message() << c.running << c.notRunning << " " << (c.support ? c.support : "-") << " "
                                        << (c.runha ? c.runha : "-"));
        EXPECT_EQ(c.answer, VEXOHAIsRunning());
        struct stat st;
        EXPECT_EQ(c.marked, lstat(VEXO_HA_NOT_RUNNING_MARK, &st) == 0);
    }

    // Once marked, later settings change nothing.
    coretest::WriteText(kFactory, "support_ha=\"yes\"\n");
    coretest::WriteText(kSettings, "runha=\"yes\"\n");
    EXPECT_EQ(0, VEXOHAIsRunning());

    // A link left at the mark's name counts as the mark and is never followed.
    unlink(VEXO_HA_NOT_RUNNING_MARK);
    unlink(kFactory);
    ASSERT_EQ(0, symlink("/etc/planted", VEXO_HA_NOT_RUNNING_MARK));
    EXPECT_EQ(0, VEXOHAIsRunning());
    EXPECT_NE(0, access("/etc/planted", F_OK));
}

TEST(HADl, NothingIsLoadedWhileHAIsOff) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "HANodeRoleGet=2\n");
    sb.WriteFile(VEXO_HA_NOT_RUNNING_MARK, "");
    VEXO_SANDBOX_BODY(sb);
    unlink(VEXO_HA_RUNNING_MARK);

    EXPECT_EQ(-2, VEXOHADlInit());
    void *fp = &fp;
    EXPECT_EQ(-2, VEXOHADlGetFP("HANodeRoleGet", &fp));
    char buf[16] = "";
    EXPECT_EQ(-1, VEXOHADlHeartbeatIFGet(buf, sizeof buf));
    EXPECT_EQ(0, VEXOHADlNodeRoleGet());
    EXPECT_EQ(0u, VEXOHADlPartitionSizeGet("/dev/sda", 3));
    EXPECT_EQ(-1, VEXOHADlSpaceDelete(kSpace));
    VEXOHADlClose();  // nothing open: nothing to do, nothing logged
    EXPECT_EQ(Lines{}, TakeHaCalls());
    EXPECT_EQ(Lines{}, sb.SyslogTexts());
}

TEST(HADl, ForwardersPassArgumentsAndAnswers) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN,
                             "HAGetHeartbeatIF=0\nHAGetHeartbeatIF.text=eth1\n"
                             "HALogMessageSend=-3\nHALogMessageWrite=0\nHANodeRoleGet=3\n"
                             "VEXODrbdNameGet=0\nVEXODrbdNameGet.text=/dev/drbd2\n"
                             "VEXOHASpaceCreate=-1\nVEXOHASpaceDelete=0\nVEXOHASpaceExpandResize=5\n"
                             "VEXOHAGetPartitionSize=0x1D1C1115800\n");
    VEXO_SANDBOX_BODY(sb);
    const std::string own = AtOwnPriority();

    char ifname[16] = "";
    char drbd[128] = "";
    EXPECT_EQ(0, VEXOHADlHeartbeatIFGet(ifname, sizeof ifname));
    EXPECT_STREQ("eth1", ifname);
    EXPECT_EQ(-3, VEXOHADlLogMessageSend(3, 1, "User guest from @2 at  ", "SYSTEM"));
    EXPECT_EQ(0, VEXOHADlLogMessageWrite(1, 3, "text", "admin"));
    EXPECT_EQ(3, VEXOHADlNodeRoleGet());
    EXPECT_EQ(0, VEXOHADlDrbdNameGet(kSpace, drbd, sizeof drbd));
    EXPECT_STREQ("/dev/drbd2", drbd);
    EXPECT_EQ(-1, VEXOHADlSpaceCreate(kSpace, "/dev/md2"));
    EXPECT_EQ(0, VEXOHADlSpaceDelete(kSpace));
    EXPECT_EQ(5, VEXOHADlSpaceExpandResize(kSpace, "/dev/vg1/lv"));
    EXPECT_EQ(0x1D1C1115800ull, VEXOHADlPartitionSizeGet("/dev/sdb", 3));

    // Each call loads the library, lets it set up, asks and unloads it again.
    const char *calls[] = {
        "HAGetHeartbeatIF 16",
        "HALogMessageSend 3 1 [User guest from @2 at  ] [SYSTEM]",
        "HALogMessageWrite 1 3 [text] [admin]",
        "HANodeRoleGet",
        "VEXODrbdNameGet 0x5a5a0 128",
        "VEXOHASpaceCreate 0x5a5a0 [/dev/md2]",
        "VEXOHASpaceDelete 0x5a5a0",
        "VEXOHASpaceExpandResize 0x5a5a0 [/dev/vg1/lv]",
        "VEXOHAGetPartitionSize [/dev/sdb] 3",
    };
    Lines expect;
    for (const char *call : calls) {
        for (const std::string &line : {std::string("load"), std::string("HAEnvPathInit"), std::string(call),
                                        std::string("unload")}) {
            expect.push_back(line + own);
        }
    }
    EXPECT_EQ(expect, TakeHaCalls());
    EXPECT_EQ(Lines{}, sb.SyslogTexts());
}

TEST(HADl, OneHandleForNestedUsers) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "HANodeRoleGet=1\n");
    VEXO_SANDBOX_BODY(sb);
    const std::string own = AtOwnPriority();

    ASSERT_EQ(0, VEXOHADlInit());
    ASSERT_EQ(0, VEXOHADlInit());
    EXPECT_EQ(1, VEXOHADlNodeRoleGet());
    void *fp = nullptr;
    ASSERT_EQ(0, VEXOHADlGetFP("HANodeRoleGet", &fp));
    ASSERT_NE(nullptr, fp);
    EXPECT_EQ(1, reinterpret_cast<int (*)(void)>(fp)());
    ASSERT_EQ(0, VEXOHADlGetFP("NoSuchEntry", &fp));
    EXPECT_EQ(nullptr, fp);
    VEXOHADlClose();
    VEXOHADlClose();
    VEXOHADlClose();
    EXPECT_EQ((Lines{"load" + own, "HAEnvPathInit" + own, "HANodeRoleGet" + own, "HANodeRoleGet" + own}),
              TakeHaCalls());
    VEXOHADlClose();  // the last user
    EXPECT_EQ(Lines{"unload" + own}, TakeHaCalls());
    VEXOHADlClose();  // one too many: nothing happens
    EXPECT_EQ(Lines{}, TakeHaCalls());
    EXPECT_EQ(Lines{}, sb.SyslogTexts());

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOHADlGetFP("HANodeRoleGet", nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to VEXOHADlGetFP: HANodeRoleGet."));
    EXPECT_EQ(Lines{}, TakeHaCalls());  // nothing was loaded for it
}

// A library that cannot be used is closed again; every forwarder gives its
// failure value.
struct Unusable {
    const char *library;  // nullptr: no library at the path
    const char *script;
    const char *log;      // "": the loader's own text of the missing entry point
    Lines calls;          // the stand-in's lines of one attempt to load it
};
const Unusable kUnusable[] = {
    {nullptr, "", "Failed to dlopen.", {}},
    {VEXO_HA_STANDIN_NOINIT, "", "", {"load", "unload"}},
    {VEXO_HA_STANDIN_NULLINIT, "", "null function pointer.", {"load", "unload"}},
    {VEXO_HA_STANDIN, "HAEnvPathInit=-1\n", "Failed to HAEnvPathInit.", {"load", "HAEnvPathInit", "unload"}},
};

class HADlUnusable : public testing::TestWithParam<int> {};

TEST_P(HADlUnusable, IsClosedAgain) {
    VEXO_REQUIRE_SANDBOX();
    const Unusable &c = kUnusable[GetParam()];
    Sandbox sb;
    if (c.library) {
        vexotest::PlaceHaStandin(sb, c.library, c.script);
    } else {
        sb.WriteFile(VEXO_HA_RUNNING_MARK, "");
    }
    VEXO_SANDBOX_BODY(sb);
    const std::string own = AtOwnPriority();

    EXPECT_EQ(-1, VEXOHADlInit());
    EXPECT_EQ(0, VEXOHADlNodeRoleGet());
    EXPECT_EQ(-1, VEXOHADlLogMessageWrite(1, 1, "t", "u"));
    EXPECT_EQ(0u, VEXOHADlPartitionSizeGet("/dev/sda", 0));
    Lines calls;
    for (int i = 0; i < 4; ++i) {
        for (const std::string &line : c.calls) {
            calls.push_back(line + own);
        }
    }
    EXPECT_EQ(calls, TakeHaCalls());
    if (*c.log) {
        EXPECT_TRUE(sb.SyslogHas(c.log));
    } else {
        EXPECT_TRUE(sb.SyslogHas(std::string("Failed to dlsym: ") + VEXO_HA_LIB + ": undefined symbol: HAEnvPathInit"));
    }
    EXPECT_TRUE(sb.SyslogHas("Failed to VEXOHADlGetFP: HANodeRoleGet."));
    EXPECT_TRUE(sb.SyslogHas("Failed to VEXOHADlGetFP: HALogMessageWrite."));
    EXPECT_TRUE(sb.SyslogHas("Failed to VEXOHADlGetFP: VEXOHAGetPartitionSize."));
    // Nothing stays open.
    VEXOHADlClose();
    EXPECT_FALSE(sb.SyslogHas("gHADLHandleRef == 0 but gHADLHandle exists."));
}

INSTANTIATE_TEST_SUITE_P(Libraries, HADlUnusable, testing::Range(0, 4));

// The storage CGIs wait for the library at a raised priority, and get their
// own back on every way out.
TEST(HADl, StorageCgisCallAtRaisedPriority) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN_NOROLE, "HAGetHeartbeatIF=-7\n");
    VEXO_SANDBOX_BODY(sb);

    HA_PRIORITY own{};
    ASSERT_EQ(1, HAPriorityGet(&own));
    // Start from a priority of our own, to see it come back.
    const HA_PRIORITY start = {3, platform::IoprioValue(platform::kIoprioClassBe, 6)};
    ASSERT_EQ(0, HAPrioritySet(&start));
    const std::string atStart = " nice=3 ioprio=" + std::to_string(start.ioprio);
    const std::string raised = " nice=-15 ioprio=8192";
    static_assert(platform::IoprioValue(platform::kIoprioClassRt, 0) == 8192);

    struct Case {
        const char *name;
        bool cgi;
    } cases[] = {
        {"storagehandler.cgi", true},  // the kernel keeps "storagehandler."
        {"iscsi.cgi", true},
        {"iscsi", true},
        {"volumehandler", true},
        {"sparehandler.cg", true},
        {"poolhandler.cgx", false},
        {"updater", false},
        {"iscsi.cgi.bak", false},
    };
    char name[32] = "";
    ASSERT_EQ(0, prctl(PR_GET_NAME, name));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, prctl(PR_SET_NAME, c.name));
        EXPECT_EQ(c.cgi ? 1 : 0, HAIsStorageCGI());
        char ifname[16] = "";
        EXPECT_EQ(-7, VEXOHADlHeartbeatIFGet(ifname, sizeof ifname));
        EXPECT_EQ(0, VEXOHADlNodeRoleGet());  // this library lacks the entry point
        const std::string at = c.cgi ? raised : atStart;
        EXPECT_EQ((Lines{"load" + at, "HAEnvPathInit" + at, "HAGetHeartbeatIF 16" + at, "unload" + at, "load" + at,
                         "HAEnvPathInit" + at, "unload" + at}),
                  TakeHaCalls());
        HA_PRIORITY now{};
        ASSERT_EQ(1, HAPriorityGet(&now));
        EXPECT_EQ(start.nice, now.nice);
        EXPECT_EQ(start.ioprio, now.ioprio);
    }

    // Without HA no process is a storage CGI.
    ASSERT_EQ(0, prctl(PR_SET_NAME, "storagehandler.cgi"));
    unlink(VEXO_HA_RUNNING_MARK);
    coretest::WriteText(VEXO_HA_NOT_RUNNING_MARK, "");
    EXPECT_EQ(0, HAIsStorageCGI());
    ASSERT_EQ(0, prctl(PR_SET_NAME, name));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, HAPriorityGet(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, HAPrioritySet(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(0, HAPrioritySet(&own));
}

}  // namespace
