// The space action locks in the sandbox (its own IPC namespace, so no semaphore outlives a
// test): a holder in another process, time-outs, a holder that dies, ids outside the table.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/as_user.h"
#include "tools/device_shim.h"
#include "vexo/space_lock.h"
#include "vlibc/err.h"

namespace {

int SemValue(int semid) { return semctl(semid, 0, GETVAL); }

// The semaphore sets of this IPC namespace.
int SemSetCount() {
    std::ifstream in("/proc/sysvipc/sem");
    std::string line;
    int n = -1;  // the heading
    while (std::getline(in, line)) {
        ++n;
    }
    return n;
}

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A child that takes the lock of id, tells the parent (byte 'h', or 'x' when it failed),
// then on the parent's word either exits holding it ('q') or releases it after a while
// ('u'), writing 'r' just before the release.
class Holder {
public:
    explicit Holder(int id) {
        if (pipe(up_) != 0 || pipe(down_) != 0) {
            return;
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int semid = VEXOSpaceLock(id, -1);
            char c = semid >= 0 ? 'h' : 'x';
            (void)!write(up_[1], &c, 1);
            if (read(down_[0], &c, 1) != 1 || c == 'q') {
                _exit(0);
            }
            usleep(300 * 1000);
            c = 'r';
            (void)!write(up_[1], &c, 1);
            VEXOSpaceUnlock(semid);
            _exit(0);
        }
    }
    ~Holder() {
        Tell('q');
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        for (int fd : {up_[0], up_[1], down_[0], down_[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    // Whether the child holds the lock.
    bool Holding() {
        char c = 0;
        return pid_ > 0 && read(up_[0], &c, 1) == 1 && c == 'h';
    }
    void Tell(char c) {
        if (!told_ && pid_ > 0) {
            (void)!write(down_[1], &c, 1);
            told_ = true;
        }
    }
    // Whether the child wrote 'r' already (without waiting).
    bool Released() {
        struct pollfd pf = {up_[0], POLLIN, 0};
        char c = 0;
        return poll(&pf, 1, 0) == 1 && read(up_[0], &c, 1) == 1 && c == 'r';
    }
    void Reap() {
        Tell('q');
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    int up_[2] = {-1, -1};
    int down_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool told_ = false;
};

TEST(SpaceLock, TableAndArguments) {
    EXPECT_STREQ("/tmp/space/lock/action_batch.lock", SpaceLockPathGet(1));
    EXPECT_STREQ("/tmp/space/lock/action_service.lock", SpaceLockPathGet(128));
    EXPECT_STREQ("/tmp/space/lock/action_lvm_vg.lock", SpaceLockPathGet(2));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_progress.lock", SpaceLockPathGet(4));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_lun_conf.lock", SpaceLockPathGet(8));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_trg_conf.lock", SpaceLockPathGet(16));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_mapping_conf.lock", SpaceLockPathGet(32));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_acl_conf.lock", SpaceLockPathGet(64));
    EXPECT_STREQ("/tmp/space/lock/action_lunbkpfile_conf.lock", SpaceLockPathGet(256));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_family_conf.lock", SpaceLockPathGet(512));
    EXPECT_STREQ("/tmp/space/lock/action_iscsi_snapshot_progress.lock", SpaceLockPathGet(1024));
    for (int id : {0, 3, 2048, -1}) {  // matched by equality, never as a mask
        EXPECT_EQ(nullptr, SpaceLockPathGet(id)) << id;
    }
}

// Ids outside the table, the release of -1, a lock file that cannot be made, an existing
// /tmp/space.
TEST(SpaceLock, RefusalsChangeNoSemaphore) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, SemSetCount());
    for (int id : {0, 3, 2048}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOSpaceLock(id, 1)) << id;
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet()) << id;
    }
    EXPECT_EQ(0, SemSetCount());
    struct stat st;
    EXPECT_EQ(0, stat("/tmp/space/lock", &st));  // the folder is made before the id is looked up
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    const int semid = VEXOSpaceLock(SPACE_ACTION_LVM_VG, 1);
    ASSERT_GE(semid, 0);
    EXPECT_EQ(0, stat("/tmp/space/lock/action_lvm_vg.lock", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0, st.st_size);
    EXPECT_EQ(0, SemValue(semid));
    VLIBCErrCodeSet(0);
    VEXOSpaceUnlock(-1);
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(0, SemValue(semid));
    VEXOSpaceUnlock(semid);
    EXPECT_EQ(1, SemValue(semid));
    // The same file gives the same semaphore again.
    EXPECT_EQ(semid, VEXOSpaceLock(SPACE_ACTION_LVM_VG, -1));
    VEXOSpaceUnlock(semid);

    // A link at a lock file's name is never followed: a lock file is made in its place.
    ASSERT_EQ(0, symlink("/tmp/elsewhere/made-by-lock", "/tmp/space/lock/action_batch.lock"));
    const int batch = VEXOSpaceLock(SPACE_ACTION_BATCH, 1);
    EXPECT_GE(batch, 0);
    VEXOSpaceUnlock(batch);
    EXPECT_NE(0, lstat("/tmp/elsewhere", &st));
    ASSERT_EQ(0, lstat("/tmp/space/lock/action_batch.lock", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A lock file that cannot be made: logged, -1, the error state left as it was.
    ASSERT_EQ(0, mkdir("/tmp/space/lock/action_service.lock", 0755));
    VLIBCErrCodeSet(0x1200);
    EXPECT_EQ(-1, VEXOSpaceLock(SPACE_ACTION_SERVICE, 1));
    EXPECT_EQ(0x1200, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("failed to fopen(/tmp/space/lock/action_service.lock), errno=Is a directory"))
        << testing::PrintToString(sb.SyslogTexts());
    EXPECT_TRUE(sb.SyslogHas("failed to ftok(/tmp/space/lock/action_service.lock), errno=Is a directory"));

    umask(022);
    EXPECT_EQ(0, VEXOSpaceTmpFolderCreate());  // it exists already
    EXPECT_EQ(022, umask(022));                // and the process's mask is left as it was
}

TEST(SpaceLock, TakesTurnsWithAnotherProcess) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    {
        Holder holder(SPACE_ACTION_ISCSI_LUN_CONF);
        ASSERT_TRUE(holder.Holding());
        for (int limit : {1, 2}) {
            VLIBCErrCodeSet(0);
            const double start = Now();
            EXPECT_EQ(-1, VEXOSpaceLock(SPACE_ACTION_ISCSI_LUN_CONF, limit));
            const double waited = Now() - start;
            EXPECT_EQ(VLIBC_E_TIMEOUT, VLIBCErrGet());
            EXPECT_GE(waited, limit - 0.05);
            EXPECT_LT(waited, limit + 1.5);
        }
        // Another kind of action is not held up.
        const int other = VEXOSpaceLock(SPACE_ACTION_ISCSI_TRG_CONF, 1);
        EXPECT_GE(other, 0);
        VEXOSpaceUnlock(other);

        // Without a limit the call waits for the release.
        holder.Tell('u');
        const int semid = VEXOSpaceLock(SPACE_ACTION_ISCSI_LUN_CONF, -1);
        ASSERT_GE(semid, 0);
        EXPECT_TRUE(holder.Released()) << "the lock was had before the holder let it go";
        EXPECT_EQ(0, SemValue(semid));
        VEXOSpaceUnlock(semid);
        EXPECT_EQ(1, SemValue(semid));
    }

    // A holder that exits without releasing leaves the lock free.
    Holder holder(SPACE_ACTION_ISCSI_LUN_CONF);
    ASSERT_TRUE(holder.Holding());
    holder.Reap();
    const double start = Now();
    const int semid = VEXOSpaceLock(SPACE_ACTION_ISCSI_LUN_CONF, 2);
    EXPECT_GE(semid, 0);
    EXPECT_LT(Now() - start, 0.5);
    VEXOSpaceUnlock(semid);
}

// A lock's key is a name anyone may take.  Another user's set made first at it (and set to 0)
// is no lock of root's: it is made anew, root's alone, and the lock is had at once.  Nobody
// else may set root's to 0 or remove it.  A set of root's left at 0 (its maker died before
// setting it free) keeps even a lock asked for without limit only for that lock's bound.
TEST(SpaceLock, SemaphoresAreRootsAlone) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    vexotest::PreloadShim(sb, VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "0");  // a bound passes at once
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, chmod("/tmp", 01777));
    constexpr uid_t kUser = 65534;
    constexpr char kFile[] = "/tmp/space/lock/action_lvm_vg.lock";
    int semid = VEXOSpaceLock(SPACE_ACTION_LVM_VG, 1);  // the lock file, and so the key
    ASSERT_GE(semid, 0);
    VEXOSpaceUnlock(semid);
    ASSERT_EQ(0, semctl(semid, 0, IPC_RMID));
    const key_t key = ftok(kFile, 0);
    auto asUser = [](const std::function<bool()> &fn) { return vexotest::AsUser(kUser, fn); };
    ASSERT_EQ(0, asUser([key] {
        const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
        return id >= 0 && semctl(id, 0, SETVAL, 0) == 0;
    }));

