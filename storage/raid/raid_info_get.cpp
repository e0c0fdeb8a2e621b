// Reading one array.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Fills a record for one md device from the driver's answers and sysfs. The device is opened once
// and that descriptor serves the array information, the size, the member size and the sync state;
// the status comes last because it may depend on the information and members read before it. The
// result is 1 with a record, 0 when no array runs behind the device, and -1 on failure; *ppInfo is
// written only with 1.
VLIBC_UNIT("raid_info_get");

namespace {

constexpr uint64_t kKiB = 1024;
// Above this array size the information's 32-bit member size may be cut.
constexpr uint64_t kSmallArray = 0xFFFFFFFFULL;

// The member size in KiB.  The array information's size counts when the
// metadata is 0.90, or for a small array when it is not 0; md reports -1 there
// when the size does not fit 32 bits, and then, like in every other case,
// sysfs tells.
uint64_t ComponentKiB(int fd, const mdu_array_info_t &ai, uint64_t bytes) {
    const int32_t size = ai.size;
    // The signed copy lets a reported -1 fail this test and fall through to sysfs. With 0.90
    // metadata even a size of 0 is taken as it is.
    if (size >= 0 && (ai.major_version == 0 || (bytes < kSmallArray && size != 0))) {
        return static_cast<uint64_t>(size);
    }
    // Sysfs counts sectors of 512 bytes, two to a KiB: 2048 sectors give 1024. An unreadable size
    // of 0 stays 0.
    return vexoraid::RaidComponentSizeGet(fd) / 2;
}

}  // namespace

extern "C" int VEXORaidInfoGet(const char *szMdPath, RAID_INFO **ppInfo) try {
    if (!szMdPath || !ppInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int md = -1;
    if (!vexoraid::MdNumberOf(szMdPath, &md)) {
        VLIBC_LOG(LOG_DEBUG, "invalide path %s, errno=%m", szMdPath);
        VLIBC_ERR(VEXO_RAID_E_PATH);
        return -1;
    }
    RAID_INFO *info = static_cast<RAID_INFO *>(calloc(1, sizeof(RAID_INFO)));
    if (!info) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc, errno=%m");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Every return before the dismissal below frees the record, with any members already attached
    // to it.
    vlibc::ScopeExit freeInfo([&] { VEXORaidInfoFree(info); });
    info->mdNum = md;
    snprintf(info->szDevPath, sizeof info->szDevPath, "%s", szMdPath);

    vlibc::UniqueFd fd(open(szMdPath, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's md device
    if (!fd) {
        VLIBC_LOG(LOG_DEBUG, "Failed to open %s, errno=%m", szMdPath);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    mdu_array_info_t ai;
    memset(&ai, 0, sizeof ai);
    if (VEXORaidIoctlInfo(fd.get(), &ai) != 0) {
        // The device node can exist while no array runs behind it; that is an answer, not an
        // error.
        if (VLIBCErrGet() == VLIBC_E_NOOBJ) {
            return 0;
        }
        VLIBC_LOG(LOG_DEBUG, "Failed to ioctl for raid status, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    info->majorVersion = ai.major_version;
    info->minorVersion = ai.minor_version;
    // A level without a bit does not fail the read: the record carries level 0 and the remaining
    // fields are still filled.
    if (!vexoraid::LevelBit(ai.level, &info->level)) {
        VLIBC_LOG(LOG_DEBUG, "Not supported RAID level: %d", ai.level);
        info->level = 0;
    }
    info->raidDisks = ai.raid_disks;
    info->activeDisks = ai.active_disks;
    info->spareDisks = ai.spare_disks;

    if (VEXORaidIoctlSize(fd.get(), &info->ullSize) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to ioctl for raid size, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    // RAID 0 and linear arrays keep the 0 from calloc. For the others KiB become bytes, so 1000
    // KiB are stored as 1024000.
    if (info->level != RAID_LEVEL_0 && info->level != RAID_LEVEL_LINEAR) {
        info->ullComponentSize = ComponentKiB(fd.get(), ai, info->ullSize) * kKiB;
    }
    if (VEXORaidDiskListGet(szMdPath, &info->pDisks) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get disk list for /dev/md%d, errno=0X%X", md, VLIBCErrGet());
        return -1;
    }
    if (VEXORaidRebuildStatusGet(fd.get(), &info->syncStatus) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get sync status of /dev/md%d, errno=0X%X", md, VLIBCErrGet());
        return -1;
    }
    int status = 0;
    // RAID 10 takes its status from the platform layer; the other levels have it worked out from
    // the array information and the member list, so both must be filled by now.
    if (info->level == RAID_LEVEL_10) {
        if (VEXORaidIoctlStatus(fd.get(), &status) != 0) {
            VLIBC_LOG(LOG_DEBUG, "Failed to get raid status of /dev/md%d, errno=0X%X", md, VLIBCErrGet());
            return -1;
        }
    } else if (VEXORaidDecideStatus(&ai, info->pDisks, &status) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Failed to decide raid status for /dev/md%d, errno=0X%X", md, VLIBCErrGet());
        return -1;
    }
    info->status = status;
    // From here the caller owns the record and releases it with VEXORaidInfoFree.
    freeInfo.dismiss();
    *ppInfo = info;
    return 1;
} VLIBC_CATCH_ALL(-1)
