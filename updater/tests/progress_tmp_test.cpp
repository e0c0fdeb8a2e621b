// The progress file when another user was at its name first (in the sandbox): folders of any
// depth or holding another owner's folder are replaced, and a shared flock of theirs never
// silences the reports without a word.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../../tests/sandbox/sandbox.h"
#include "tools/planted_entry.h"
#include "vexo/updater.h"

namespace {

namespace fs = std::filesystem;
using vexotest::Sandbox;

constexpr uid_t kUser = 65534;
constexpr uid_t kThird = 65533;

bool BecomeUser() { return setgroups(0, nullptr) == 0 && setgid(kUser) == 0 && setuid(kUser) == 0; }

// Runs fn as the user in a child; its result.
int AsUser(const std::function<bool()> &fn) {
    coretest::Child c([fn](coretest::Child &) { return BecomeUser() && fn() ? 0 : 1; });
    return c.Join();
}

TEST(ProgressTmpEntries, FoldersAtTheNameAreReplaced) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    const std::string p = UPDT_PROGRESS_FILE;
    const std::function<void()> plants[] = {
        [&] { ASSERT_EQ(0, AsUser([&] { return vexotest::MakeDeep(p, 70); })); },
        [&] {
            ASSERT_EQ(0, AsUser([&] { return mkdir(p.c_str(), 0777) == 0; }));
            ASSERT_EQ(0, mkdir((p + "/theirs").c_str(), 0755));
            coretest::WriteText(p + "/theirs/file", "theirs\n");
            ASSERT_EQ(0, lchown((p + "/theirs/file").c_str(), kThird, kThird));
            ASSERT_EQ(0, lchown((p + "/theirs").c_str(), kThird, kThird));
        },
    };
    for (const auto &plant : plants) {
        fs::remove_all(p);
        plant();
        EXPECT_EQ(0, ProgressFileWrite(p.c_str(), "A:10:      ", 1));
        EXPECT_EQ("A:10:      ", coretest::ReadText(p));
        struct stat st;
        ASSERT_EQ(0, lstat(p.c_str(), &st));
        EXPECT_EQ(S_IFREG | 0600u, st.st_mode);
        EXPECT_EQ(0u, st.st_uid);
    }
    EXPECT_TRUE(sb.SyslogHas("/tmp/update.progress was not a plain file of root's own: removed and made anew"));
}

// A user who makes the progress file again whenever its name is free (a file or a folder of
// theirs, on another core) never keeps a report from being written into root's own file.
TEST(ProgressTmpEntries, AUserRemakingTheNameInALoop) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    const std::function<void()> makes[] = {
        [] {
            const int fd = open(UPDT_PROGRESS_FILE, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                close(fd);
            }
        },
        [] { mkdir(UPDT_PROGRESS_FILE, 0777); },
    };
    for (const auto &make : makes) {
        int written = 0;
        coretest::Racer user(kUser, make);
        for (int i = 0; i < 200; ++i) {
            fs::remove_all(UPDT_PROGRESS_FILE);  // the name is free for the user to take
            ASSERT_EQ(0, ProgressFileWrite(UPDT_PROGRESS_FILE, "A:10:      ", 1)) << i;
            struct stat st;
            ASSERT_EQ(0, lstat(UPDT_PROGRESS_FILE, &st));
            written += st.st_mode == (S_IFREG | 0600u) && st.st_uid == 0 &&
                       coretest::ReadText(UPDT_PROGRESS_FILE) == "A:10:      ";
        }
        EXPECT_EQ(200, written);
    }
}

// A shared flock of another user's: on a file made here they can have none, so the progress is
// written; on one that others could read (made so before), it is narrowed, and a write that
// still cannot lock is said in the log.
TEST(ProgressTmpEntries, AnotherUsersSharedFlock) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    const std::string p = UPDT_PROGRESS_FILE;
    auto holdShared = [&](coretest::Child &c) {
        if (!BecomeUser()) {
            return 100;
        }
        const int fd = open(p.c_str(), O_RDONLY);
        c.Tell(fd >= 0 && flock(fd, LOCK_SH) == 0 ? 'y' : 'n');
        c.Hear();
        return 0;
    };

    ProgressSet('A', 0);  // made here: root's alone
    {
        coretest::Child user(holdShared);
        EXPECT_EQ('n', user.Hear());
        EXPECT_EQ(0, ProgressFileWrite(p.c_str(), "A:20:      ", 1));
        user.Tell('x');
        user.Join();
    }

    ASSERT_EQ(0, chmod(p.c_str(), 0644));
    {
        coretest::Child user(holdShared);
        ASSERT_EQ('y', user.Hear());
        EXPECT_EQ(-2, ProgressFileWrite(p.c_str(), "A:30:      ", 1));
        ProgressSet('A', 40);
        user.Tell('x');
        user.Join();
    }
    EXPECT_EQ(1, [&] {
        int n = 0;
        for (const std::string &t : sb.SyslogTexts()) {
            n += t == "/tmp/update.progress stays locked by another process: not written [Resource temporarily unavailable]";
        }
        return n;
    }());
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(0, ProgressFileWrite(p.c_str(), "A:50:      ", 1));
    EXPECT_EQ("A:50:      ", coretest::ReadText(p));
}

}  // namespace
