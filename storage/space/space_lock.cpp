// The space action locks: one System V semaphore per kind of action, keyed by a
// lock file under /tmp/space/lock.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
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

union SemArg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

// The key of a lock file, creating the file empty when it is missing; -1 (logged).
key_t LockKey(const char *path) {
    vlibc::UniqueFd created;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Made without following a link or waiting on a FIFO, mode 0644 whatever the umask;
        // a file of root's there is never made anew (its inode is the key).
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

// The one-semaphore set of the key, made and set free (1) when it is new; -1 (logged).
int SemOf(key_t key, const char *path) {
    int semid = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (semid >= 0) {
        SemArg arg;
        arg.val = 1;
        if (semctl(semid, 0, SETVAL, arg) != 0) {
            VLIBC_LOG(LOG_ERR, "semctl fail (%s) errno = %m", path);
            return -1;
        }
        return semid;
    }
    if (errno != EEXIST) {
        return -1;
    }
    semid = semget(key, 1, 0666);
    if (semid < 0) {
        VLIBC_LOG(LOG_ERR, "semget fail (%s) errno = %m", path);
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
    // folder or through a link.
    if (VEXOSpaceTmpFolderCreate() != 0) {
        return -1;
    }
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, 128, "%s", "/bin/mkdir -p /tmp/space/lock");
    vlibc::ProcRunLine(fit, {"/bin/sh", "-c", cmd}, vlibc::ProcRedirect{});

    const char *path = SpaceLockPathGet(id);
    if (!path) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!vlibc::OwnFolder(kLockDir, 0755)) {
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
    struct sembuf op = {0, -1, SEM_UNDO};
    int rc;
    if (iTimeout == -1) {
        rc = semop(semid, &op, 1);
    } else {
        const struct timespec limit = {iTimeout, 0};
        rc = semtimedop(semid, &op, 1, &limit);
    }
    if (rc != 0) {
        if (errno == EAGAIN) {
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
