// Named lock files, in the sandbox (their directory is /tmp/lock), with other
// processes contending for the same locks.
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using coretest::Child;

// Whether another process can take the locks of mask (with its operation) at once.
bool OtherCanTake(unsigned int mask) {
    Child c([mask](Child &) {
        VLIBCFileLockCloseAll();  // the child's copies of this process's holds
        return VLIBCFileLock(mask, 0) == 0 ? 0 : 1;
    });
    return c.Join() == 0;
}

// Whether a lock file is locked (by anyone, this process included): a fresh
// open file description cannot lock it exclusively.
bool IsLocked(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return busy;
}

template <typename F>
std::chrono::milliseconds Timed(F f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

const std::string kSettings = "/tmp/lock/lock_vexoinfo";

struct Row {
    const char *name;
    unsigned int bit;
};
const Row kRows[] = {
    {"lock_vexoinfo", 0x800},        {"lock_pw", 0x10},           {"lock_gr", 0x20},
    {"lock_rc", 0x80},               {"lock_host", 0x100},        {"lock_smb", 0x40},
    {"lock_exports", 0x200},         {"lock_nw", 0x400},          {"lock_apple", 0x1000},
    {"lock_snmp", 0x2000},           {"lock_win", 0x4000},        {"lock_tapebkp", 0x8000},
    {"lock_connect", 0x10000},       {"lock_usbidmap", 0x20000},  {"lock_duseruid", 0x40000},
    {"lock_dusergid", 0x80000},      {"lock_fstab", 0x100000},    {"lock_hotswap", 0x200000},
    {"lock_space", 0x400000},        {"lock_ttys1", 0x800000},    {"lock_srvmgr", 0x1000000},
    {"lock_vexomount", 0x2000000},   {"lock_lunbkptask", 0x4000000}, {"lock_lunbkp_env", 0x8000000},
    {"lock_pkg", 0x10000000},        {"lock_ftp_currlog", 0x20000000},
    {"lock_sshd_refernce", 0x40000000}, {"lock_sftp_currlog", 0x80000000},
};

TEST(FileLockTest, DirectoryFilesAndTheBitOfEveryLock) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    namespace fs = std::filesystem;
    ASSERT_FALSE(fs::exists("/tmp/lock"));
    // A mask without lock bits succeeds at once and looks at nothing; a lock makes the folder
    // and its own file, the directory check every file.
    ASSERT_EQ(0, VLIBCFileLock(VLIBC_LOCK_EX, 0));
    ASSERT_FALSE(fs::exists("/tmp/lock"));
    ASSERT_EQ(0, VLIBCFileLock(0x806, 0));
    ASSERT_EQ(0, VLIBCFileUnlock(0x800));
    EXPECT_EQ(1, std::distance(fs::directory_iterator("/tmp/lock"), fs::directory_iterator()));
    ASSERT_EQ(0, VLIBCFileLockCheckDir());
    struct stat st;
    ASSERT_EQ(0, stat("/tmp/lock", &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    std::vector<std::string> names, want;
    for (const auto &e : fs::directory_iterator("/tmp/lock")) {
        names.push_back(e.path().filename());
        EXPECT_TRUE(e.is_regular_file()) << e.path();
        EXPECT_EQ(0u, e.file_size()) << e.path();
    }
    for (const Row &r : kRows) {
        want.push_back(r.name);
    }
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, names);

    // Each bit locks its own file and no other.
    for (const Row &r : kRows) {
        ASSERT_EQ(0, VLIBCFileLock(r.bit | VLIBC_LOCK_EX, 0)) << r.name;
        for (const Row &o : kRows) {
            EXPECT_EQ(&o == &r, IsLocked(std::string("/tmp/lock/") + o.name)) << r.name << " locked " << o.name;
        }
        ASSERT_EQ(0, VLIBCFileUnlock(r.bit));
        EXPECT_FALSE(IsLocked(std::string("/tmp/lock/") + r.name));
    }
    // All of them in one call, and back.
    ASSERT_EQ(0, VLIBCFileLock(0xFFFFFFF0u | VLIBC_LOCK_SH, 0));
    EXPECT_TRUE(IsLocked("/tmp/lock/lock_sftp_currlog"));
    ASSERT_EQ(0, VLIBCFileUnlock(0xFFFFFFF0u));
    EXPECT_FALSE(IsLocked(kSettings));

    // Removed, the directory and the files of a lock come back with it.
    fs::remove_all("/tmp/lock");
    ASSERT_EQ(0, VLIBCFileLock(0x846, 0));
    EXPECT_EQ(2, std::distance(fs::directory_iterator("/tmp/lock"), fs::directory_iterator()));
    EXPECT_TRUE(IsLocked(kSettings));
    EXPECT_TRUE(IsLocked("/tmp/lock/lock_smb"));
    ASSERT_EQ(0, VLIBCFileUnlock(0x840));
    // One of them removed while the folder stays.
    fs::remove(kSettings);
    ASSERT_EQ(0, VLIBCFileLock(0x805, 0));
    EXPECT_TRUE(fs::is_regular_file(kSettings));
    ASSERT_EQ(0, VLIBCFileUnlock(0x800));

    // A lock file that cannot be made; a lock directory that cannot be.
    fs::remove("/tmp/lock/lock_pw");
    fs::create_directory("/tmp/lock/lock_pw");
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCFileLock(0x816, 0));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_FALSE(IsLocked(kSettings));
    EXPECT_EQ(0, VLIBCFileLock(0x806, 0));  // a lock that does not use it
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    fs::remove_all("/tmp/lock");
    { std::FILE *f = std::fopen("/tmp/lock", "w"); ASSERT_TRUE(f); std::fclose(f); }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VLIBCFileLock(0x806, 0));
    EXPECT_EQ(VLIBC_E_LOCKDIR, VLIBCErrGet());
    EXPECT_EQ(-1, VLIBCFileLockCheckDir());
}

