// Waiting until an md array has finished resynchronising.
#include <unistd.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_rebuild_wait");

namespace {

constexpr int kReadFailures = 6;  // failed reads of the array in all before giving up
constexpr int kStartPasses = 6;   // passes that wait for a degraded array's resynchronisation to start
constexpr unsigned kPassSeconds = 30;

}  // namespace

extern "C" int VEXORaidRebuildWait(const char *szMdPath, int statusMask) try {
    if (!szMdPath) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    int failures = 0;
    int startPasses = 0;
    int status = 0;
    for (;;) {
        RAID_INFO *info = nullptr;
        const int rc = VEXORaidInfoGet(szMdPath, &info);
        vlibc::ScopeExit freeInfo([&] { VEXORaidInfoFree(info); });
        bool over = false;
        if (rc != 1 || !info) {
            if (++failures >= kReadFailures) {
                VLIBC_LOG(LOG_ERR, "Failed to get %s info, error=[0x%X], return=%d, retry=%d", szMdPath,
                          VLIBCErrGet(), rc, failures);
                return -1;
            }
        } else if (info->syncStatus.state == RAID_SYNC_NONE) {
            status = info->status;
            // A degraded array whose every non-spare member is active may not have begun its
            // resynchronisation yet.
            const bool notStarted = info->status == RAID_STATUS_DEGRADED &&
                                    info->raidDisks - info->spareDisks == info->activeDisks;
            over = !notStarted || startPasses >= kStartPasses;
            if (notStarted) {
                ++startPasses;
            }
        } else {
            status = info->status;
        }
        if (over) {
            break;
        }
        sleep(kPassSeconds);
    }
    if (statusMask == 0 || (status & statusMask)) {
        return 0;
    }
    VLIBC_LOG(LOG_DEBUG, "%s build error, status is %d, rebuilding: %d", szMdPath, status, 0);
    return -1;
} VLIBC_CATCH_ALL(-1)
