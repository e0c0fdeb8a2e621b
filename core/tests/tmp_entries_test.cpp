// What other users leave at the names root needs in /tmp: folders of any depth and folders
// holding another owner's folder are taken out of the way, root's own entries never are, and
// the files root makes there have the modes it asks for whatever the umask.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"
#include "vlibc/impl/settings.h"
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
// recursion, is replaced; the lock files made under umask 0 are root's alone.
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
            EXPECT_EQ(0100600u, st.st_mode) << e.path();
        }
        // Another user may not open a lock file at all.
        EXPECT_EQ(1, AsUser(kUser, [] { return open("/tmp/lock/lock_vexoinfo", O_RDONLY) >= 0; }));
    }
}

// A user who makes the name again whenever it is free (on another core) never gets it between
// what stood there and root's entry: every one of root's calls gets root's own folder or file,
// each time it had to take the name from the user or found it free.
TEST(TmpEntries, NameNeverLeftFreeToAUserRemakingIt) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    struct Case {
        const char *path;
        std::function<void()> make;   // the user's, in a loop
        std::function<bool()> root;   // root's call
        mode_t kind;
    };
    const Case cases[] = {
        {"/tmp/lock", [] { mkdir("/tmp/lock", 0777); },
         [] { return VLIBCFileLock(0x806, 0) == 0 && VLIBCFileUnlock(0x800) == 0; }, S_IFDIR},
        {"/tmp/t.report",
         [] {
             const int fd = open("/tmp/t.report", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
             if (fd >= 0) {
                 close(fd);
             }
         },
         [] { return bool(vlibc::OpenFixedName("/tmp/t.report", O_RDWR, vlibc::FixedName::kReplace, nullptr, 0600)); },
         S_IFREG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int taken = 0, roots = 0, rounds = 0;
        {
            coretest::Racer user(kUser, c.make);
            // 200 rounds, and more (10 s at most) until the user has got there first: on a busy
            // machine the user's process may not have run in any of the first.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (int i = 0; i < 200 || (taken == 0 && std::chrono::steady_clock::now() < until); ++i) {
                ++rounds;
                fs::remove_all(c.path);  // root's own from the last round: the name is the user's to take
                if (i % 2) {
                    usleep(100);  // time for the user to take it, every other round
                }
                struct stat st;
                taken += lstat(c.path, &st) == 0 && st.st_uid == kUser;
                ASSERT_TRUE(c.root()) << i << " " << strerror(errno);
                ASSERT_EQ(0, lstat(c.path, &st));
                roots += st.st_uid == 0 && (st.st_mode & S_IFMT) == c.kind && (st.st_mode & 022) == 0;
            }
        }
        EXPECT_EQ(rounds, roots);
        EXPECT_GT(taken, 0);  // the user did get there first
        EXPECT_EQ(0, CountPrefixed("/tmp", std::string(c.path + 5) + ".new-"));
    }
}

// The readers' side of root's locks: the lock files are root's alone, so no process of another
// user can open one.  Such a process reads the settings without the lock (it excludes nobody),
// root working as another user takes its lock as root (and makes the folder root's), and root's
// writer never waits for either.
TEST(TmpEntries, LocksOfReadersOfAnotherUser) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    fs::create_directories("/etc");
    coretest::WriteText("/etc/vexoinfo.conf", "ntp=\"yes\"\n");

    for (const bool rootAsUser : {false, true}) {
        SCOPED_TRACE(rootAsUser ? "root as another user" : "another user");
        fs::remove_all("/tmp/lock");
        if (!rootAsUser) {
            ASSERT_EQ(0, VLIBCFileLockCheckDir());
        }
        coretest::Child reader([rootAsUser](coretest::Child &self) {
            alarm(30);
            const uid_t saved = rootAsUser ? 0 : kUser;
            if (setgroups(0, nullptr) != 0 || setresgid(saved, kUser, saved) != 0 ||
                setresuid(saved, kUser, saved) != 0) {
                return 100;
            }
            if (VLIBCFileLock(0x805, 5) != 0) {
                return 1;
            }
            if (geteuid() != kUser) {
                return 3;  // the user it works as is back
            }
            self.Tell('h');
            self.Hear();
            VLIBCFileUnlock(0x800);
            // A writer's lock is root's alone: root working as another user has it.
            if ((VLIBCFileLock(0x806, 0) == 0) != rootAsUser || (rootAsUser && VLIBCFileUnlock(0x800) != 0)) {
                return 4;
            }
            return vlibc::ConfSettingIsYes("ntp", 5) == 1 ? 0 : 2;
        });
        ASSERT_EQ('h', reader.Hear());
        // Root working as another user holds the lock; another user's reader holds nothing, and
        // root's writer has its lock in its first pass.
        EXPECT_EQ(rootAsUser ? -1 : 0, VLIBCFileLock(0x806, 0));
        if (!rootAsUser) {
            EXPECT_EQ(0, VLIBCFileUnlock(0x800));
        }
        reader.Tell('x');
        EXPECT_EQ(0, reader.Join());
        struct stat st;
        ASSERT_EQ(0, lstat("/tmp/lock", &st));
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0755u, st.st_mode & 07777);
        ASSERT_EQ(0, lstat("/tmp/lock/lock_vexoinfo", &st));
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0100600u, st.st_mode);
        EXPECT_EQ(1, AsUser(kUser, [] { return open("/tmp/lock/lock_vexoinfo", O_RDONLY) >= 0; }));
    }
}

