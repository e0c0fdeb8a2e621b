// An MS-DOS signature on a disk.
#include "partition_internal.h"
#include "vexo/partition.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

// Puts an MS-DOS signature on a disk by running sfdisk with -M1. The partition-creating code stops
// when this fails, while VEXOPartitionClean ignores the result.
VLIBC_UNIT("partition_table_add");

extern "C" int VEXOPartitionTableAdd(const char *szDisk) try {
    if (!vexopart::DiskArgOk(szDisk)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    // The built line only serves as a length check; what runs is the word list below.
    if (!vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/sfdisk -M1 %s > /dev/null 2>&1", szDisk)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // path-ok: a disk's device node
    const int status = vlibc::ProcExitStatus(vlibc::ProcSpawnWords({vexopart::kSfdisk, "-M1", szDisk}, vlibc::kRedirectQuiet));
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to add ms-dos signature to %s, err=%d", szDisk, status);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
