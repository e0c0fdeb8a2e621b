// Deleting groups of partitions of a disk.
#include "partition_internal.h"
#include "vexo/partition.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

// Deletes a range of partitions with sfdisk and then has VEXOPartitionTableAdd put the MS-DOS
// signature on the disk. The switch prepares each case twice: the range as a word for the process
// that is run, and a shell-style line for the length check and the log.
VLIBC_UNIT("partition_clean");

extern "C" int VEXOPartitionClean(const char *szDisk, int kind) try {
    if (!vexopart::DiskArgOk(szDisk)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    std::string range;
    bool fit = true;
    switch (kind) {
    case PARTITION_CLEAN_SYSTEM:
        range = "1:2";
        fit = vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/sfdisk --fast-delete 1:2 %s > /dev/null 2>&1", szDisk);
        break;
    case PARTITION_CLEAN_DATA:
        range = std::to_string(3) + ":" + std::to_string(128);
        fit = vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/sfdisk --fast-delete %d:%d %s > /dev/null 2>&1", 3, 128,
                               szDisk);
        break;
    case PARTITION_CLEAN_ALL:
        range = "-1";
        fit = vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/sfdisk --fast-delete -1 %s > /dev/null 2>&1", szDisk);
        break;
    // An unknown kind leaves the range empty, which skips sfdisk here, but the signature step at
    // the end still runs.
    default:
        break;  // nothing to delete
    }
    if (!range.empty()) {
        // path-ok: a disk's device node and numbers
        const int status = fit ? vlibc::ProcExitStatus(vlibc::ProcSpawnWords(
                                     {vexopart::kSfdisk, "--fast-delete", range, szDisk}, vlibc::kRedirectQuiet))
                               : -1;
        // A failed deletion is only logged; it changes neither the next step nor the return value.
        if (status != 0) {
            VLIBC_LOG(LOG_DEBUG, "Failed to do '%s'", fit ? cmd.c_str() : "/sbin/sfdisk --fast-delete");
        }
    }
    VEXOPartitionTableAdd(szDisk);
    return 0;
} VLIBC_CATCH_ALL(-1)
