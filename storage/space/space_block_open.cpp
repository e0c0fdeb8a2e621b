// Finding the super block on a disk (the whole disk of a path, opened and positioned at the
// block) and the disks of a space.
#include "space_block_internal.h"
#include "vexo/disk.h"
#include "vexo/disk_port.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vlibc/err.h"

// Gets from a path to the super block of its whole disk, leaving the descriptor positioned so that
// the caller can transfer the block at once. The other two functions list the disks of a space and
// derive the cross flag from such a list.
VLIBC_UNIT("space_block_open");

namespace vexoblock {

vlibc::UniqueFd OpenDiskBlock(const char *szPath, Access access, char *szDisk, size_t cbDisk) {
    if (VEXODiskPartitionNumRemove(szPath, szDisk, int(cbDisk)) != 0) {
        VLIBC_LOG(LOG_ERR, "bad paramters: disk path: %s", szPath);
        return {};
    }
    const DISK_PORT_TYPE port = VEXODiskPortTypeGet(szDisk);
    if (port == DISK_PORT_UNKNOWN || port == DISK_PORT_BOOT) {
        VLIBC_LOG(LOG_ERR, "bad paramters: disk path: %s", szPath);
        return {};
    }
    // path-ok: the caller's disk device
    vlibc::UniqueFd fd(open(szDisk, (access == Access::kRead ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "Failed to open path: %s, errno=%m", szDisk);
        return {};
    }
    if (lseek(fd.get(), VEXO_BLOCK_OFFSET, SEEK_SET) != VEXO_BLOCK_OFFSET) {
        VLIBC_LOG(LOG_ERR, "lseek failed: %s,  msg:%m", szDisk);
        return {};
    }
    return fd;
}

ListPtr SpaceDisks(const SPACE_INFO *pSpace, int *pCount) {
    ListPtr disks(VLIBCSzListAlloc(128), VLIBCSzListFree);
    int count = -1;
    if (!disks) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
    } else {
        // The enumeration may change the list pointer, so ownership is released for the call and
        // the resulting pointer is taken back.
        VLIBC_SZLIST *list = disks.release();
        count = VEXOSpaceDiskEnum(pSpace, &list);
        disks.reset(list);
    }
    if (pCount) {
        *pCount = count;
    }
    // An empty listing and a failed one both return null; the count passed out still tells them
    // apart, and stays -1 when the list could not be allocated.
    if (count <= 0) {
        disks.reset();
    }
    return disks;
}

int32_t CrossFlag(const VLIBC_SZLIST *pDisks) {
    SPACE_CONTAINER_INFO info = {};
    if (!pDisks || VEXOSpaceDiskListContainerType(pDisks, &info) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get disk container type");
        return 0;
    }
    return info.containerType == SPACE_CONTAINER_MIXED ? 1 : 0;
}

}  // namespace vexoblock
