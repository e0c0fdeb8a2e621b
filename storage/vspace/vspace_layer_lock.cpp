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
    // A name under /tmp: a link left there is never followed.
    vlibc::UniqueFd fd = vlibc::OpenFixedName(VSPACE_LAYER_LOCK_FILE, O_WRONLY, vlibc::FixedName::kCreate);
    vlibc::UniqueFile fp(fd ? fdopen(fd.get(), "w") : nullptr);
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "failed to fopen %s, errno=%m", VSPACE_LAYER_LOCK_FILE);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    fd.release();
    for (int i = 0; i < kTries; ++i) {
        if (i > 0) {
            usleep(kPause);
        }
        if (flock(fileno(fp.get()), op | LOCK_NB) == 0) {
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
