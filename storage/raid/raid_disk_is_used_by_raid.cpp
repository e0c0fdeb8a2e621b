// Whether a disk holds a member of an array.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "raid_internal.h"
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_disk_is_used_by_raid");

namespace {

// Data partitions that hold members: 3, or logical partition 5.
constexpr int kDataParts[] = {3, 5};
// A whole disk off the standard layout only counts as a member of these arrays.
constexpr int kWholeDiskMdAbove = 100;

// The md number that the device's superblock names; false when it names none.
bool MdOfDevice(const char *dev, int *md) {
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof sb);
    if (VEXORaidSuperblockGet(dev, &sb) != 1) {
        return false;
    }
    if (!vexoraid::MdNumberOf(sb.szMdPath, md)) {
        errno = EINVAL;
        VLIBC_LOG(LOG_ERR, "Failed to sscanf [%s], errno=%m", sb.szMdPath);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXORaidDiskIsUsedByRaid(const char *szDiskPath, int *pMdNum) {
    if (!szDiskPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int md = -1;
    bool used = false;
    for (int part : kDataParts) {
        char dev[128];
        if (VEXODiskDevicePartitionPathGet(szDiskPath, part, dev, sizeof dev) == 0 && MdOfDevice(dev, &md)) {
            used = true;
            break;
        }
    }
    if (!used && VEXOPartitionCheckLayout(szDiskPath, VLIBCConfSupportRaid(), nullptr) == 0) {
        used = MdOfDevice(szDiskPath, &md) && md > kWholeDiskMdAbove;
    }
    if (!used) {
        return 0;
    }
    if (pMdNum) {
        *pMdNum = md;
    }
    return 1;
}
