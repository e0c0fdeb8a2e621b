// The image table of a flash unit: for every row, the partition it goes to
// and whether and how the patch's image fits there.
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "flash_internal.h"
#include "platform/mtdflash.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "updt_internal.h"
#include "vexo/boot.h"

namespace {

constexpr char kCksum[] = "/usr/bin/cksum";
constexpr char kImageBuffer[] = "/tmp/imgbuff.tmp";
constexpr char kBootLoader[] = "RedBoot";
constexpr char kDirectory[] = "FIS Directory";

// The row of an image that the patch brings, fitted into its partition.
void FillFromImage(UPDT_IMAGE_INFO &row, const UPDT_FLASH_PART &part, uint64_t cbImage) {
    row.startAddr = part.offset;
    row.partSize = part.size;
    row.dataLength = uint32_t(cbImage);
    row.blockCount = 0;
    row.balance = (gEraseBlockSize ? int32_t(part.size / gEraseBlockSize) : 0) - updt::BlocksFor(cbImage);
    row.needUpdate = 1;
}

// Pads the file open at fd with 0xFF bytes (erased flash) up to cbWanted.
bool PadErased(int fd, uint64_t cbWanted) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    char ff[16384];
    memset(ff, 0xFF, sizeof ff);
    for (uint64_t have = uint64_t(st.st_size); have < cbWanted;) {
        size_t n = size_t(std::min<uint64_t>(sizeof ff, cbWanted - have));
        ssize_t w = write(fd, ff, n);
        if (w <= 0) {
            return false;
        }
        have += uint64_t(w);
    }
    return true;
}

// Whether the boot loader's image, padded to the partition's length, has the
// CRC of what the partition holds.  Unknown CRCs count as the same: the loader
// is rewritten only when it is known to differ.
bool BootLoaderUnchanged(const std::string &image) {
    char crcFlash[16], sizeFlash[16];
    if (FileCksumGet(VEXO_MTD_TABLE_DEVICE, crcFlash, sizeFlash) != 0) {
        return true;
    }
    // The working copy is made fresh, so nothing planted at its name is written through.
    vlibc::UniqueFd fresh = vlibc::OpenFixedName(kImageBuffer, O_WRONLY, vlibc::FixedName::kFresh);
    int exitStatus = -1;
    std::string cmd;
    if (fresh && updt::CmdText(cmd, updt::kFlashCmdSize, "/bin/cp %s %s", image.c_str(), kImageBuffer)) {
        fresh.reset();
        // path-ok: the patch's image into the image buffer
        const char *argv[] = {"/bin/cp", image.c_str(), kImageBuffer, nullptr};
        exitStatus = updt::ExitStatusOf(updt::Spawn(argv));
    }
    if (exitStatus != 0) {
        UPDT_ERR_LOG("fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", image.c_str(), exitStatus);
        // path-ok: a fixed name in /tmp itself: the entry there is removed, never what a link names
        unlink(kImageBuffer);
        return false;
    }
    bool same = true;
    vlibc::UniqueFd copy = vlibc::OpenFixedName(kImageBuffer, O_WRONLY | O_APPEND, vlibc::FixedName::kExisting);
    char crcImage[16], sizeImage[16];
    if (copy && PadErased(copy.get(), strtoull(sizeFlash, nullptr, 10)) &&
        FileCksumGet(kImageBuffer, crcImage, sizeImage) == 0) {
        same = strcmp(crcFlash, crcImage) == 0;
    }
    copy.reset();
    unlink(kImageBuffer);  // path-ok: a fixed name in /tmp itself: the entry there is removed, never what a link names
    return same;
}

