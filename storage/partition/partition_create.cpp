// The system partitions 1 and 2, or the data partition 3, of a disk by the layout table.
#include <inttypes.h>

#include "partition_internal.h"
#include "vexo/disk.h"
#include "vexo/ha.h"
#include "vexo/partition.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("partition_create");

namespace {

// One line to run: what the logs show and the words it stands for.
struct Line {
    std::string shown;
    std::vector<std::string> words;
    bool fit = false;
};

// redirect is the line's own spelling of "> /dev/null".
Line Part(int num, uint64_t gap, uint64_t size, uint32_t type, const char *szDisk, const char *redirect = "> /dev/null") {
    Line l;
    l.fit = vlibc::FormatFit(l.shown, vexopart::kCmdBuf,
                             "/sbin/sfdisk -N%d -uS -q -f -j%" PRIu64 " -z%" PRIu64 " -t%x -F %s %s 2>&1", num, gap,
                             size, type, szDisk, redirect);
    char t[16];
    snprintf(t, sizeof t, "-t%x", type);
    l.words = {vexopart::kSfdisk, "-N" + std::to_string(num), "-uS", "-q", "-f", "-j" + std::to_string(gap),
               "-z" + std::to_string(size), t, "-F", szDisk};
    return l;
}

// The data partition over the rest of the disk, or the size the HA library gives it.
Line DataPart(const PARTITION_LAYOUT &row, const char *szDisk) {
    const uint32_t type = row.part[2].type;
    uint64_t haSize = 0;
    if (VEXOHAIsRunning() && (haSize = VEXOHADlPartitionSizeGet(szDisk, 3)) != 0) {
        return Part(3, row.ullDataGap, haSize, type, szDisk, ">/dev/null");
    }
    // SAS disks get "-A"; no disk is reported as one.
    const char *opt = DiskDeviceTypeGet(szDisk) == DISK_DEVICE_TYPE_SAS ? "-A" : "";
    Line l;
    l.fit = vlibc::FormatFit(l.shown, vexopart::kCmdBuf,
                             "/sbin/sfdisk -N%d %s -uS -q -f -j%" PRIu64 " -z-1 -t%x -F %s >/dev/null 2>&1", 3, opt,
                             row.ullDataGap, type, szDisk);
    char t[16];
    snprintf(t, sizeof t, "-t%x", type);
    l.words = {vexopart::kSfdisk, "-N3", opt, "-uS", "-q", "-f", "-j" + std::to_string(row.ullDataGap), "-z-1", t,
               "-F", szDisk};
    return l;
}

// The exit status of the line; a line that does not fit its buffer is not run.
int Run(const Line &l) {
    if (!l.fit) {
        return -1;
    }
    // path-ok: a disk's device node and numbers
    return vlibc::ProcExitStatus(vlibc::ProcSpawnWords(l.words, vlibc::kRedirectQuiet));
}

}  // namespace

extern "C" int VEXOPartitionCreate(const char *szDisk, int flags, const int *pVersion) try {
    if (!vexopart::DiskArgOk(szDisk)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int version = 0;
    if (pVersion) {
        version = *pVersion;
    } else if (VEXOPartitionVersionGet(&version) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition version");
        return -1;
    }
    const int index = VEXOPartitionLayoutIndexGet(version, VLIBCConfSupportRaid());
    if (index < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition layout: version=%d", version);
        return -1;
    }
    const PARTITION_LAYOUT &row = gPartitionLayoutTable[index];

    Line last;
    if (flags & PARTITION_CREATE_DATA) {
        last = DataPart(row, szDisk);
    } else if (flags & PARTITION_CREATE_SYSTEM) {
        if (VEXOPartitionTableAdd(szDisk) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to partition disk %s, err=%d", szDisk, 255);
            return -1;
        }
        // path-ok: a disk's device node and numbers
        const int status = Run(Part(1, row.part[0].ullStart, row.ullSysSize, row.part[0].type, szDisk));
        if (status != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to partition disk %s, err=%d", szDisk, status);
            return -1;
        }
        last = Part(2, 0, row.ullSwapSize, row.part[1].type, szDisk);
    } else {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const int status = Run(last);  // path-ok: a disk's device node and numbers
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", last.fit ? last.shown.c_str() : "/sbin/sfdisk", status);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
