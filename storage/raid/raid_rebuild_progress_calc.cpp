// The resynchronisation progress of several arrays.
#include <fcntl.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Adds up the sync progress of several arrays so that a caller can show one figure. The sums are
// written only after every path has been read; one failure returns -1 and leaves both outputs
// alone.
VLIBC_UNIT("raid_rebuild_progress_calc");

extern "C" int VEXORaidRebuildProgressCalc(const VLIBC_SZLIST *pMdPaths, uint64_t *pullDone, uint64_t *pullTotal) {
    if (!pMdPaths || !pullDone || !pullTotal) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    uint64_t done = 0, total = 0;
    for (int i = 0; i < pMdPaths->nItem; ++i) {
        const char *path = VLIBCSzListGet(pMdPaths, i);
        vlibc::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's md devices
        if (!fd) {
            VLIBC_LOG(LOG_ERR, "Failed to open %s, errno=%m", path);
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
        RAID_SYNC_STATUS sync;
        if (VEXORaidRebuildStatusGet(fd.get(), &sync) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get rebuilding status for %s, errno=0X%X", path, VLIBCErrGet());
            return -1;
        }
        if (sync.state == RAID_SYNC_RUNNING) {
            done += sync.done;
            total += sync.total;
        } else if (sync.state == RAID_SYNC_PENDING) {
            total += sync.total;
        }
    }
    *pullDone = done;
    *pullTotal = total;
    return 0;
}
