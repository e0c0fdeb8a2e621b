// The GPIO semaphore of a chip: one System V semaphore per SCSI host.
#include <errno.h>
#include <sys/sem.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_sem_get");

namespace {
union SemArg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};
}  // namespace

extern "C" int VEXOEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pId) {
    if (!pHandle || !pId) {
        return 0;
    }
    const key_t key = static_cast<key_t>(VEXO_EBOX_SEM_KEY + pHandle->hostNo);
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
        SemArg arg;
        arg.val = 1;  // free
        if (semctl(id, 0, SETVAL, arg) != 0) {
            return 0;
        }
        *pId = id;
        return 1;
    }
    if (errno != EEXIST) {
        return 0;
    }
    // Made by another process: taken as it is.
    id = semget(key, 1, 0666);
    *pId = id;
    return id >= 0 ? 1 : 0;
}

namespace vexoebox {

int SemStep(const char *unit, EBOX_HANDLE *h, int delta) {
    if (!h) {
        return 0;
    }
    if (h->Semid < 0 && !VEXOEBox3xxxSemGet(h, &h->Semid)) {
        syslog(LOG_ERR, "%s:%d VEXOEBox3xxxSemGet fail\n", unit, __LINE__);
        return 0;
    }
    struct sembuf op = {0, static_cast<short>(delta), SEM_UNDO};
    int rc;
    do {
        rc = semop(h->Semid, &op, 1);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        syslog(LOG_ERR, "%s:%d semop fail semid %d errno %d\n", unit, __LINE__, h->Semid, errno);
        return 0;
    }
    return 1;
}

}  // namespace vexoebox
