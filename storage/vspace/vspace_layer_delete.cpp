// Removes one space's line, or the whole layer status file.
#include <sys/file.h>
#include <sys/stat.h>

#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_delete");

extern "C" int VEXOVSpaceLayerDelete(const char *szKey, int fArchive) {
    struct stat st;
    if (lstat(VSPACE_LAYER_STATUS_FILE, &st) != 0) {
        return 0;
    }
    vexovspace::LayerLock lock;
    if (lock.Take(LOCK_EX) != 0) {
        return -1;
    }
    if (szKey) {
        if (vexovspace::RemoveLine(szKey) < 0) {
            return -1;
        }
    // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
    } else if (unlink(VSPACE_LAYER_STATUS_FILE) != 0 && errno != ENOENT) {
        VLIBC_LOG(LOG_ERR, "failed to remove %s, errno=%m", VSPACE_LAYER_STATUS_FILE);
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    VEXOVSpaceLayerUnlock(lock.addr());
    if (fArchive && VEXOVSpaceLayerArchive() != 0) {
        return -1;
    }
    return 0;
}
