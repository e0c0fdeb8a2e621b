// Finding the super block on a disk: the whole disk of a path, opened and positioned at the block.
#include "space_block_internal.h"
#include "vexo/disk.h"
#include "vexo/disk_port.h"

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

}  // namespace vexoblock
