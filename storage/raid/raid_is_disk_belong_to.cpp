// Whether a partition of a disk belongs to an array.
#include <string.h>
#include <syslog.h>

#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Decides membership by comparing UUIDs: the array's own against the one in the superblock of the
// tested partition. Failures along the way also give false, so false does not prove that the disk
// is foreign.
VLIBC_UNIT("raid_is_disk_belong_to");

extern "C" bool VEXORaidIsDiskBelongTo(RAID_INFO *pInfo, int iPart, const char *szDiskPath) {
    if (!pInfo || !szDiskPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return false;
    }
    if (iPart <= 0) {
        // The partition the array's members use; an array without members has none.
        DISK_PATH_INFO parsed;
        const char *first = pInfo->pDisks ? pInfo->pDisks->szDevPath : "";
        if (!pInfo->pDisks || VEXODiskPathParse(first, &parsed) != 0) {
            VLIBC_LOG(LOG_ERR, "Bad disk path [%s]", first);
            return false;
        }
        iPart = parsed.partition;
    }
    // The UUID is read anew on each call and written into the caller's record, which is why pInfo
    // is not const.
    if (VEXORaidUuidGet(pInfo->szDevPath, pInfo->szUuid, sizeof pInfo->szUuid) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get RAID uuid [%s]", pInfo->szDevPath);
        return false;
    }
    char dev[32];
    const char *tested = szDiskPath;
    // A number still not above 0 means the members have no partition, so the given path is tested
    // as it stands.
    if (iPart > 0) {
        if (VEXODiskDevicePartitionPathGet(szDiskPath, iPart, dev, sizeof dev) != 0) {
            return false;
        }
        tested = dev;
    }
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof sb);
    return VEXORaidSuperblockGet(tested, &sb) == 1 && strcmp(sb.szUuid, pInfo->szUuid) == 0;
}
