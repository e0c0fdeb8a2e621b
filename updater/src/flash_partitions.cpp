// The flash partitions: their table as the flash driver has it, a new layout,
// the names that are never moved, the lookups by name, and the loans of erase
// blocks that make room for an image that no longer fits its partition.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "flash_internal.h"
#include "platform/mtdflash.h"
#include "updt_internal.h"

// Joins two views of the flash: the image table in gUpdt gives the partition names by row, and the
// driver gives the sizes by the same position. UPDTMSysGetPartitionInfo merges them into records
// that GetIdxByName can search, while SzUPDTGetDeviceByName goes from the image table straight to
// a device path. ErrUPDTAdjustPartitionSize changes rows in memory only; a new layout reaches the
// driver through UPDTMSysFormat. The erase block size must be set before rows are adjusted: at 0,
// loans change block counts but no address or byte size.
uint32_t gEraseBlockSize = 0;
uint32_t gFlashSize = 0;
// Copy and comparison both add to this counter and neither resets it, so the total has to cover
// both passes: a 4 MiB image written and then verified counts 8 MiB.
int64_t gFlashCopyDone = 0;
int64_t gFlashCopyTotal = 0;

static_assert(sizeof(UPDT_FLASH_PART) == 256, "one partition record every 256 bytes");

namespace {

constexpr const char *kReserved[] = {"vexocfg", "vendor", "RedBoot Config", "FIS Directory"};

// The partition-name-to-device table: row i of the image table names /dev/mtd<i>.
constexpr const char *kDevices[VEXO_MTD_PARTITIONS] = {
    VEXO_MTD_DEVICE_PREFIX "0", VEXO_MTD_DEVICE_PREFIX "1", VEXO_MTD_DEVICE_PREFIX "2",
    VEXO_MTD_DEVICE_PREFIX "3", VEXO_MTD_DEVICE_PREFIX "4", VEXO_MTD_DEVICE_PREFIX "5",
    VEXO_MTD_DEVICE_PREFIX "6", VEXO_MTD_DEVICE_PREFIX "7",
};

// A row that may give erase blocks to another.
bool MayLend(const UPDT_IMAGE_INFO &row) {
    // The partition name is compared without regard to case, the file name exactly. A row without
    // a file name can still lend.
    return !IsReservedPartition(row.szPartName) && !(row.szFileName && strcmp(row.szFileName, updt::kMsysImage) == 0);
}

// path-ok: the flash table device
vlibc::UniqueFd OpenTableDevice() { return vlibc::UniqueFd(open(VEXO_MTD_TABLE_DEVICE, O_RDWR | O_CLOEXEC)); }

}  // namespace

namespace updt {

int FlashRowCount() {
    // Clamped so that loops over gUpdt.images stay inside the array whatever cImages holds: -1
    // gives 0, 12 gives 8.
    return gUpdt.cImages < 0 ? 0 : gUpdt.cImages > UPDT_IMAGE_ROWS ? UPDT_IMAGE_ROWS : gUpdt.cImages;
}

std::string InUpdateDir(const std::string &rel) { return std::string(gUpdt.szUpdateDir) + "/" + rel; }

std::string SavedPartition(const char *szName) {
    return InUpdateDir(std::string(UPDT_FLASH_BACKUP_DIR) + "/mtd_" + szName);
}

}  // namespace updt

