// Wiping the RAID superblock of one partition of a disk.
#include "partition_internal.h"
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

// Wipes the RAID superblock of one partition by running mdadm on its device node, and returns 0
// only if mdadm exits with 0.
VLIBC_UNIT("partition_superblock_clean");

extern "C" int VEXOPartitionSuperblockClean(const char *szDisk, int iPart) try {
    if (!szDisk || iPart < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    char dev[128];
    if (VEXODiskDevicePartitionPathGet(szDisk, iPart, dev, sizeof dev) != 0) {
        return -1;
    }
    std::string cmd;
    // This line is neither run nor logged; it only holds the command to the 512-byte limit before
    // the word list below is started.
    if (!vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/mdadm --zero-superblock %s > /dev/null 2>&1", dev)) {
        return -1;
    }
    // path-ok: a device node
    const int wait = vlibc::ProcSpawnWords({"/sbin/mdadm", "--zero-superblock", dev}, vlibc::kRedirectQuiet);
    return vlibc::ProcExitStatus(wait) == 0 ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
