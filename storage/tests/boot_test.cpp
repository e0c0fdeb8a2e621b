// The boot-partition lock on loop-backed images, the boot semaphore and the install count,
// all inside the test sandbox (its own IPC namespace, a fixture /proc/sys).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/as_user.h"
#include "tools/device_shim.h"
#include "vexo/boot.h"

namespace {

using vexotest::BootFs;
using vexotest::Sandbox;

constexpr char kFlag[] = "/proc/sys/kernel/vexo_install_flag";

// semval, or -1 when the semaphore does not exist (yet).
int SemValue() {
    int id = semget(VEXO_BOOT_SEM_KEY, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

// Processes waiting in semop to take the semaphore.
int SemWaiters() {
    int id = semget(VEXO_BOOT_SEM_KEY, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETNCNT);
}

// Mounts at /tmp/bootmnt.
int BootMounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n += line.find(" /tmp/bootmnt ") != std::string::npos;
    }
    return n;
}

// The text of a line "<who>(<line>): <text>", or nullopt for another line.
std::optional<std::string> AfterLine(const std::string &t, const std::string &who) {
    if (t.compare(0, who.size() + 1, who + "(") != 0) {
        return std::nullopt;
    }
    size_t i = who.size() + 1, digits = i;
    while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) {
        ++i;
    }
    if (i == digits || t.compare(i, 3, "): ") != 0) {
        return std::nullopt;
    }
    return t.substr(i + 3);
}

// A line "<who>(<line>): <text>" was logged (text whole, or only its beginning).
bool Logged(const Sandbox &sb, const std::string &who, const std::string &text, bool prefix = false) {
    for (const std::string &t : sb.SyslogTexts()) {
        std::optional<std::string> rest = AfterLine(t, who);
        if (rest && (prefix ? rest->compare(0, text.size(), text) == 0 : *rest == text)) {
            return true;
        }
    }
    return false;
}

bool LoggedPrefix(const Sandbox &sb, const std::string &who, const std::string &prefix) {
    return Logged(sb, who, prefix, true);
}

// The install flag as a FIFO, so that every write shows ("1" up, "0" down).  The reader
// stays open, so what the code writes is kept until Take() reads it.
class FlagLog {
public:
    FlagLog() {
        EXPECT_EQ(mkfifo(kFlag, 0666), 0) << strerror(errno);
        fd_ = open(kFlag, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << strerror(errno);
    }
    ~FlagLog() { close(fd_); }
    std::string Take() {
        char buf[64];
        ssize_t n = read(fd_, buf, sizeof buf);
        return n > 0 ? std::string(buf, n) : std::string();
    }

private:
    int fd_ = -1;
};

TEST(BootLock, UnlockAndLockExt2) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.WriteFile("/tmp/bootsrc/zImage", "kernel\n");
    sb.AddBootPartition(2, BootFs::kExt2, 8, sb.HostPath("/tmp/bootsrc"));
    if (sb.RunBody()) {
        FlagLog flag;
        ASSERT_EQ(VEXOBootLockSet(nullptr, 1), 0);  // NULL is the boot partition
        EXPECT_EQ(flag.Take(), "1");
        EXPECT_EQ(SemValue(), 0);
        EXPECT_EQ(BootMounts(), 1);
        struct stat st;
        ASSERT_EQ(stat("/tmp/bootmnt", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(sb.ReadFile("/tmp/bootmnt/zImage"), "kernel\n");
        sb.WriteFile("/tmp/bootmnt/new.txt", "written unlocked\n");

        EXPECT_EQ(VEXOBootPartLock(), 0);
        EXPECT_EQ(flag.Take(), "0");
        EXPECT_EQ(SemValue(), 1);
        EXPECT_EQ(BootMounts(), 0);

        // Locking what is locked: nothing mounted is fine, and the semaphore this process
        // does not hold is not given back a second time.
        EXPECT_EQ(VEXOBootPartLock(), 0);
        EXPECT_EQ(SemValue(), 1);
        EXPECT_EQ(flag.Take(), "0");

        // The next unlock takes it again.
        ASSERT_EQ(VEXOBootPartUnlock(), 0);
        EXPECT_EQ(SemValue(), 0);
        EXPECT_EQ(VEXOBootPartLock(), 0);
        EXPECT_EQ(SemValue(), 1);
        EXPECT_EQ(flag.Take(), "10");
        EXPECT_TRUE(sb.SyslogTexts().empty());
        return;
    }
    ASSERT_FALSE(HasFailure());
    vexotest::RunResult r = vexotest::RunTool({"debugfs", "-R", "cat /new.txt", sb.BootImage(2)});
    EXPECT_EQ(r.out, "written unlocked\n") << r.err;
}

// vfat: the ext2 attempt fails, then the vfat one.  This kernel has no vfat driver, so the
// vfat attempt fails with ENODEV and the unlock undoes itself; where vfat exists it mounts.
TEST(BootLock, FactoryPartitionVfat) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.AddBootPartition(1, BootFs::kVfat, 8);
    VEXO_SANDBOX_BODY(sb);
    FlagLog flag;
    int rc = VEXOFactoryPartUnlock();
    if (rc == 0) {
        EXPECT_EQ(BootMounts(), 1);
        EXPECT_EQ(flag.Take(), "1");
        EXPECT_EQ(VEXOFactoryPartLock(), 0);
    } else {
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(Logged(sb, "boot_lock",
                           "failed to mount boot device /dev/vexoboot1 /tmp/bootmnt (errno:19)"))
            << testing::PrintToString(sb.SyslogTexts());
        EXPECT_EQ(flag.Take(), "10");
    }
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 1);
}