// Lock files that a former version left open to all: another user opened one then and holds
// `flock -s` on it for good.  Root's settings write still succeeds within its bound: the file is
// replaced by one of root's alone, which the user can neither open nor lock, and readers of
// another user still read meanwhile.
TEST(TmpEntries, AnotherUsersHoldOnAFormerLockFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    fs::create_directories("/etc");
    coretest::WriteText("/etc/vexoinfo.conf", "ntp=\"yes\"\n");
    ASSERT_EQ(0, VLIBCFileLockCheckDir());
    ASSERT_EQ(0, chmod("/tmp/lock/lock_vexoinfo", 0644));
    struct stat former;
    ASSERT_EQ(0, stat("/tmp/lock/lock_vexoinfo", &former));

    coretest::Child holder([](coretest::Child &self) {
        if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0) {
            return 100;
        }
        const int fd = open("/tmp/lock/lock_vexoinfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_SH) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    });
    ASSERT_EQ('h', holder.Hear());
    // Not even a folder check before the write takes the file from the user's hold.
    ASSERT_EQ(0, VLIBCFileLockCheckDir());
    const auto start = std::chrono::steady_clock::now();
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VLIBCINFOSetKeyValue("ntp", "no")) << std::hex << VLIBCErrGet();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // its 5 s, on a busy machine
    EXPECT_EQ("ntp=\"no\"\n", coretest::ReadText("/etc/vexoinfo.conf"));
    EXPECT_TRUE(sb.SyslogHas("/tmp/lock/lock_vexoinfo could be opened by others and was held past the time-out: "
                             "replaced"));
    struct stat st;
    ASSERT_EQ(0, lstat("/tmp/lock/lock_vexoinfo", &st));
    EXPECT_NE(former.st_ino, st.st_ino);
    EXPECT_EQ(0100600u, st.st_mode);
    EXPECT_EQ(0u, st.st_uid);
    // The user's `flock -s` on the file there now never starts: it cannot open it.
    EXPECT_NE(0, AsUser(kUser, [] {
        return system("flock -s -n /tmp/lock/lock_vexoinfo true >/dev/null 2>&1") == 0;
    }));
    // The next writer finds nothing to wait for; the user's reader still reads.
    EXPECT_EQ(0, VLIBCFileLock(0x806, 0));
    EXPECT_EQ(0, AsUser(kUser, [] { return VLIBCFileLock(0x805, 0) == 0 && vlibc::ConfSettingIsYes("ntp", 5) == 0; }));
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    holder.Tell('x');
    EXPECT_EQ(0, holder.Join());

    // A former file that nobody holds is replaced at once.
    ASSERT_EQ(0, chmod("/tmp/lock/lock_pw", 0666));
    ASSERT_EQ(0, stat("/tmp/lock/lock_pw", &former));
    EXPECT_EQ(0, VLIBCFileLock(0x15, 0));  // in the one pass of a time-out of 0
    EXPECT_EQ(0, VLIBCFileUnlock(0x10));
    ASSERT_EQ(0, lstat("/tmp/lock/lock_pw", &st));
    EXPECT_NE(former.st_ino, st.st_ino);
    EXPECT_EQ(0100600u, st.st_mode);
}

}  // namespace
