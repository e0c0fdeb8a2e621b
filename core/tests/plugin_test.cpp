// Script plug-ins, in the sandbox: their folders are /usr/libexec/<event> and
// /usr/local/libexec/<event>.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/plugin.h"

using coretest::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A plug-in script: answers "--sdk-mod-ver" with version, runs body otherwise.
std::string PluginScript(const std::string &version, const std::string &body) {
    // The version query exits before the body, so whatever a body logs comes from an action and
    // not from Init. The version stands between single quotes, which keeps the blanks of " 1.0 "
    // but means it must hold no single quote itself.
    return "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo '" + version + "'; exit 0; fi\n" + body + "\n";
}

// Copies the names, so the result stays valid after VLIBCPluginExit has set p.scripts to null.
std::vector<std::string> Scripts(const VLIBC_PLUGIN &p) {
    return std::vector<std::string>(p.scripts->ppszItem, p.scripts->ppszItem + p.scripts->nItem);
}

// A set, because the order in which scripts append to the log is not part of the check. It also
// hides repeats: a line logged twice looks like one.
std::set<std::string> Lines(const std::string &text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        lines.insert(l);
    }
    return lines;
}

// Compares only the start, so callers can leave out what follows the function name in a logged
// message.
bool SyslogStartsWith(const vexotest::Sandbox &sb, const std::string &prefix) {
    std::vector<std::string> texts = sb.SyslogTexts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string &t) { return t.starts_with(prefix); });
}

// The caller's own error state, which no plug-in function may change.
void SetCallerErr() { VLIBCErrSet(0x0B00, "caller", 7); }

// Each module accepts its own version: share takes 2.0 and refuses 2.1, while user and
// task_scheduler take 1.0, even with blanks around it, and refuse a plain 1.
TEST(Plugin, ScriptsWithACompatibleVersionAreAccepted) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.PlaceProgram("/usr/libexec/pver/v20", PluginScript("2.0", "exit 0"));
    sb.PlaceProgram("/usr/libexec/pver/v21", PluginScript("2.1", "exit 0"));
    sb.PlaceProgram("/usr/libexec/pver/v1", PluginScript("1", "exit 0"));
    sb.PlaceProgram("/usr/libexec/pver/v10", PluginScript(" 1.0 ", "exit 0"));
    // Ends with 0 but prints no version, so a good exit status alone must not get a script
    // accepted.
    sb.PlaceProgram("/usr/libexec/pver/silent", "#!/bin/sh\nexit 0\n");
    // Has the right version for share and lacks only the execute bit, so nothing else can be what
    // keeps it out.
    sb.WriteFile("/usr/libexec/pver/noexec", PluginScript("2.0", "exit 0"), 0644);
    sb.MakeDir("/usr/libexec/pver/subdir");
    sb.PlaceProgram("/usr/local/libexec/pver/local20", PluginScript("2.0", "exit 0"));
    // A file name is never shell text.
    sb.PlaceProgram("/usr/local/libexec/pver/odd name;$(touch pwned)", PluginScript("2.0", "exit 0"));
    VEXO_SANDBOX_BODY(sb);
    // The odd file name touches a relative path. Were a shell to expand it, the file would appear
    // in the current folder, which is why the last check looks for /tmp/pwned.
    ASSERT_EQ(chdir("/tmp"), 0);

    struct Case {
        const char *module;
        std::vector<std::string> accepted;
    } cases[] = {
        {"share", {"/usr/libexec/pver/v20", "/usr/local/libexec/pver/local20",
                   "/usr/local/libexec/pver/odd name;$(touch pwned)"}},
        {"user", {"/usr/libexec/pver/v10"}},
        {"task_scheduler", {"/usr/libexec/pver/v10"}},
    };
    for (const Case &c : cases) {
        VLIBC_PLUGIN p;
        SetCallerErr();
        ASSERT_EQ(VLIBCPluginInit(c.module, "pver", &p), 0) << c.module;
        EXPECT_EQ(VLIBCErrGet(), 0x0B00) << c.module;
        EXPECT_EQ(p.inited, 1);
        std::vector<std::string> got = Scripts(p);
        // Each folder in directory order: compare as sets, the system folder's first.
        ASSERT_EQ(got.size(), c.accepted.size()) << c.module;
        // From the first local script on, all must be local, which proves that the system folder's
        // come first. With no local script the range is empty and the check holds.
        auto firstLocal = std::find_if(got.begin(), got.end(),
                                       [](const std::string &s) { return s.starts_with("/usr/local/"); });
        EXPECT_TRUE(std::all_of(firstLocal, got.end(), [](const std::string &s) { return s.starts_with("/usr/local/"); }));
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
                  std::set<std::string>(c.accepted.begin(), c.accepted.end()))
            << c.module;
        EXPECT_EQ(VLIBCPluginExit(&p), 0);
        EXPECT_EQ(p.scripts, nullptr);
        EXPECT_EQ(p.args, nullptr);
        EXPECT_EQ(p.inited, 0);
    }
    EXPECT_NE(access("/tmp/pwned", F_OK), 0);
}

