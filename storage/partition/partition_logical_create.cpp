// Logical partitions 5 and up for the data-partition plan.
#include <inttypes.h>

#include "partition_internal.h"
#include "vexo/disk.h"
#include "vexo/ha.h"
#include "vexo/partition.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

// Creates partition 5 or a higher one with sfdisk, at a start sector worked out from the partition
// in front of it. For partition 5 the old data partitions are deleted first, and an MS-DOS disk
// then gets an extended partition 3 to hold the logical ones, which a GPT disk does without.
// Higher numbers read the start and size of their predecessor from the disk, so partitions have to
// be created in rising order.
VLIBC_UNIT("partition_logical_create");

namespace {

constexpr uint64_t kCylinder = 16065;  // 255 heads of 63 sectors
constexpr uint64_t kLogicalGap = 16096;  // sectors between a partition and the logical one behind it

// The extended partition 3 over the disk but its reserved end.
int ExtendedCreate(const char *szDisk, int version, uint64_t dataGap) {
    uint64_t size = 0;
    const int rc = VEXODiskSizeGet(szDisk, &size);
    if (rc <= 0) {
        VLIBC_LOG(LOG_ERR, "failed to get disk size: %s, ret = %d", szDisk, rc);
        VLIBC_LOG(LOG_ERR, "Failed to get ext partition size [%s], size=%" PRIu64, szDisk, uint64_t(0));
        return -1;
    }
    const uint64_t reserved = vexopart::LayoutReserve(version);
    // A disk smaller than its reserved end has no room: no extended partition, rather than a
    // size wrapped around below zero.
    const uint64_t rest = size > reserved ? size - reserved : 0;
    // Rounds down to whole cylinders and then to a multiple of 32 sectors. For version 7 and a
    // disk of 20000000 sectors, rest is 10562816, whole cylinders give 10554705 and ext ends as
    // 10554688.
    uint64_t ext = rest - rest % kCylinder;
    ext -= ext % 32;
    VLIBC_LOG(LOG_DEBUG, "disk %s, size: %" PRIu64 ", reserved: %" PRIu64 ", after cylin: %" PRIu64, szDisk, rest,
              reserved, ext);
    // A rest smaller than one cylinder also rounds down to 0 and stops here.
    if (ext == 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get ext partition size [%s], size=%" PRIu64, szDisk, ext);
        return -1;
    }
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, vexopart::kCmdBuf,
                                      "/sbin/sfdisk -N3 -E -uS -q -f -j%" PRIu64 " -z%" PRIu64 " -tf -F %s >/dev/null 2>&1",
                                      dataGap, ext, szDisk);
    const int status = fit ? vlibc::ProcExitStatus(vlibc::ProcSpawnWords(  // path-ok: a disk's device node and numbers
                                 {vexopart::kSfdisk, "-N3", "-E", "-uS", "-q", "-f", "-j" + std::to_string(dataGap),
                                  "-z" + std::to_string(ext), "-tf", "-F", szDisk},
                                 vlibc::kRedirectQuiet))
                           : -1;
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", fit ? cmd.c_str() : "/sbin/sfdisk", status);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOPartitionLogicalCreate(const char *szDisk, const int *pVersion, int iPart, uint64_t ullSize,
                                          uint32_t type) try {
    // Logical partitions are numbered from 5 in an MS-DOS table, and the same numbers are kept for
    // GPT disks.
    if (!vexopart::DiskArgOk(szDisk) || !pVersion || iPart < 5) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const int version = *pVersion;
    VLIBC_LOG(LOG_ERR, "partition layout: %d", version);
    const int index = VEXOPartitionLayoutIndexGet(version, VLIBCConfSupportRaid());
    if (index < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition layout: version=%d", version);
        return -1;
    }
    const uint64_t dataGap = gPartitionLayoutTable[index].ullDataGap;
    int kind = 0;
    // The kind is read before the cleaning below, which also writes an MS-DOS signature, so it
    // describes the table as it was found.
    if (VEXOPartitionTableTypeGet(szDisk, &kind) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition layout of '%s'", szDisk);
        return -1;
    }

    // The partition that the new one is placed after. The rule of one less holds from 6 up; for 5
    // it would give 4, so the branch below sets 3 on MS-DOS or 2 on GPT.
    int behind = iPart - 1;
    if (iPart == 5) {
        // Removes partitions 3 to 128, so this has to come before the new extended partition 3 is
        // made.
        VEXOPartitionClean(szDisk, PARTITION_CLEAN_DATA);
        if (kind == PARTITION_TABLE_MSDOS) {
            if (ExtendedCreate(szDisk, version, dataGap) != 0) {
                return -1;
            }
            behind = 3;
        } else if (kind == PARTITION_TABLE_GPT) {
            behind = 2;
        } else {
            VLIBC_LOG(LOG_ERR, "bad partition type: %d", kind);
            return -1;
        }
    }
    uint64_t prevStart = 0;
    int prevType = 0;
    // Read only now because on an MS-DOS disk partition 3 may have been created just above.
    const int64_t prevSize = RCPartitionConfigs(behind, szDisk, &prevStart, &prevType);
    if (prevSize == -1) {
        VLIBC_LOG(LOG_ERR, "Failed to RCPartitionConfigs: %d", behind);
        return -1;
    }
    uint64_t start;
    if (iPart == 5 && kind == PARTITION_TABLE_MSDOS) {
        start = prevStart + kLogicalGap;  // inside the extended partition
    } else if (iPart == 5) {
        // For version 7 without built-in storage, partition 2 starts at 4980736 with 4194304
        // sectors; adding the data gap of 262144 and 16096 gives 9453280.
        start = prevStart + uint64_t(prevSize) + dataGap + kLogicalGap;
    } else {
        // The data gap is left out here, as partition 5 already lies behind it.
        start = prevStart + uint64_t(prevSize) + kLogicalGap;
    }

    uint64_t haSize = 0;
    std::string size = "-1";
    // A nonzero size from the HA library wins over ullSize. When neither gives one, -1 asks for
    // the space that is left.
    if (VEXOHAIsRunning() && (haSize = VEXOHADlPartitionSizeGet(szDisk, 2)) != 0) {
        size = std::to_string(haSize);
    } else if (ullSize != 0) {
        size = std::to_string(ullSize);
    }
    std::string cmd;
    if (!vlibc::FormatFit(cmd, vexopart::kCmdBuf,
                          "/sbin/sfdisk -N%d -uS -q -f -o%" PRIu64 " -z%s -t%x -F %s >>/var/log/partition 2>&1", iPart,
                          start, size.c_str(), type, szDisk)) {
        VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", "/sbin/sfdisk", -1);
        return -1;
    }
    VLIBC_LOG(LOG_DEBUG, "%s", cmd.c_str());
    char t[16];
    snprintf(t, sizeof t, "-t%x", type);
    const std::vector<std::string> words = {vexopart::kSfdisk, "-N" + std::to_string(iPart), "-uS", "-q", "-f",
                                            "-o" + std::to_string(start), "-z" + size, t, "-F", szDisk};
    int status = 0;
    // The same command gets a second try if the first fails. Output is appended to the log file,
    // so that of both runs is kept, and status holds the last result.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // path-ok: a disk's device node and numbers
        status = vlibc::ProcExitStatus(vlibc::ProcSpawnWords(words, vlibc::RedirectBoth("/var/log/partition", true)));
        if (status == 0) {
            return 0;
        }
    }
    VLIBC_LOG(LOG_ERR, "Failed to [%s], err=%d", cmd.c_str(), status);
    return -1;
} VLIBC_CATCH_ALL(-1)