TEST(FileLockTest, SharedAgainstExclusiveAndTheTimeOut) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    Child a([](Child &self) {
        if (VLIBCFileLock(0x805, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return VLIBCFileUnlock(0x800) == 0 ? 0 : 2;
    });
    ASSERT_EQ('h', a.Hear());

    // Shared along with A, at once.
    EXPECT_LT(Timed([] { EXPECT_EQ(0, VLIBCFileLock(0x805, 0)); }), 50ms);
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    EXPECT_FALSE(OtherCanTake(0x806));  // A still holds it

    // Exclusive against A's shared hold: about one second of retries.
    VLIBCErrCodeSet(0);
    auto took = Timed([] { EXPECT_EQ(-1, VLIBCFileLock(0x806, 1)); });
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_GE(took, 950ms);
    EXPECT_LT(took, 2500ms);
    // A time-out of 0 is one attempt without a pause.
    VLIBCErrCodeSet(0);
    took = Timed([] { EXPECT_EQ(-1, VLIBCFileLock(0x806, 0)); });
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_LT(took, 50ms);

    // The failed calls hold nothing: once A lets go the lock is free.
    a.Tell('q');
    EXPECT_EQ(0, a.Join());
    EXPECT_FALSE(IsLocked(kSettings));
    EXPECT_TRUE(OtherCanTake(0x806));
}

TEST(FileLockTest, HoldsAreCountedAndStayWithTheParentOfAFork) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, VLIBCFileLock(0x806, 0));
    ASSERT_EQ(0, VLIBCFileLock(0x805, 0));  // a second hold; the lock stays exclusive
    EXPECT_FALSE(OtherCanTake(0x805));

    // A child forgets the holds; its unlock then releases nothing of the parent's.
    Child forgetful([](Child &) {
        if (VLIBCFileLockCloseAll() != 0) {
            return 1;
        }
        return VLIBCFileUnlock(0x800) == 0 ? 0 : 2;
    });
    EXPECT_EQ(0, forgetful.Join());
    EXPECT_TRUE(IsLocked(kSettings));
    // A program started by a child outlives the parent's hold without keeping it.
    Child program([](Child &) {
        VLIBCFileLockCloseAll();
        execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
        return 127;
    });

    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    EXPECT_FALSE(OtherCanTake(0x805));  // one hold left
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    EXPECT_EQ(0, waitpid(program.pid(), nullptr, WNOHANG));  // still running
    EXPECT_FALSE(IsLocked(kSettings));
    EXPECT_TRUE(OtherCanTake(0x806));

    // Unlocking what is not held changes nothing.
    ASSERT_EQ(0, VLIBCFileLock(0x805, 0));
    EXPECT_EQ(0, VLIBCFileUnlock(0x10 | 0x400000));
    EXPECT_FALSE(OtherCanTake(0x806));
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
    EXPECT_TRUE(OtherCanTake(0x806));
}