// Returns the number of records filled, not 0, on success. The image table must be loaded first,
// since the names come from it; records beyond its rows get an empty name.
int UPDTMSysGetPartitionInfo(UPDT_FLASH_PART *pParts) {
    if (pParts == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    vlibc::UniqueFd fd = OpenTableDevice();
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    VEXO_MTD_PART_TABLE table = {};
    if (ioctl(fd.get(), VEXO_MTD_IOC_PART_INFO, &table) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition information, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    const int rows = updt::FlashRowCount();
    uint32_t offset = 0;
    for (int i = 0; i < UPDT_FLASH_PARTS; ++i) {
        UPDT_FLASH_PART &p = pParts[i];
        memset(&p, 0, sizeof p);
        const char *name = i < rows ? gUpdt.images[i].szPartName : nullptr;
        snprintf(p.name, sizeof p.name, "%s", name ? name : "");
        // The offset is the sum of the sizes before it: after sizes 0x80000 and 0x200000 the third
        // partition starts at 0x280000.
        p.offset = offset;
        p.size = table.part[i].size;
        p.used = table.part[i].used;
        offset += p.size;
    }
    return UPDT_FLASH_PARTS;
}

int UPDTMSysFormat(const int *pBlocks, int count) {
    if (pBlocks == nullptr || count != UPDT_FLASH_PARTS) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    vlibc::UniqueFd fd = OpenTableDevice();
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    uint32_t units = VEXO_MTD_FIXED_UNITS;
    // Formatting comes before partitioning, so a -1 from the second call does not mean the device
    // was left as it was.
    if (ioctl(fd.get(), VEXO_MTD_IOC_FORMAT, &units) != 0) {
        syslog(LOG_ERR, "%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    VEXO_MTD_PART_BLOCKS layout = {};
    for (int i = 0; i < count; ++i) {
        layout.blocks[i] = uint32_t(pBlocks[i]);
    }
    if (ioctl(fd.get(), VEXO_MTD_IOC_PARTITION, &layout) != 0) {
        syslog(LOG_ERR, "%s(%d): failed to partition, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}

int IsReservedPartition(const char *szName) {
    if (szName == nullptr) {
        return 0;
    }
    for (const char *r : kReserved) {
        if (strcasecmp(szName, r) == 0) {
            return 1;
        }
    }
    return 0;
}

// A negative balance is the number of blocks a row lacks, a positive one what it can spare;
// blockCount collects the net change. The changes are added to the rows and blockCount is not
// cleared, so a second call on the same rows would move and resize them again.
int ErrUPDTAdjustPartitionSize(UPDT_IMAGE_INFO *pImages, int count) {
    if (pImages == nullptr || count < 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    for (int needy = 0; needy < count; ++needy) {
        UPDT_IMAGE_INFO &row = pImages[needy];
        while (row.balance < 0) {
            // The row that can spare the most; the first of equals.  Only rows that may
            // lend are candidates at all, the first row of the table included.
            int donor = -1;
            for (int i = 0; i < count; ++i) {
                if (i != needy && MayLend(pImages[i]) && (donor < 0 || pImages[i].balance > pImages[donor].balance)) {
                    donor = i;
                }
            }
            // A donor at 0 is refused, so lending never makes a new needy row. Loans already made
            // stay in the rows when this fails.
            if (donor < 0 || pImages[donor].balance <= 0) {
                syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
                return -1;
            }
            pImages[donor].balance -= 1;
            pImages[donor].blockCount -= 1;
            row.balance += 1;
            row.blockCount += 1;
        }
    }
    // Every partition after one that grew or shrank moves by as many blocks.
    int64_t shift = 0;
    for (int i = 0; i < count && pImages[i].szPartName && pImages[i].szPartName[0]; ++i) {
        UPDT_IMAGE_INFO &row = pImages[i];
        if (IsReservedPartition(row.szPartName) || (shift == 0 && row.blockCount == 0)) {
            continue;
        }
        // Signed 64-bit arithmetic, because shift can be negative. If row 1 lends two 64 KiB
        // blocks to row 3, row 1 shrinks by 128 KiB, row 2 moves down by 128 KiB, and row 3 starts
        // 128 KiB lower but keeps its end, which brings shift back to 0.
        row.startAddr = uint32_t(int64_t(row.startAddr) + shift * gEraseBlockSize);
        row.partSize = uint32_t(int64_t(row.partSize) + int64_t(gEraseBlockSize) * row.blockCount);
        row.needUpdate = 1;
        shift += row.blockCount;
    }
    return 0;
}

int GetIdxByName(const char *szName, const UPDT_FLASH_PART *pParts, int count) {
    if (szName == nullptr || pParts == nullptr || count <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // The length test refuses a longer name that agrees with a completely filled name field
        // only in its first bytes. The first match wins.
        if (strncasecmp(pParts[i].name, szName, sizeof pParts[i].name) == 0 &&
            strlen(szName) < sizeof pParts[i].name) {
            return i;
        }
    }
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szName);
    return -1;
}

const char *SzUPDTGetDeviceByName(const char *szName) {
    if (szName == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return nullptr;
    }
    const int rows = updt::FlashRowCount();
    // The search ends at the first row without a name, so named rows must be contiguous. The
    // returned path is a static string that the caller must not free.
    for (int i = 0; i < rows && gUpdt.images[i].szPartName; ++i) {
        if (strcasecmp(gUpdt.images[i].szPartName, szName) == 0) {
            return kDevices[i];
        }
    }
    syslog(LOG_ERR, "%s(%d): unknown partition name [%s]", __func__, __LINE__, szName);
    return nullptr;
}
