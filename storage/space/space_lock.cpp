// The space action locks: one System V semaphore per kind of action, keyed by a
// lock file under /tmp/space/lock.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/root_sem.h"
#include "vlibc/impl/unit.h"
#include "vexo/space_lock.h"

VLIBC_UNIT("space_lock");

namespace {

constexpr SPACE_ACTION_LOCK kLocks[] = {
    {SPACE_ACTION_BATCH, "/tmp/space/lock/action_batch.lock"},
    {SPACE_ACTION_SERVICE, "/tmp/space/lock/action_service.lock"},
    {SPACE_ACTION_LVM_VG, "/tmp/space/lock/action_lvm_vg.lock"},
    {SPACE_ACTION_ISCSI_PROGRESS, "/tmp/space/lock/action_iscsi_progress.lock"},
    {SPACE_ACTION_ISCSI_LUN_CONF, "/tmp/space/lock/action_iscsi_lun_conf.lock"},
    {SPACE_ACTION_ISCSI_TRG_CONF, "/tmp/space/lock/action_iscsi_trg_conf.lock"},
    {SPACE_ACTION_ISCSI_MAPPING_CONF, "/tmp/space/lock/action_iscsi_mapping_conf.lock"},
    {SPACE_ACTION_ISCSI_ACL_CONF, "/tmp/space/lock/action_iscsi_acl_conf.lock"},
    {SPACE_ACTION_LUNBKPFILE_CONF, "/tmp/space/lock/action_lunbkpfile_conf.lock"},
    {SPACE_ACTION_ISCSI_FAMILY_CONF, "/tmp/space/lock/action_iscsi_family_conf.lock"},
    {SPACE_ACTION_ISCSI_SNAPSHOT_PROGRESS, "/tmp/space/lock/action_iscsi_snapshot_progress.lock"},
    {0, nullptr},
};

constexpr char kLockDir[] = "/tmp/space/lock";

// The longest wait of a lock asked for without a limit (-1).  Space actions hold their locks
// for the length of one change of the volume groups or the iSCSI files; a set left at 0 by a
// process that died before setting it free would otherwise keep the caller waiting for good.
constexpr long kEndlessWaitSeconds = 3600;

// The key of a lock file, creating the file empty when it is missing; -1 (logged).
key_t LockKey(const char *path) {
    vlibc::UniqueFd created;
    struct stat st;
    // path-ok: a name in root's own /tmp/space/lock, not followed: only root's or this user's plain file counts
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid())) {
        // Made without following a link or waiting on a FIFO, mode 0644 whatever the umask;
        // a file of root's there is never made anew (its inode is the key), another's is
        // replaced (a key it chose is no key of root's).
        created = vlibc::OpenLockName(path, O_WRONLY, 0644);
        if (!created) {
            VLIBC_LOG(LOG_ERR, "failed to fopen(%s), errno=%m", path);
            VLIBC_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", path);
            return -1;
        }
    }
    const key_t key = ftok(path, 0);
    if (key == -1) {
        VLIBC_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", path);
        VLIBC_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", path);
    }
    return key;
}

// The one-semaphore set of the key, root's alone: made (0600) and set free (1) when it is new,
// made anew when another's was there; -1 (logged).
int SemOf(key_t key, const char *path) {
    vlibc::SemStep step;
    bool replaced = false;
    const int semid = vlibc::RootSemaphore(key, &step, &replaced);
    if (replaced) {
        VLIBC_LOG(LOG_ERR, "semaphore of %s was not root's alone: made anew", path);
    }
    if (semid < 0) {
        switch (step) {
        case vlibc::SemStep::kSetFree:
            VLIBC_LOG(LOG_ERR, "semctl fail (%s) errno = %m", path);
            break;
        case vlibc::SemStep::kOpen:
            VLIBC_LOG(LOG_ERR, "semget fail (%s) errno = %m", path);
            break;
        case vlibc::SemStep::kReplace:
            VLIBC_LOG(LOG_ERR, "semaphore of %s is not root's alone and cannot be made anew, errno = %m", path);
            break;
        default:
            break;
        }
    }
    return semid;
}

}  // namespace

extern "C" const char *SpaceLockPathGet(int id) {
    for (const SPACE_ACTION_LOCK *row = kLocks; row->szLockFile; ++row) {
        if (row->id == id) {
            return row->szLockFile;
        }
    }
    return nullptr;
}

extern "C" int VEXOSpaceLock(int id, int iTimeout) try {
    // The lock folder goes only into a /tmp/space of root's own: never into another user's
    // folder or through a link.  It is root's own too (mode 0755 whatever the umask) before the
    // command runs, which then finds it made.
    if (VEXOSpaceTmpFolderCreate() != 0) {
        return -1;
    }
    const vlibc::UniqueFd lockDir = vlibc::OwnFolder(kLockDir, 0755);
    const int lockDirErr = errno;
    std::string cmd;
    // path-ok: a fixed command line; the folder it names is root's own, made just above
    const bool fit = vlibc::FormatFit(cmd, 128, "%s", "/bin/mkdir -p /tmp/space/lock");
    vlibc::ProcRunLine(fit, {"/bin/sh", "-c", cmd}, vlibc::ProcRedirect{});  // path-ok: a fixed command line

    const char *path = SpaceLockPathGet(id);
    if (!path) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!lockDir) {
        errno = lockDirErr;
        VLIBC_LOG(LOG_ERR, "failed to fopen(%s), errno=%m", path);
        VLIBC_LOG(LOG_ERR, "failed to ftok(%s), errno=%m", path);
        return -1;
    }
    const key_t key = LockKey(path);
    if (key == -1) {
        return -1;
    }
    const int semid = SemOf(key, path);
    if (semid < 0) {
        return -1;
    }
    const long limit = iTimeout == -1 ? kEndlessWaitSeconds : iTimeout;
    if (vlibc::SemStepWithin(semid, -1, limit) != 0) {
        if (errno == EAGAIN) {
            if (iTimeout == -1) {
                VLIBC_LOG(LOG_ERR, "%s stayed locked for %ld s: given up", path, limit);
            }
            VLIBC_ERR(VLIBC_E_TIMEOUT);
        } else {
            VLIBC_LOG(LOG_ERR, "semop fail semid %X errno = %m\n", semid);
        }
        return -1;
    }
    return semid;
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXOSpaceUnlock(int semId) {
    if (semId < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return;
    }
    struct sembuf op = {0, 1, SEM_UNDO};
    if (semop(semId, &op, 1) != 0) {
        VLIBC_LOG(LOG_ERR, "semop fail semid %d errno = %m\n", semId);
    }
}
