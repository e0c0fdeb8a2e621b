// Root's System V semaphores.
//
// A semaphore key is a name anyone may take: a user who makes the set first, or who may change
// root's (mode 0666), can set it to 0 and so keep every process that waits on it waiting for
// good.  Root uses only a set that root made and nobody else may change; anything else at the key
// is removed and made anew.  Creator and owner both count: the creator of a set keeps the
// owner's rights whoever its owner is made afterwards.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <time.h>

#include "vlibc/impl/root_sem.h"

namespace vlibc {

namespace {

// Rounds of removing another's set and making root's against a user who keeps making one.
constexpr int kSemRounds = 16;

union SemCtlArg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

bool RootsAlone(const struct semid_ds &ds) {
    return ds.sem_perm.cuid == 0 && ds.sem_perm.uid == 0 && (ds.sem_perm.mode & 077) == 0 && ds.sem_nsems == 1;
}

}  // namespace

int RootSemaphore(key_t key, SemStep *pStep, bool *pReplaced) {
    *pStep = SemStep::kNone;
    if (pReplaced) {
        *pReplaced = false;
    }
    for (int round = 0; round < kSemRounds; ++round) {
        int semid = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (semid >= 0) {
            SemCtlArg arg;
            arg.val = 1;
            if (semctl(semid, 0, SETVAL, arg) != 0) {
                // A set left at 0 would keep every later waiter waiting: it goes again.
                const int err = errno;
                semctl(semid, 0, IPC_RMID);
                errno = err;
                *pStep = SemStep::kSetFree;
                return -1;
            }
            return semid;
        }
        if (errno != EEXIST) {
            *pStep = SemStep::kCreate;
            return -1;
        }
        semid = semget(key, 1, 0);
        if (semid < 0) {
            if (errno == ENOENT) {
                continue;  // removed meanwhile
            }
            *pStep = SemStep::kOpen;
            return -1;
        }
        struct semid_ds ds {};
        SemCtlArg arg;
        arg.buf = &ds;
        if (semctl(semid, 0, IPC_STAT, arg) != 0) {
            if (errno == EINVAL || errno == EIDRM) {
                continue;
            }
            *pStep = SemStep::kOpen;
            return -1;
        }
        if (RootsAlone(ds)) {
            return semid;
        }
        // Only this set goes (by its id): a set of root's made meanwhile at the key has another.
        if (semctl(semid, 0, IPC_RMID) != 0 && errno != EINVAL && errno != EIDRM) {
            *pStep = SemStep::kReplace;
            return -1;
        }
        if (pReplaced) {
            *pReplaced = true;
        }
    }
    errno = EAGAIN;
    *pStep = SemStep::kReplace;
    return -1;
}

int SemStepWithin(int semid, int delta, long seconds) {
    struct sembuf op = {0, static_cast<short>(delta), SEM_UNDO};
    const struct timespec limit = {seconds, 0};
    return semtimedop(semid, &op, 1, &limit);
}

}  // namespace vlibc
