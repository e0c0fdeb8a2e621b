// The GPIO semaphore of a chip: one System V semaphore per SCSI host.
#include <errno.h>
#include <sys/sem.h>
#include <time.h>

#include "ebox_internal.h"
#include "vlibc/impl/root_sem.h"

VLIBC_UNIT("ebox_3xxx_sem_get");

namespace {
// The longest wait for a chip's semaphore: a transaction holds it for a power pulse (7 s) at
// most, and a set left at 0 would otherwise keep every later one waiting for good.
constexpr long kGpioWaitSeconds = 60;
}  // namespace

extern "C" int VEXOEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pId) {
    if (!pHandle || !pId) {
        return 0;
    }
    const key_t key = static_cast<key_t>(VEXO_EBOX_SEM_KEY + pHandle->hostNo);
    // Root's alone (0600): a set made by another, or one others could set to 0, is made anew.
    vlibc::SemStep step;
    bool replaced = false;
    const int id = vlibc::RootSemaphore(key, &step, &replaced);
    if (replaced) {
        syslog(LOG_ERR, "%s:%d the GPIO semaphore of host %d was not root's alone: made anew", kUnit, __LINE__,
               pHandle->hostNo);
    }
    if (id < 0) {
        return 0;
    }
    *pId = id;
    return 1;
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
    // A take waits kGpioWaitSeconds at most (a give never waits); an interrupted wait goes on
    // for what is left of that time.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const time_t end = now.tv_sec + kGpioWaitSeconds;
    int rc;
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
        rc = vlibc::SemStepWithin(h->Semid, delta, now.tv_sec < end ? end - now.tv_sec : 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EAGAIN) {
            syslog(LOG_ERR, "%s:%d semaphore of host %d stayed taken for %ld s", unit, __LINE__, h->hostNo,
                   kGpioWaitSeconds);
        }
        syslog(LOG_ERR, "%s:%d semop fail semid %d errno %d\n", unit, __LINE__, h->Semid, errno);
        return 0;
    }
    return 1;
}

}  // namespace vexoebox
