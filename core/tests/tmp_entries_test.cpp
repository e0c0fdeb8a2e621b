// What other users leave at the names root needs in /tmp: folders of any depth and folders
// holding another owner's folder are taken out of the way, root's own entries never are, and
// the files root makes there have the modes it asks for whatever the umask.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"
#include "vlibc_internal.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;
constexpr uid_t kThird = 65533;

// Runs fn as uid in a child; its result, or -1.
int AsUser(uid_t uid, const std::function<bool()> &fn) {
    coretest::Child c([uid, fn](coretest::Child &) {
        alarm(60);
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            return 100;
        }
        return fn() ? 0 : 1;
    });
    return c.Join();
}

// A chain of levels folders below top (top included), made by whoever runs it; a file at the
// bottom.
bool MakeDeep(const std::string &top, int levels) {
    if (mkdir(top.c_str(), 0777) != 0) {
        return false;
    }
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 1; i < levels && fd >= 0; ++i) {
        const int next = mkdirat(fd, "d", 0777) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0) {
        return false;
    }
    const int file = openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    close(fd);
    return file >= 0 && close(file) == 0;
}

// A folder of the user's holding a folder of a third user's with a file in it.
void MakeHoldingOthers(const std::string &top) {
    ASSERT_EQ(0, mkdir(top.c_str(), 0777));
    ASSERT_EQ(0, mkdir((top + "/theirs").c_str(), 0755));
    coretest::WriteText(top + "/theirs/file", "theirs\n");
    coretest::WriteText(top + "/mine", "mine\n");
    ASSERT_EQ(0, lchown((top + "/theirs/file").c_str(), kThird, kThird));
    ASSERT_EQ(0, lchown((top + "/theirs").c_str(), kThird, kThird));
    ASSERT_EQ(0, lchown((top + "/mine").c_str(), kUser, kUser));
    ASSERT_EQ(0, lchown(top.c_str(), kUser, kUser));
}

// The names in dir that begin with prefix.
int CountPrefixed(const std::string &dir, const std::string &prefix) {
    int n = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        n += e.path().filename().string().rfind(prefix, 0) == 0;
    }
    return n;
}

// A fresh sticky folder anyone may write in, as /tmp is.
std::string Sticky() {
    fs::remove_all("/tmp/t");
    EXPECT_EQ(0, mkdir("/tmp/t", 0755));
    EXPECT_EQ(0, chmod("/tmp/t", 01777));
    return "/tmp/t";
}

TEST(TmpEntries, RemoveEntryOfAnyDepthAndWhatCannotBeEmptied) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *name;
        std::function<void(const std::string &)> plant;
        int aside;  // entries left beside the name
    };
    const Case cases[] = {
        {"70 levels", [](const std::string &p) { ASSERT_EQ(0, AsUser(kUser, [p] { return MakeDeep(p, 70); })); }, 0},
        {"300 levels", [](const std::string &p) { ASSERT_EQ(0, AsUser(kUser, [p] { return MakeDeep(p, 300); })); },
         0},
        {"a folder holding another owner's folder", MakeHoldingOthers, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tmp = Sticky(), name = tmp + "/fixed";
        c.plant(name);
        EXPECT_TRUE(vlibc::RemoveEntry(name.c_str())) << strerror(errno);
        EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
        EXPECT_EQ(c.aside, CountPrefixed(tmp, "fixed.removed-"));
        if (c.aside) {
            // Nothing of the third user's was touched; the user's own file went.
            for (const auto &e : fs::directory_iterator(tmp)) {
                EXPECT_EQ("theirs\n", coretest::ReadText(e.path().string() + "/theirs/file"));
                EXPECT_FALSE(fs::exists(e.path() / "mine"));
            }
        }
    }
}

// A folder of root's is never emptied, and only the entry the caller saw is removed: when root's
// own folder took the name meanwhile (another root process replaced the user's), it stays.
TEST(TmpEntries, RemoveEntryLeavesRootsOwnAndWhatTookTheName) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const std::string tmp = Sticky(), name = tmp + "/lock";
    ASSERT_EQ(0, mkdir(name.c_str(), 0755));
    coretest::WriteText(name + "/lock_pw", "");
    struct stat roots;
    ASSERT_EQ(0, lstat(name.c_str(), &roots));
    errno = 0;
    EXPECT_FALSE(vlibc::RemoveEntry(name.c_str(), roots));
    EXPECT_EQ(EPERM, errno);
    EXPECT_FALSE(vlibc::RemoveEntry(name.c_str()));
    EXPECT_TRUE(fs::exists(name + "/lock_pw"));

    // The user's folder as the caller saw it, then root's in its place.
    const std::string users = tmp + "/users";
    ASSERT_EQ(0, mkdir(users.c_str(), 0777));
    ASSERT_EQ(0, chown(users.c_str(), kUser, kUser));
    struct stat seen;
    ASSERT_EQ(0, lstat(users.c_str(), &seen));
    ASSERT_EQ(0, rename(users.c_str(), (tmp + "/elsewhere").c_str()));
    ASSERT_EQ(0, rename(name.c_str(), users.c_str()));
    errno = 0;
    EXPECT_FALSE(vlibc::RemoveEntry(users.c_str(), seen));
    EXPECT_EQ(EAGAIN, errno);
    EXPECT_TRUE(fs::exists(users + "/lock_pw"));
    EXPECT_EQ(0, CountPrefixed(tmp, "users.removed-"));
}

// /tmp/lock holding what the user could not have removed, or too deep to be removed by
// recursion, is replaced; the lock files made under umask 0 are written by root alone and
// readable by every locker.
TEST(TmpEntries, LockFolderPlantedDeepOrHoldingOthers) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    const std::function<void()> plants[] = {
        [] { ASSERT_EQ(0, AsUser(kUser, [] { return MakeDeep("/tmp/lock", 70); })); },
        [] { MakeHoldingOthers("/tmp/lock"); },
    };
    for (const auto &plant : plants) {
        fs::remove_all("/tmp/lock");
        plant();
        const mode_t mask = umask(0);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(0, VLIBCFileLock(0x806, 0)) << std::hex << VLIBCErrGet();
        EXPECT_EQ(0, VLIBCFileUnlock(0x800));
        umask(mask);
        struct stat st;
        ASSERT_EQ(0, lstat("/tmp/lock", &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0755u, st.st_mode & 07777);
        for (const auto &e : fs::directory_iterator("/tmp/lock")) {
            ASSERT_EQ(0, lstat(e.path().c_str(), &st));
            EXPECT_EQ(0100644u, st.st_mode) << e.path();
        }
        // Another user may open a lock file to share the lock, never to write it.
        EXPECT_EQ(0, AsUser(kUser, [] { return open("/tmp/lock/lock_vexoinfo", O_RDONLY) >= 0; }));
        EXPECT_EQ(1, AsUser(kUser, [] { return open("/tmp/lock/lock_vexoinfo", O_WRONLY) >= 0; }));
    }
    // Lock files that others could write (made under another mask) are kept, and kept from them.
    ASSERT_EQ(0, chmod("/tmp/lock/lock_pw", 0666));
    struct stat before, after;
    ASSERT_EQ(0, stat("/tmp/lock/lock_pw", &before));
    EXPECT_EQ(0, VLIBCFileLock(0x16, 0));
    EXPECT_EQ(0, VLIBCFileUnlock(0x10));
    ASSERT_EQ(0, stat("/tmp/lock/lock_pw", &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(0644u, after.st_mode & 07777);
}

}  // namespace