// Steps shared by both geometries: every row's partition and image, the log
// of the table, and the test that the images fit the flash.
int FillRows(const char *who, const UPDT_FLASH_PART *pParts, int count, bool fFixed) {
    const int rows = updt::FlashRowCount();
    for (int i = 0; i < rows; ++i) {
        UPDT_IMAGE_INFO &row = gUpdt.images[i];
        const int idx = GetIdxByName(row.szPartName, pParts, count);
        if (idx < 0) {
            syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", who, __LINE__, i,
                   row.szPartName ? row.szPartName : "");
            return -1;
        }
        const UPDT_FLASH_PART &part = pParts[idx];
        const std::string image = updt::InUpdateDir(row.szFileName ? row.szFileName : "");
        struct stat st;
        // path-ok: an image of the unpacked patch in the updater's own folder
        if (row.szFileName == nullptr || stat(image.c_str(), &st) != 0) {
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", who, __LINE__,
                   row.szFileName ? row.szFileName : "");
            ImageInfoFromPartition(&row, &part);
        } else if (!fFixed && strcmp(row.szFileName, updt::kMsysImage) == 0 && BootLoaderUnchanged(image)) {
            UPDT_LOG(LOG_INFO, "Skipping %s due to the checksum matches", row.szFileName);
            ImageInfoFromPartition(&row, &part);
        } else {
            FillFromImage(row, part, uint64_t(st.st_size));
        }
    }
    int64_t total = 0;
    for (int i = 0; i < rows; ++i) {
        const UPDT_IMAGE_INFO &row = gUpdt.images[i];
        const char *part = row.szPartName ? row.szPartName : "";
        const char *file = row.szFileName ? row.szFileName : "";
        if (fFixed) {
            UPDT_LOG(LOG_INFO,
                     "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] fneedupdate[%d]",
                     part, file, row.startAddr, int(row.partSize), (unsigned long)row.dataLength, row.blockCount,
                     row.balance, row.needUpdate);
        } else {
            UPDT_LOG(LOG_INFO,
                     "PATCHINFO: part[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] fneedupdate[%d]",
                     part, file, row.startAddr, int(row.partSize), (unsigned long)row.dataLength, row.blockCount,
                     row.balance, row.needUpdate);
        }
        if (row.needUpdate || fFixed) {
            total += updt::BlocksFor(row.dataLength);
        }
    }
    if (total > int64_t(gFlashSize / gEraseBlockSize)) {
        if (fFixed) {
            syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d blocks)", who,
                   __LINE__, int(total));
        } else {
            syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %d)", who, __LINE__,
                   int(total));
        }
        return -1;
    }
    return 0;
}

}  // namespace

int FileCksumGet(const char *szPath, char *szCrc, char *szSize) try {
    if (szPath == nullptr || szCrc == nullptr || szSize == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    szCrc[0] = szSize[0] = '\0';
    vlibc::ProcArgv argv(kCksum);
    argv.Push(szPath);
    vlibc::ProcReader reader;
    if (!reader.Open(kCksum, argv.get())) {
        UPDT_ERR_LOG("Fail to get checksum of %s\n", szPath);
        return -1;
    }
    const int words = fscanf(reader.get(), "%15s %15s", szCrc, szSize);
    reader.Close();
    if (words != 2) {
        szCrc[0] = szSize[0] = '\0';
        return -1;
    }
    return 0;
}
UPDT_CATCH_ALL(-1)

int ImageInfoFromPartition(UPDT_IMAGE_INFO *pImage, const UPDT_FLASH_PART *pPart) {
    if (pImage == nullptr || pPart == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    pImage->startAddr = pPart->offset;
    pImage->partSize = pPart->size;
    pImage->dataLength = pPart->used;
    pImage->balance = (gEraseBlockSize ? int32_t(pPart->size / gEraseBlockSize) : 0) - updt::BlocksFor(pPart->used);
    pImage->blockCount = 0;
    pImage->needUpdate = 0;
    return 0;
}

int UPDTInitPatchInfo(const UPDT_FLASH_PART *pParts, int count) try {
    if (pParts == nullptr || count <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    struct mtd_info_user info = {};
    const char *dev = SzUPDTGetDeviceByName(kDirectory);
    if (dev == nullptr || VEXOMTDGetDeviceInfo(dev, &info, sizeof info) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get device info", __func__, __LINE__);
        return -1;
    }
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
        return -1;
    }
    const int loader = GetIdxByName(kBootLoader, pParts, count);
    const int directory = GetIdxByName(kDirectory, pParts, count);
    if (loader < 0 || directory < 0) {
        return -1;
    }
    const UPDT_FLASH_PART &first = pParts[loader];
    const UPDT_FLASH_PART &last = pParts[directory];
    if (first.offset >= last.offset || last.size == 0) {
        syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", __func__, __LINE__,
               (unsigned long)last.offset, (unsigned long)first.offset, (unsigned long)last.size);
        syslog(LOG_ERR, "%s(%d): flashsize == 0", __func__, __LINE__);
        return -1;
    }
    gFlashSize = uint32_t(uint64_t(last.offset) + last.size - first.offset);
    UPDT_LOG(LOG_INFO, "flashsize = 0x%08X, eraseblock = 0x%08X", gFlashSize, gEraseBlockSize);
    return FillRows(__func__, pParts, count, false);
}
UPDT_CATCH_ALL(-1)

int UPDTMSysInitPatchInfo(const UPDT_FLASH_PART *pParts, int count) try {
    if (pParts == nullptr || count <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    gEraseBlockSize = VEXO_MTD_FIXED_ERASE_BLOCK;
    gFlashSize = VEXO_MTD_FIXED_UNITS * VEXO_MTD_FIXED_ERASE_BLOCK;
    UPDT_LOG(LOG_INFO, "Available flash units = %d blocks, eraseblock = %d bytes", int(VEXO_MTD_FIXED_UNITS),
             int(VEXO_MTD_FIXED_ERASE_BLOCK));
    return FillRows(__func__, pParts, count, true);
}
UPDT_CATCH_ALL(-1)