// Three scripts share one log: one prints its environment, one outlasts the time limit and one
// fails in the pre stage. Neither of the last two may change the action's result or keep the
// others from running.
TEST(Plugin, ActionRunsScriptsWithTheirEnvironmentAndLimit) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    const std::string log = "/tmp/plugin.log";
    sb.PlaceProgram("/usr/libexec/pact/ok",
                    PluginScript("2.0", "echo \"ok $1 [$SHARE_NAME] [$NUM] [$PATH] [${VEXO_MARK-unset}] $(pwd)\" >> " +
                                            log));
    // An ignored TERM stays ignored across exec, so the sleep cannot be ended by that signal, and
    // the limit has to hold against such a script too.
    sb.PlaceProgram("/usr/libexec/pact/hang",
                    PluginScript("2.0", "echo \"hang $1\" >> " + log + "\ntrap '' TERM\nexec sleep 10"));
    sb.PlaceProgram("/usr/libexec/pact/fail",
                    PluginScript("2.0", "echo \"fail $1\" >> " + log + "\n[ \"$1\" = --pre ] && exit 1\nexit 0"));
    // Version 3.0 keeps it out of the three scripts counted below; if it ran, its line would break
    // the exact comparison of the log.
    sb.PlaceProgram("/usr/local/libexec/pact/incompat", PluginScript("3.0", "echo incompat >> " + log));
    sb.SetEnv("VEXO_MARK", "caller");
    VEXO_SANDBOX_BODY(sb);

    VLIBC_PLUGIN p;
    ASSERT_EQ(VLIBCPluginInit("share", "pact", &p), 0);
    EXPECT_EQ(p.scripts->nItem, 3);
    SetCallerErr();
    // The value must reach the script as plain text: the log shows it unexpanded, and /tmp/pwned
    // must not exist afterwards.
    EXPECT_EQ(VLIBCPluginSetArg(&p, "SHARE_NAME", "a b;$(touch /tmp/pwned)"), 0);
    EXPECT_EQ(VLIBCPluginSetIntArg(&p, "NUM", -5), 0);
    EXPECT_EQ(VLIBCPluginSetArg(&p, "", "x"), -1);
    EXPECT_EQ(VLIBCPluginSetArg(&p, "X", nullptr), -1);
    EXPECT_EQ(VLIBCPluginSetArg(nullptr, "X", "y"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);

    const std::string path = "/sbin:/bin:/usr/sbin:/usr/bin:/usr/vexo/sbin:/usr/vexo/bin:/usr/local/sbin:/usr/local/bin";
    // What the ok script logs after its stage: both arguments, the fixed PATH, VEXO_MARK unset
    // although the caller has it, and / as the working folder.
    const std::string okLine = " [a b;$(touch /tmp/pwned)] [-5] [" + path + "] [unset] /";
    auto start = Clock::now();
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_PRE, &p), 0);  // a hanging or failing script fails nothing
    auto took = Clock::now() - start;
    // The lower bound leaves 100 ms of slack below the 2 seconds; the upper one lies well under
    // the 10 seconds the sleep would take if nobody stopped it.
    EXPECT_GE(took, 1900ms);  // the hanging script ran its 2 seconds
    EXPECT_LT(took, 6s);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
    EXPECT_EQ(Lines(TempDir::Read(log)), (std::set<std::string>{"ok --pre" + okLine, "hang --pre", "fail --pre"}));

    // The scripts append, so the pre lines must go before the post stage is compared.
    unlink(log.c_str());
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_POST, &p), 0);
    EXPECT_EQ(Lines(TempDir::Read(log)), (std::set<std::string>{"ok --post" + okLine, "hang --post", "fail --post"}));
    EXPECT_NE(access("/tmp/pwned", F_OK), 0);

    SetCallerErr();
    // A stage that is neither pre nor post is refused. Its code 0x0D00 shows up only in the
    // syslog, while the caller's 0x0B00 stays in place.
    EXPECT_EQ(VLIBCPluginAction(3, &p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
    EXPECT_TRUE(SyslogStartsWith(sb, "Plugin action Failed [0x0D00 plugin_action:"));
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_PRE, nullptr), -1);

    EXPECT_EQ(VLIBCPluginExit(&p), 0);
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_PRE, &p), 0);  // not initialised: nothing runs
    EXPECT_EQ(VLIBCPluginExit(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
}

// A stage of many items (a deletion of thousands of shares sets four
// arguments per share) hands the script every argument once; an argument
// named PATH takes the place of the scripts' PATH.
TEST(Plugin, ActionHandsEveryArgumentOfALargeStage) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    const std::string log = "/tmp/plugin.log";
    // Counts the ITEM_ variables, then the PATH entries, and prints the first and last item to
    // show that values stay with their names.
    sb.PlaceProgram("/usr/libexec/pmany/count",
                    PluginScript("2.0", "env | grep -c '^ITEM_' >> " + log + "\nenv | grep -c '^PATH=' >> " + log +
                                            "\necho \"[$PATH] [$ITEM_1] [$ITEM_12000]\" >> " + log));
    VEXO_SANDBOX_BODY(sb);

    VLIBC_PLUGIN p;
    ASSERT_EQ(VLIBCPluginInit("share", "pmany", &p), 0);
    ASSERT_EQ(p.scripts->nItem, 1);
    for (int i = 1; i <= 12000; ++i) {
        ASSERT_EQ(VLIBCPluginSetIntArg(&p, ("ITEM_" + std::to_string(i)).c_str(), i), 0);
    }
    // Keeps /bin and /usr/bin so that the script still finds env and grep; /mine marks the value
    // as the caller's.
    ASSERT_EQ(VLIBCPluginSetArg(&p, "PATH", "/bin:/usr/bin:/mine"), 0);
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_PRE, &p), 0);
    // A count of 1 for PATH means the argument replaced the default instead of standing beside it.
    // The exact text also shows that the script ran once.
    EXPECT_EQ(TempDir::Read(log), "12000\n1\n[/bin:/usr/bin:/mine] [1] [12000]\n");
    EXPECT_EQ(VLIBCPluginExit(&p), 0);
}

