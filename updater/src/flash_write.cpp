// Writing a flash unit's partitions: the old ones saved into the update
// directory, the patch's images written in their place (after a new layout
// when an image no longer fits), and the saved ones written back.
//
// dd, rm and mkdir carry the update directory and the partition names, so they
// run through argument vectors; the logs show the line the shell would have run.
#include <sys/stat.h>
#include <syslog.h>

#include <string>

#include "flash_internal.h"
#include "platform/mtdflash.h"
#include "updt_internal.h"

namespace {

constexpr char kBlockSize[] = "bs=16384";

std::string Device(int i) { return VEXO_MTD_DEVICE_PREFIX + std::to_string(i); }

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;  // path-ok: an image of the unpacked patch or root's own flash device
}

// dd from one file to another in 16384-byte blocks; shown is the line the
// shell would have run.
int RunDd(const std::string &from, const std::string &to, const std::string &shown) {
    const std::string in = "if=" + from;
    const std::string out = "of=" + to;
    const char *argv[] = {"/bin/dd", in.c_str(), out.c_str(), kBlockSize, nullptr};
    return updt::Execv(argv, shown.c_str());
}

// A line that does not fit the command buffer is never run.
bool Fits(bool fits, const char *who) {
    if (!fits) {
        syslog(LOG_ERR, "%s(%d): command too long", who, __LINE__);
    }
    return fits;
}

// The layout of sizes in erase blocks, rounded up.
template <class SizeOf>
int LayOut(int count, SizeOf sizeOf, const char *who) {
    int blocks[UPDT_FLASH_PARTS] = {};
    for (int i = 0; i < count && i < UPDT_FLASH_PARTS; ++i) {
        blocks[i] = updt::BlocksFor(sizeOf(i));
    }
    if (UPDTMSysFormat(blocks, UPDT_FLASH_PARTS) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to resize", who, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

int UPDTBackupOldPartition(const UPDT_FLASH_PART *pParts, int count) try {
    if (pParts == nullptr || count < 0 || count > UPDT_FLASH_PARTS) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    const char *dir = gUpdt.szUpdateDir;
    const std::string backup = updt::InUpdateDir(UPDT_FLASH_BACKUP_DIR);
    std::string cmd;
    if (!Fits(updt::CmdText(cmd, updt::kFlashCmdSize, "/bin/rm -rf %s/%s; /bin/mkdir -p %s/%s", dir,
                             UPDT_FLASH_BACKUP_DIR, dir, UPDT_FLASH_BACKUP_DIR),
               __func__)) {
        return -1;
    }
    UPDT_ERR_LOG("szCmd=[%s]", cmd.c_str());
    // As the shell line: the folder is cleared, and it is the mkdir that tells.
    // path-ok: the update folder (the volume's upd@te, or the caller's), root's
    const char *rm[] = {"/bin/rm", "-rf", backup.c_str(), nullptr};
    updt::Spawn(rm);
    // path-ok: the update folder (the volume's upd@te, or the caller's), root's
    const char *mkdir[] = {"/bin/mkdir", "-p", backup.c_str(), nullptr};
    if (updt::Execv(mkdir, cmd.c_str()) != 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const char *dev = SzUPDTGetDeviceByName(pParts[i].name);
        if (dev == nullptr) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        if (!Fits(updt::CmdText(cmd, updt::kFlashCmdSize, "/bin/dd if=\"%s\" of=\"%s/%s/mtd_%s\" bs=16384", dev,
                                 dir, UPDT_FLASH_BACKUP_DIR, pParts[i].name),
                   __func__)) {
            return -1;
        }
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
        if (RunDd(dev, updt::SavedPartition(pParts[i].name), cmd) != 0) {
            return -1;
        }
        ProgressSet('P', 30 + 5 * i);
    }
    return 0;
}
UPDT_CATCH_ALL(-1)

int UPDTMSysDoPatch(const UPDT_FLASH_PART *pParts, int count, int *pfRepartitioned) try {
    if (pParts == nullptr || count < 0 || pfRepartitioned == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    *pfRepartitioned = 0;
    const int rows = updt::FlashRowCount();
    UPDT_IMAGE_INFO *images = gUpdt.images;
    bool fNeedRoom = false;
    for (int i = 0; i < rows; ++i) {
        fNeedRoom = fNeedRoom || images[i].balance < 0;
    }
    if (fNeedRoom) {
        syslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", __func__, __LINE__);
        // A group update saved nothing: every partition is written from the patch.
        for (int i = 0; gUpdt.fGroup && i < rows; ++i) {
            const std::string image = updt::InUpdateDir(images[i].szFileName ? images[i].szFileName : "");
            if (!Exists(image)) {
                syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist", __func__, __LINE__, image.c_str());
                return -1;
            }
        }
        if (ErrUPDTAdjustPartitionSize(images, rows) != 0) {
            syslog(LOG_ERR, "%s(%d): fail to resize", __func__, __LINE__);
            return -1;
        }
        if (LayOut(rows, [&](int i) { return uint64_t(images[i].partSize); }, __func__) != 0) {
            return -1;
        }
        *pfRepartitioned = 1;
    }
    for (int i = 0; i < rows; ++i) {
        const UPDT_IMAGE_INFO &row = images[i];
        const char *name = row.szPartName ? row.szPartName : "";
        if (!*pfRepartitioned && !row.needUpdate) {
            syslog(LOG_INFO, "%s: skip updating [%s]", __func__, name);
            continue;
        }
        std::string source = updt::InUpdateDir(row.szFileName ? row.szFileName : "");
        if (row.szFileName == nullptr || !Exists(source)) {
            source = updt::SavedPartition(name);
        }
        std::string cmd;
        if (!Fits(updt::CmdText(cmd, updt::kFlashCmdSize, "/bin/dd if=\"%s\" of=\"/dev/mtd%d\" bs=16384",
                                 source.c_str(), i),
                   __func__)) {
            return -1;
        }
        UPDT_ERR_LOG("szCmd=[%s]", cmd.c_str());
        if (RunDd(source, Device(i), cmd) != 0) {
            return -1;
        }
        ProgressSet('P', 65 + 5 * i);
        syslog(LOG_INFO, "%s: Finish updating [%s]", __func__, name);
    }
    return 0;
}
UPDT_CATCH_ALL(-1)

int UPDTMSysRollBack(const UPDT_FLASH_PART *pParts, int count, int fRepartitioned) try {
    if (pParts == nullptr || count < 0 || count > UPDT_FLASH_PARTS) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    if (fRepartitioned && LayOut(count, [&](int i) { return uint64_t(pParts[i].size); }, __func__) != 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        std::string cmd;
        if (!Fits(updt::CmdText(cmd, updt::kFlashCmdSize, "/bin/dd if=\"%s/%s/mtd_%s\" of=\"/dev/mtd%d\" bs=16384",
                                 gUpdt.szUpdateDir, UPDT_FLASH_BACKUP_DIR, pParts[i].name, i),
                   __func__)) {
            return -1;
        }
        syslog(LOG_ERR, "%s(%d): command=[%s]", __func__, __LINE__, cmd.c_str());
        if (RunDd(updt::SavedPartition(pParts[i].name), Device(i), cmd) != 0) {
            return -1;
        }
        ProgressSet('P', 65 + 5 * i);
        syslog(LOG_INFO, "%s: Finish updating [%s]", __func__, pParts[i].name);
    }
    return 0;
}
UPDT_CATCH_ALL(-1)
