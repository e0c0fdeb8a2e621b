// Creating or emptying one partition from an explicit description.
#include <inttypes.h>

#include "partition_internal.h"
#include "vexo/partition.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

// Runs sfdisk on a single partition, either to create it or to empty it. VEXOPartitionExec checks
// the arguments, derives an output file under /tmp from the disk's name and hands over to Create
// or Empty. Both build the command in two forms: a shell-style line for the length check and the
// log, and a word list that is what really runs, so a changed option has to go into both.
VLIBC_UNIT("partition_exec");

namespace {

int Create(const char *szDisk, const PARTITION_PARAM &p, const std::string &out) {
    // Partition 1 alone brings the MS-DOS signature with it; when that fails, the partition is not
    // attempted.
    if (p.num == 1 && VEXOPartitionTableAdd(szDisk) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to partition disk %s", szDisk);
        return -1;
    }
    // A size of 0 becomes -z-1, the form that takes the rest of the disk, while 2048 becomes
    // -z2048.
    const std::string size = p.ullSize ? "-z" + std::to_string(p.ullSize) : std::string("-z-1");
    std::string cmd;
    if (!vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/sfdisk -N%d -uS -q -f -j%" PRIu64 " %s -t%x -F %s >%s 2>&1",
                          p.num, p.ullGap, size.c_str(), p.type, szDisk, out.c_str())) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", "/sbin/sfdisk", -1);
        return -1;
    }
    // The type is written in hex without 0x, so 0xfd gives -tfd.
    char type[16];
    snprintf(type, sizeof type, "-t%x", p.type);
    const int status = vlibc::ProcExitStatus(vlibc::ProcSpawnWords(  // path-ok: a disk's device node and numbers
        {vexopart::kSfdisk, "-N" + std::to_string(p.num), "-uS", "-q", "-f", "-j" + std::to_string(p.ullGap), size,
         type, "-F", szDisk},
        vlibc::RedirectBoth(out.c_str(), false)));
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", cmd.c_str(), status);
        return -1;
    }
    return 0;
}

// Of p only the number counts here: offset, size and type are passed as 0 whatever the caller
// filled in.
int Empty(const char *szDisk, const PARTITION_PARAM &p, const std::string &out) {
    std::string cmd;
    if (!vlibc::FormatFit(cmd, vexopart::kCmdBuf, "/sbin/sfdisk -N%d -q -f --no-reread -o0 -z0 -t0 -F -D %s >%s 2>&1",
                          p.num, szDisk, out.c_str())) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", "/sbin/sfdisk", -1);
        return -1;
    }
    const int status = vlibc::ProcExitStatus(
        // path-ok: a disk's device node and numbers
        vlibc::ProcSpawnWords({vexopart::kSfdisk, "-N" + std::to_string(p.num), "-q", "-f", "--no-reread", "-o0",
                               "-z0", "-t0", "-F", "-D", szDisk},
                              vlibc::RedirectBoth(out.c_str(), false)));
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", cmd.c_str(), status);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOPartitionExec(int mode, const char *szDisk, const PARTITION_PARAM *pParam) try {
    if (!vexopart::DiskArgOk(szDisk) || !pParam || (mode != PARTITION_EXEC_CREATE && mode != PARTITION_EXEC_EMPTY)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const std::string name(vexopart::DiskName(szDisk));
    if (mode == PARTITION_EXEC_CREATE) {
        return Create(szDisk, *pParam, "/tmp/partition." + name);
    }
    return Empty(szDisk, *pParam, "/tmp/partition_create." + name);
} VLIBC_CATCH_ALL(-1)