TEST(FileLockTest, SharedHoldAskedExclusiveFailsAtOnce) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, VLIBCFileLock(0x805, 0));
    VLIBCErrCodeSet(0);
    EXPECT_LT(Timed([] { EXPECT_EQ(-1, VLIBCFileLock(0x806, 5)); }), 50ms);
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_TRUE(OtherCanTake(0x805));  // still held shared
    EXPECT_FALSE(OtherCanTake(0x806));
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));  // the count was back to 1
    EXPECT_TRUE(OtherCanTake(0x806));

    // The settings lock taken in the same pass is given back; the account
    // lock keeps its one hold.
    ASSERT_EQ(0, VLIBCFileLock(0x10 | VLIBC_LOCK_SH, 0));
    EXPECT_EQ(-1, VLIBCFileLock(0x810 | VLIBC_LOCK_EX, 5));
    EXPECT_FALSE(IsLocked(kSettings));
    EXPECT_EQ(0, VLIBCFileUnlock(0x10));
    EXPECT_FALSE(IsLocked("/tmp/lock/lock_pw"));
}

TEST(FileLockTest, NothingIsHeldBetweenPasses) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    // B holds the account lock for a while and meanwhile keeps taking the
    // settings lock, which the waiting parent must not sit on.
    Child b([](Child &self) {
        if (VLIBCFileLock(0x10 | VLIBC_LOCK_EX, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        int got = 0;
        for (auto end = Clock::now() + 500ms; Clock::now() < end; usleep(5000)) {
            if (VLIBCFileLock(0x806, 0) == 0) {
                ++got;
                VLIBCFileUnlock(0x800);
            }
        }
        VLIBCFileUnlock(0x10);
        return got >= 10 ? 0 : 2;
    });
    ASSERT_EQ('h', b.Hear());
    auto took = Timed([] { EXPECT_EQ(0, VLIBCFileLock(0x810 | VLIBC_LOCK_EX, 5)); });
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(0, b.Join());
    EXPECT_TRUE(IsLocked(kSettings));
    EXPECT_TRUE(IsLocked("/tmp/lock/lock_pw"));
    EXPECT_EQ(0, VLIBCFileUnlock(0x810));
}

TEST(FileLockTest, LockOfADyingProcessIsFreed) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    Child dying([](Child &self) {
        if (VLIBCFileLock(0x806, 0) != 0) {
            return 1;
        }
        self.Tell('h');
        usleep(300000);
        raise(SIGKILL);  // no unlock
        return 2;
    });
    ASSERT_EQ('h', dying.Hear());
    EXPECT_EQ(-1, VLIBCFileLock(0x806, 0));
    auto took = Timed([] { EXPECT_EQ(0, VLIBCFileLock(0x806, 5)); });
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(128 + SIGKILL, dying.Join());
    EXPECT_EQ(0, VLIBCFileUnlock(0x800));
}