TEST(BootLock, MissingDeviceFailsAndGivesBack) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    VEXO_SANDBOX_BODY(sb);
    FlagLog flag;
    EXPECT_EQ(VEXOBootLockSet("/dev/vexoboot9", 1), -1);
    EXPECT_TRUE(LoggedPrefix(sb, "boot_lock", "failed to mount boot device /dev/vexoboot9 /tmp/bootmnt (errno:"));
    EXPECT_EQ(flag.Take(), "10");
    EXPECT_EQ(SemValue(), 1);
    // The mount point was made for everyone.
    struct stat st;
    ASSERT_EQ(stat("/tmp/bootmnt", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Mounts at a path.
int MountsAt(const std::string &path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n += line.find(" " + path + " ") != std::string::npos;
    }
    return n;
}

// Root's own entry at /tmp/bootmnt that is no directory is refused as the mkdir failure:
// nothing is mounted through it, and everything taken is given back (another user's entry
// is replaced instead).  A lock never follows
// a link there to unmount what it points to.
TEST(BootLock, PlantedMountPointIsRefused) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.MakeDir("/outside");
    sb.WriteFile("/outside/keep", "kept\n");
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    const char *mnt = VEXO_BOOT_MOUNT_POINT;
    struct Row {
        const char *what;
        std::function<int()> plant;
    };
    const Row rows[] = {
        {"link to a directory outside", [&] { return symlink("/outside", mnt); }},
        {"file", [&] { return close(open(mnt, O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }},
        {"FIFO", [&] { return mkfifo(mnt, 0666); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(row.plant(), 0) << strerror(errno);
        FlagLog flag;
        EXPECT_EQ(VEXOBootPartUnlock(), -1);
        EXPECT_TRUE(Logged(sb, "boot_lock", "failed to mkdir.")) << testing::PrintToString(sb.SyslogTexts());
        EXPECT_EQ(flag.Take(), "10");
        EXPECT_EQ(SemValue(), 1);
        EXPECT_EQ(MountsAt("/outside"), 0);
        EXPECT_EQ(BootMounts(), 0);
        ASSERT_EQ(remove(mnt), 0);
        ASSERT_EQ(unlink(kFlag), 0);
    }
    EXPECT_EQ(sb.ReadFile("/outside/keep"), "kept\n");

    ASSERT_EQ(mount("tmpfs", "/outside", "tmpfs", 0, nullptr), 0) << strerror(errno);
    ASSERT_EQ(symlink("/outside", mnt), 0);
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(MountsAt("/outside"), 1);
}

// /tmp/bootmnt already holding the partition while the unlock holds the semaphore (left
// by a holder that died unlocked): the stale mount is logged and replaced.  A lock while a
// file is open there fails and leaves the mount, and succeeds once it is closed.
TEST(BootLock, BusyMountPoint) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.MakeDir("/tmp/bootmnt");
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    FlagLog flag;

    ASSERT_EQ(mount("/dev/vexoboot2", "/tmp/bootmnt", "ext2", 0, nullptr), 0) << strerror(errno);
    EXPECT_EQ(VEXOBootPartUnlock(), 0);
    EXPECT_TRUE(Logged(sb, "boot_lock", "/dev/vexoboot2 already mounted at /tmp/bootmnt, unmount it"))
        << testing::PrintToString(sb.SyslogTexts());
    EXPECT_FALSE(LoggedPrefix(sb, "boot_lock", "failed to mount")) << testing::PrintToString(sb.SyslogTexts());
    EXPECT_EQ(flag.Take(), "1");
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(BootMounts(), 1);  // this unlock's own
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 1);
    flag.Take();

    ASSERT_EQ(VEXOBootPartUnlock(), 0);
    int fd = open("/tmp/bootmnt/held", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VEXOBootPartLock(), -1);  // still mounted: not reported as locked
    EXPECT_TRUE(Logged(sb, "boot_lock", "failed to umount /tmp/bootmnt (errno:16)"))
        << testing::PrintToString(sb.SyslogTexts());
    EXPECT_EQ(BootMounts(), 1);
    EXPECT_EQ(SemValue(), 1);
    close(fd);
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(flag.Take(), "100");
}

// Without the install flag the unlock still mounts, but gives the semaphore back at once.
TEST(BootLock, InstallFlagMissing) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    const std::string open_fail = std::string("failed to open ") + kFlag;
    ASSERT_EQ(VEXOBootPartUnlock(), 0);
    EXPECT_TRUE(Logged(sb, "boot_lock", open_fail)) << testing::PrintToString(sb.SyslogTexts());
    EXPECT_EQ(BootMounts(), 1);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(VEXOBootLockRelease(), 0);  // the count cannot be lowered either
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 1);
}

