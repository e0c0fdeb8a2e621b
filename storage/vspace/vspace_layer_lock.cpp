// The flock of the layer status file.
#include <sys/file.h>

#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_lock");

namespace {

constexpr int kTries = 201;
constexpr useconds_t kPause = 50 * 1000;

}  // namespace

extern "C" int VEXOVSpaceLayerLock(int op, FILE **ppLock) {
    if (op == 0 || !ppLock) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // A name under /tmp: a link left there is never followed, and what another user put
    // there is replaced.  Only root may open the file: a shared flock needs no more than a
    // descriptor, and nobody else may hold one.
    vlibc::UniqueFile fp;
    for (int i = 0; i < kTries; ++i) {
        if (i > 0) {
            usleep(kPause);
        }
        if (!fp) {
            vlibc::UniqueFd fd = vlibc::OpenLockName(VSPACE_LAYER_LOCK_FILE, O_WRONLY, 0600);
            fp.reset(fd ? fdopen(fd.get(), "w") : nullptr);
            if (!fp) {
                VLIBC_LOG(LOG_ERR, "failed to fopen %s, errno=%m", VSPACE_LAYER_LOCK_FILE);
                VLIBC_ERR(VLIBC_E_OPEN);
                return -1;
            }
            fd.release();
        }
        if (flock(fileno(fp.get()), op | LOCK_NB) == 0) {
            if (!vlibc::LockStillAtName(fileno(fp.get()), VSPACE_LAYER_LOCK_FILE)) {
                fp.reset();  // not the file the others lock: the one at the name is opened again
                continue;
            }
            // A status file that is not root's private file (another user's, a second name of
            // some file, one that others could write) is no record of root's: it goes.
            vlibc::OpenFixedName(VSPACE_LAYER_STATUS_FILE, O_RDONLY, vlibc::FixedName::kExisting);
            *ppLock = fp.release();
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "failed to lock %s, errno=%m", VSPACE_LAYER_LOCK_FILE);
    }
    VLIBC_ERR(VLIBC_E_LOCK);
    return -1;
}

extern "C" void VEXOVSpaceLayerUnlock(FILE **ppLock) {
    if (!ppLock || !*ppLock) {
        return;
    }
    if (flock(fileno(*ppLock), LOCK_UN) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to unlock, errno=%m");
    }
    fclose(*ppLock);
    *ppLock = nullptr;
}