// /tmp/lock is a fixed name in /tmp: another user may make it first.  Root never makes the
// lock files through a link, never creates a file a planted link names, never waits on a FIFO:
// another user's entry is replaced by root's own folder, and a link or a FIFO at a lock file
// in root's own folder is replaced by a lock file.  Root's lock files are root's alone: a process
// of another user gets no writer's lock.
TEST(FileLockTest, PlantedFolderAndLockFiles) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    namespace fs = std::filesystem;
    constexpr uid_t kUser = 65534;
    ASSERT_EQ(0, chmod("/tmp", 01777));
    fs::create_directories("/etc");
    fs::create_directories("/outside");

    // Runs fn as uid in a child that may take 10 s at most: a wait on a FIFO fails the test.
    auto bounded = [](uid_t uid, std::function<int()> fn) {
        Child c([uid, fn](Child &) {
            alarm(10);
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
                return 100;
            }
            return fn();
        });
        return c.Join();
    };
    auto lock = [] {
        VLIBCErrCodeSet(0);
        if (VLIBCFileLock(0x806, 0) == 0) {
            return 0;
        }
        return VLIBCErrGet() >> 8;  // 0x09 or 0x0C
    };
    auto asUser = [&](std::function<bool()> plant) {
        ASSERT_EQ(0, bounded(kUser, [plant] { return plant() ? 0 : 1; }));
    };

    struct Case {
        const char *name;
        std::function<void()> plant;
        uid_t caller;
        int want;  // the child's result: 0 locked, else the error code >> 8
    };
    const Case cases[] = {
        {"a link to a folder of root's", [&] { asUser([] { return symlink("/outside", "/tmp/lock") == 0; }); }, 0, 0},
        {"a folder of the user's: a dangling link and a FIFO at lock files",
         [&] {
             asUser([] {
                 return mkdir("/tmp/lock", 0777) == 0 && symlink("/etc/nologin", "/tmp/lock/lock_vexoinfo") == 0 &&
                        mkfifo("/tmp/lock/lock_pw", 0666) == 0;
             });
         },
         0, 0},
        {"a FIFO of the user's", [&] { asUser([] { return mkfifo("/tmp/lock", 0666) == 0; }); }, 0, 0},
        {"root's folder holding a dangling link",
         [] {
             ASSERT_EQ(0, mkdir("/tmp/lock", 0755));
             ASSERT_EQ(0, symlink("/etc/nologin", "/tmp/lock/lock_vexoinfo"));
         },
         0, 0},
        {"root's folder holding a FIFO",
         [] {
             ASSERT_EQ(0, mkdir("/tmp/lock", 0755));
             ASSERT_EQ(0, mkfifo("/tmp/lock/lock_vexoinfo", 0666));
         },
         0, 0},
        // A process of another user leaves the folder as it is, whoever's it is.
        {"a folder of the user's, met by a process of another user",
         [&] { asUser([] { return mkdir("/tmp/lock", 0777) == 0; }); }, 1000, VLIBC_E_LOCKDIR >> 8},
        {"root's folder, used by a process of another user",
         [&] { ASSERT_EQ(0, bounded(0, [] { return VLIBCFileLockCheckDir() == 0 ? 0 : 1; })); }, 1000,
         VLIBC_E_LOCK >> 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("/tmp/lock");
        c.plant();
        ASSERT_EQ(c.want, bounded(c.caller, lock));
        EXPECT_FALSE(fs::exists(fs::symlink_status("/etc/nologin")));
        EXPECT_TRUE(fs::is_empty("/outside"));
        struct stat st;
        ASSERT_EQ(0, lstat("/tmp/lock", &st));
        ASSERT_TRUE(S_ISDIR(st.st_mode));
        if (c.want != 0 || c.caller != 0) {
            continue;
        }
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0755u, st.st_mode & 07777);
        for (const auto &e : fs::directory_iterator("/tmp/lock")) {
            ASSERT_EQ(0, lstat(e.path().c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode)) << e.path();
            EXPECT_EQ(0u, st.st_uid) << e.path();
            EXPECT_EQ(0600u, st.st_mode & 07777) << e.path();
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kSettings)));
    }
}

}  // namespace

namespace {

// Processes that find no lock folder make it at once, each its own beside the name, and only
// one is put in place: none of them sees another's folder or lock file at the name, which
// would go again with the lock taken on it.  Each process adds one to a count under the
// exclusive lock: none fails, and no count is lost.
TEST(FileLockTest, ProcessesMakingTheFolderAtOnceShareOneLock) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    namespace fs = std::filesystem;
    constexpr int kRounds = 10, kProcs = 8;
    const std::string count = "/count";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all("/tmp/lock");
        coretest::WriteText(count, "0");
        std::vector<std::unique_ptr<Child>> procs;
        for (int p = 0; p < kProcs; ++p) {
            procs.push_back(std::make_unique<Child>([&count](Child &self) {
                self.Hear();  // all start together
                if (VLIBCFileLock(0x806, 5) != 0) {
                    fprintf(stderr, "the lock: error 0x%04X\n", static_cast<unsigned>(VLIBCErrGet()));
                    return 1;
                }
                const int n = std::stoi(coretest::ReadText(count));
                usleep(1000);  // long enough for a second holder to read the same count
                coretest::WriteText(count, std::to_string(n + 1));
                return VLIBCFileUnlock(0x800) == 0 ? 0 : 2;
            }));
        }
        for (auto &c : procs) {
            c->Tell('g');
        }
        for (auto &c : procs) {
            EXPECT_EQ(0, c->Join());
        }
        ASSERT_EQ(std::to_string(kProcs), coretest::ReadText(count));
        // Nothing of the losers' is left beside the folder.
        for (const auto &e : fs::directory_iterator("/tmp")) {
            EXPECT_EQ("/tmp/lock", e.path().string());
        }
    }
}

}  // namespace