// A second process's unlock waits in semop until the first locks; a holder that dies
// gives the semaphore back through SEM_UNDO.
TEST(BootLock, SecondProcessWaits) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.WriteFile(kFlag, "0");
    sb.WriteFile("/tmp/bootsrc/zImage", "kernel\n");
    sb.AddBootPartition(2, BootFs::kExt2, 8, sb.HostPath("/tmp/bootsrc"));
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(VEXOBootPartUnlock(), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(p[0]);
        char rc = static_cast<char>(VEXOBootPartUnlock());
        (void)!write(p[1], &rc, 1);
        bool seen = access("/tmp/bootmnt/zImage", F_OK) == 0;
        int lock = VEXOBootPartLock();
        _exit(rc == 0 && seen && lock == 0 ? 0 : 1);
    }
    close(p[1]);
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = SemWaiters() == 1;
        if (!waiting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(waiting);
    struct pollfd pf = {p[0], POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 200), 0) << "the second unlock did not wait";

    EXPECT_EQ(VEXOBootPartLock(), 0);
    char rc = 1;
    EXPECT_EQ(read(p[0], &rc, 1), 1);
    EXPECT_EQ(rc, 0);
    close(p[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(BootMounts(), 0);

    // A holder that dies unlocked: the kernel gives the semaphore back, the mount stays
    // until the next lock, which must not add one more.
    fflush(nullptr);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(VEXOBootPartUnlock() == 0 ? 0 : 1);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(BootMounts(), 1);
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(sb.ReadFile(kFlag), "0");
}

void OnAlarm(int) {}

// A wait cut short by a signal goes on without the semaphore and without the install
// count; the failed mount that follows must not give back the hold of the other process.
TEST(BootLock, InterruptedWaitGivesNothingBack) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    FlagLog flag;
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = VEXOBootPartUnlock() == 0 ? 'u' : 'x';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(VEXOBootPartLock() == 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'u');
    ASSERT_EQ(SemValue(), 0);

    struct sigaction sa = {};
    sa.sa_handler = OnAlarm;
    ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
    alarm(1);
    EXPECT_EQ(VEXOBootPartUnlock(), -1);  // the other's mount is there: EBUSY, and it stays
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    int id = semget(VEXO_BOOT_SEM_KEY, 1, 0);
    EXPECT_TRUE(sb.SyslogHas("semop fail semid " + std::to_string(id) + " errno " + std::to_string(EINTR)))
        << testing::PrintToString(sb.SyslogTexts());
    EXPECT_TRUE(sb.SyslogHas("Wait fail"));
    EXPECT_TRUE(Logged(sb, "boot_lock", "/tmp/bootmnt is busy, /dev/vexoboot2 not mounted"))
        << testing::PrintToString(sb.SyslogTexts());
    EXPECT_EQ(BootMounts(), 1);
    EXPECT_EQ(SemValue(), 0);  // still the other's
    EXPECT_EQ(flag.Take(), "10");  // its "1", then the release's "0"

    (void)!write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(BootMounts(), 0);
}

