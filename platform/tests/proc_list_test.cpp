/*
 * Checks the listing against a made-up tree in a temporary folder, where contents and bad names
 * can be chosen freely, and then against the real /proc with a forked child. The fixture writes
 * the two files the listing reads for a process and removes its tree when the test ends.
 */
#include "platform/proc_list.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A proc-like tree of fixture processes.
class FakeProc {
public:
    FakeProc() {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/proclist.XXXXXX";
        // mkdtemp replaces the X's in tmpl itself, so tmpl holds the real folder name once the
        // call succeeds.
        root_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~FakeProc() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Add(const std::string &pid, const std::string &cmdline, const std::string &comm) {
        fs::create_directories(root_ + "/" + pid);
        std::ofstream(root_ + "/" + pid + "/cmdline", std::ios::binary) << cmdline;
        std::ofstream(root_ + "/" + pid + "/comm", std::ios::binary) << comm;
    }
    const char *root() const { return root_.c_str(); }
    std::string root_;
};

TEST(ProcList, CommandTextsInPidOrder) {
    FakeProc proc;
    // The length is given (7 + 1 + 2 + 1 + 7 + 1 = 19) because a plain literal would stop at the
    // first NUL and store only "/bin/sh".
    proc.Add("200", std::string("/bin/sh\0-c\0echo hi\0", 19), "sh\n");
    proc.Add("3", "", "kworker/0:1\n");  // no command line: the name in brackets
    proc.Add("45", std::string(100, 'x') + '\0', "x\n");
    fs::create_directories(proc.root_ + "/self");   // not a process folder
    fs::create_directories(proc.root_ + "/12ab");   // nor this
    fs::create_directories(proc.root_ + "/77");     // a process that ended: no files

    std::vector<platform::ProcListEntry> wide;
    ASSERT_TRUE(platform::ProcList(platform::ProcListWidth::kWide, &wide, proc.root()));
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0].pid, 3);
    EXPECT_EQ(wide[0].command, "[kworker/0:1]");
    EXPECT_EQ(wide[1].pid, 45);
    EXPECT_EQ(wide[1].command, std::string(100, 'x'));
    EXPECT_EQ(wide[2].pid, 200);
    EXPECT_EQ(wide[2].command, "/bin/sh -c echo hi");

    std::vector<platform::ProcListEntry> narrow;
    ASSERT_TRUE(platform::ProcList(platform::ProcListWidth::kNarrow, &narrow, proc.root()));
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[1].command, std::string(platform::kProcListNarrowWidth, 'x'));
    EXPECT_EQ(narrow[2].command, "/bin/sh -c echo hi");
}

TEST(ProcList, MissingFolderFails) {
    // The list starts with an entry, so the check below shows that a failed call empties it.
    std::vector<platform::ProcListEntry> entries{{1, "x"}};
    EXPECT_FALSE(platform::ProcList(platform::ProcListWidth::kWide, &entries, "/nonexistent/proc"));
    EXPECT_TRUE(entries.empty());
}

TEST(ProcList, SeesARealChild) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "30.4242", (char *)nullptr);
        // Reached only when execl fails; it ends the child before it could run on into the
        // parent's checks.
        _exit(127);
    }
    bool found = false;
    // Until execl succeeds the child shows the command line inherited from this test, so its pid
    // alone proves nothing; 100 tries with 10 ms pauses give it about a second.
    for (int tries = 0; tries < 100 && !found; ++tries) {  // until the exec has happened
        std::vector<platform::ProcListEntry> entries;
        ASSERT_TRUE(platform::ProcList(platform::ProcListWidth::kWide, &entries));
        found = std::any_of(entries.begin(), entries.end(), [&](const platform::ProcListEntry &e) {
            return e.pid == pid && e.command == "sleep 30.4242";
        });
        if (!found) {
            usleep(10000);
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(found);
}

}  // namespace