TEST(Plugin, InitFailuresAndEventsWithoutScripts) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    VLIBC_PLUGIN p;
    SetCallerErr();
    EXPECT_EQ(VLIBCPluginInit("nope", "pact", &p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
    EXPECT_EQ(p.inited, 0);
    EXPECT_NE(p.scripts, nullptr);  // left for Exit
    EXPECT_TRUE(SyslogStartsWith(sb, "Plugin init Failed (module nope envent pact) [0x0D00 plugin_init:"));
    // Exit is due after a failed Init as well, since the script list is already there while inited
    // is 0.
    EXPECT_EQ(VLIBCPluginExit(&p), 0);

    EXPECT_EQ(VLIBCPluginInit(nullptr, "pact", &p), -1);
    EXPECT_EQ(VLIBCPluginInit("share", "pact", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);

    // An event without scripts is no error: Init gives an empty list, and the action succeeds with
    // nothing to run.
    ASSERT_EQ(VLIBCPluginInit("share", "no_such_event", &p), 0);
    EXPECT_EQ(p.scripts->nItem, 0);
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_PRE, &p), 0);
    EXPECT_EQ(VLIBCPluginExit(&p), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
}

}  // namespace

namespace {

// The pid the next process of this PID namespace gets, taken by a child that ends at once.
pid_t NextPid() {
    // Empties the stdio buffers before they are copied into the child, which leaves by _exit and
    // so runs none of the test program's exit handlers.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int status;
    // Reaps the child, so that a mark leaves no zombie behind.
    waitpid(pid, &status, 0);
    return pid;
}

// The stages of an event that has no script start no process at all; with one
// script, only that script's.  Pids are given in turn in the sandbox's own PID
// namespace, so the pids taken between two marks count the processes made.
TEST(Plugin, ActionMakesNoProcessWithoutScripts) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.PlaceProgram("/usr/libexec/pone/one", PluginScript("1.0", "exit 0"));
    VEXO_SANDBOX_BODY(sb);

    VLIBC_PLUGIN none, one;
    // Both Inits come before the first mark, because asking a script for its version starts a
    // process too.
    ASSERT_EQ(VLIBCPluginInit("user", "no_such_event", &none), 0);
    ASSERT_EQ(VLIBCPluginSetArg(&none, "USER_NAME", "u1"), 0);
    ASSERT_EQ(VLIBCPluginInit("user", "pone", &one), 0);
    ASSERT_EQ(one.scripts->nItem, 1);
    SetCallerErr();
    pid_t before = NextPid();
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_PRE, &none), 0);
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_POST, &none), 0);
    // The mark itself takes a pid: if the first was 50, the second is 51 when the two stages
    // between them made nothing.
    EXPECT_EQ(NextPid(), before + 1) << "a stage without scripts made a process";
    // Takes a new mark, as the check above used up a pid.
    before = NextPid();
    EXPECT_EQ(VLIBCPluginAction(VLIBC_PLUGIN_POST, &one), 0);
    // From a mark of 60 the script gets 61 and the next mark 62; a helper process in between would
    // make it 63. The script's body is a shell builtin and adds none.
    EXPECT_EQ(NextPid(), before + 2) << "a stage with one script made other processes than the script's";
    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
    EXPECT_EQ(VLIBCPluginExit(&none), 0);
    EXPECT_EQ(VLIBCPluginExit(&one), 0);
}

}  // namespace