TEST(BootLock, Semaphore) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(VEXOBootSemGet(nullptr), 0);
    EXPECT_EQ(SemValue(), -1);
    int id = -1;
    ASSERT_EQ(VEXOBootSemGet(&id), 1);
    EXPECT_EQ(SemValue(), 1);  // made and set to 1
    struct semid_ds ds = {};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);  // root's alone
    int again = -1;
    ASSERT_EQ(VEXOBootSemGet(&again), 1);  // opened, not set again
    EXPECT_EQ(again, id);
    EXPECT_EQ(VEXOBootPartitionExist(), 1);

    // The signal itself always adds one; a removed semaphore is made anew.
    EXPECT_EQ(VEXOBootSemSignal(), 1);
    EXPECT_EQ(SemValue(), 2);
    ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
    EXPECT_EQ(VEXOBootSemSignal(), 1);
    EXPECT_EQ(SemValue(), 2);
}

// The boot semaphore's key is a name anyone may take.  A set another user made first (and set
// to 0, which would keep every update waiting at its boot partition) is made anew, root's alone,
// and the unlock goes on at once; nobody else may change root's.  A set of root's left at 0 (its
// maker died before setting it free) holds an unlock for its bound only: it is logged, and the
// unlock goes on without the semaphore.
TEST(BootLock, SemaphoreOfAnotherUserOrLeftTaken) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.WriteFile(kFlag, "");
    sb.AddBootPartition(2, BootFs::kExt2, 8, "");
    vexotest::PreloadShim(sb, VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "0");  // the bound passes at once
    if (!sb.RunBody()) {
        return;
    }
    constexpr uid_t kUser = 65534;
    auto asUser = [](const std::function<bool()> &fn) { return vexotest::AsUser(kUser, fn); };
    ASSERT_EQ(0, asUser([] {
        const int id = semget(VEXO_BOOT_SEM_KEY, 1, IPC_CREAT | IPC_EXCL | 0666);
        return id >= 0 && semctl(id, 0, SETVAL, 0) == 0;
    }));
    ASSERT_EQ(VEXOBootPartUnlock(), 0);
    EXPECT_EQ(BootMounts(), 1);
    EXPECT_EQ(SemValue(), 0);  // root's, taken
    EXPECT_TRUE(Logged(sb, "boot_lock", "the boot semaphore was not root's alone: made anew"));
    const int id = semget(VEXO_BOOT_SEM_KEY, 1, 0);
    struct semid_ds ds = {};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.cuid, 0u);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(0, asUser([id] { return semctl(id, 0, SETVAL, 0) != 0 && semctl(id, 0, IPC_RMID) != 0; }));
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(SemValue(), 1);

    ASSERT_EQ(semctl(id, 0, SETVAL, 0), 0);
    ASSERT_EQ(VEXOBootPartUnlock(), 0);
    EXPECT_TRUE(Logged(sb, "boot_lock", "the boot semaphore stayed taken for 300 s"));
    EXPECT_TRUE(sb.SyslogHas("Wait fail"));
    EXPECT_EQ(BootMounts(), 1);
    EXPECT_EQ(VEXOBootPartLock(), 0);
    EXPECT_EQ(BootMounts(), 0);
    EXPECT_EQ(SemValue(), 0);  // never taken, so not given back
}

TEST(BootLock, MtdDeviceInfo) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    unsigned char buf[40];
    memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(VEXOMTDGetDeviceInfo("/dev/null", buf, 16), -1);
    EXPECT_EQ(VEXOMTDGetDeviceInfo(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(VEXOMTDGetDeviceInfo("/dev/null", nullptr, sizeof buf), -1);
    EXPECT_EQ(buf[0], 0xAA);  // parameter errors touch nothing
    EXPECT_TRUE(Logged(sb, "VEXOMTDGetDeviceInfo", "parameter error"));

    EXPECT_EQ(VEXOMTDGetDeviceInfo("/dev/mtd9", buf, sizeof buf), -1);
    EXPECT_TRUE(Logged(sb, "VEXOMTDGetDeviceInfo", "fail to open mtd device, errno = 2"));

    memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(VEXOMTDGetDeviceInfo("/dev/null", buf, sizeof buf), -1);  // not a flash device
    EXPECT_TRUE(Logged(sb, "VEXOMTDGetDeviceInfo", "fail to get mtd size, errno = 25"));
    for (unsigned char b : buf) {
        EXPECT_EQ(b, 0);  // zeroed over the whole given size
    }
}

}  // namespace