    semid = VEXOSpaceLock(SPACE_ACTION_LVM_VG, 10);
    ASSERT_GE(semid, 0);
    EXPECT_EQ(0, SemValue(semid));
    struct semid_ds ds {};
    ASSERT_EQ(0, semctl(semid, 0, IPC_STAT, &ds));
    EXPECT_EQ(0u, ds.sem_perm.cuid);
    EXPECT_EQ(0u, ds.sem_perm.uid);
    EXPECT_EQ(0600u, ds.sem_perm.mode & 0777);
    EXPECT_TRUE(sb.SyslogHas(std::string("semaphore of ") + kFile + " was not root's alone: made anew"));
    EXPECT_EQ(0, asUser([semid] {
        return semctl(semid, 0, SETVAL, 1) != 0 && semctl(semid, 0, IPC_RMID) != 0;
    }));
    VEXOSpaceUnlock(semid);
    EXPECT_EQ(1, SemValue(semid));

    ASSERT_EQ(0, semctl(semid, 0, SETVAL, 0));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpaceLock(SPACE_ACTION_LVM_VG, -1));
    EXPECT_EQ(VLIBC_E_TIMEOUT, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas(std::string(kFile) + " stayed locked for 3600 s: given up"));
    // A lock file of another user's left there gives no key of theirs: it is replaced.
    ASSERT_EQ(0, lchown(kFile, kUser, kUser));
    struct stat before, after;
    ASSERT_EQ(0, lstat(kFile, &before));
    semid = VEXOSpaceLock(SPACE_ACTION_LVM_VG, 1);
    EXPECT_GE(semid, 0);
    VEXOSpaceUnlock(semid);
    ASSERT_EQ(0, lstat(kFile, &after));
    EXPECT_EQ(0u, after.st_uid);
    EXPECT_NE(before.st_ino, after.st_ino);
}

}  // namespace
