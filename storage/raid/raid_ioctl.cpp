// The requests on an open array device.
#include <errno.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "platform/md.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Wraps the requests for array information, size, status and sync state on a descriptor that the
// caller opened and keeps. Each returns 0 on success and -1 with an error code set, and turns
// ENODEV into VLIBC_E_NOOBJ.
VLIBC_UNIT("raid_ioctl");

// The array information and the size come from the Linux md driver's and the
// block layer's own requests; the status comes from the platform layer.
static_assert(GET_ARRAY_INFO == _IOR(MD_MAJOR, 0x11, mdu_array_info_t));

extern "C" int VEXORaidIoctlInfo(int fd, mdu_array_info_t *pInfo) {
    VLIBC_CHECK_ARG(fd >= 0 && pInfo, -1);
    if (ioctl(fd, GET_ARRAY_INFO, pInfo) != 0) {
        // ENODEV gets its own code because VEXORaidInfoGet and VEXORaidIsDetected read it as "no
        // array runs" and answer 0 instead of failing.
        if (errno == ENODEV) {
            VLIBC_ERR(VLIBC_E_NOOBJ);
        } else {
            VLIBC_LOG(LOG_DEBUG, "Failed to ioctl GET_ARRAY_INFO, errno=%m");
            VLIBC_ERR(VLIBC_E_SYSTEM);
        }
        return -1;
    }
    return 0;
}

extern "C" int VEXORaidIoctlSize(int fd, uint64_t *pullBytes) {
    VLIBC_CHECK_ARG(fd >= 0 && pullBytes, -1);
    // The size arrives in a local variable, so a failed request leaves the caller's value as it
    // was.
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
        if (errno == ENODEV) {
            VLIBC_ERR(VLIBC_E_NOOBJ);
        } else {
            VLIBC_LOG(LOG_DEBUG, "Failed to ioctl BLKGETSIZE64, errno=%m");
            VLIBC_ERR(VLIBC_E_SYSTEM);
        }
        return -1;
    }
    *pullBytes = bytes;
    return 0;
}

extern "C" int VEXORaidIoctlStatus(int fd, int *pStatus) {
    VLIBC_CHECK_ARG(fd >= 0 && pStatus, -1);
    int32_t answer = -1;
    if (platform::MdRaidStatusGet(fd, &answer) != 0) {
        if (errno == ENODEV) {
            VLIBC_ERR(VLIBC_E_NOOBJ);
        } else {
            VLIBC_LOG(LOG_DEBUG, "Failed to ioctl for raid status, errno=%m");
            VLIBC_ERR(VLIBC_E_SYSTEM);
        }
        return -1;
    }
    // Platform values are translated to the RAID_STATUS ones. An answer outside these three is an
    // error and leaves *pStatus unwritten.
    switch (answer) {
    case platform::kMdArrayNormal: *pStatus = RAID_STATUS_NORMAL; return 0;
    case platform::kMdArrayDegraded: *pStatus = RAID_STATUS_DEGRADED; return 0;
    case platform::kMdArrayCrashed: *pStatus = RAID_STATUS_CRASHED; return 0;
    }
    VLIBC_LOG(LOG_DEBUG, "unknown raid status, status=%d", answer);
    VLIBC_ERR(VLIBC_E_SYSTEM);
    return -1;
}

extern "C" int VEXORaidRebuildStatusGet(int fd, RAID_SYNC_STATUS *pStatus) {
    VLIBC_CHECK_ARG(fd >= 0 && pStatus, -1);
    // Cleared before the request, so that done and total read 0 after a failure or when no sync is
    // needed.
    memset(pStatus, 0, sizeof *pStatus);
    platform::MdSyncStatus sync{};
    if (platform::MdSyncStatusGet(fd, &sync) != 0) {
        if (errno == ENODEV) {
            VLIBC_ERR(VLIBC_E_NOOBJ);
        } else {
            VLIBC_LOG(LOG_DEBUG, "Failed to ioctl for sync status, errno=%m");
            VLIBC_ERR(VLIBC_E_SYSTEM);
        }
        return -1;
    }
    if (sync.needed == 0) {
        pStatus->state = RAID_SYNC_NONE;
        return 0;
    }
    pStatus->done = sync.done;
    pStatus->total = sync.total;
    // A needed sync with no progress yet is pending: done 0 of 1000 gives RAID_SYNC_PENDING, done
    // 5 of 1000 gives RAID_SYNC_RUNNING.
    pStatus->state = sync.done != 0 ? RAID_SYNC_RUNNING : RAID_SYNC_PENDING;
    return 0;
}
