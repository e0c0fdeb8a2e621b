// The mounted file systems of one removable disk, with their shares and names.
#include <stdint.h>
#include <string.h>
#include <syslog.h>

#include <optional>
#include <string>
#include <string_view>

#include "../fs/fs_internal.h"
#include "vexo/disk.h"
#include "vexo/disk_port.h"
#include "vexo/fs.h"
#include "vexo/usb.h"
#include "vexo/volume.h"
#include "volume_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("volume_parts_info_get_by_dev");

namespace {

using vexovol::SetField;

constexpr char kUsbDisk[] = "USB Disk ";
constexpr char kCard[] = "SD Card ";
constexpr char kCardShare[] = "sdshare";
constexpr char kSataDisk[] = "External SATA Disk";
// A card reader is always shown as the first card.
constexpr int kCardNumber = 1;

// One disk being described.
struct Disk {
    const char *dev;
    bool usb;
    bool cardReader;
    const vexovol::ShareWords &words;
    VOLUME_PARTS_INFO *parts;
    // The backup-disk test, made once when a rule needs it.
    std::optional<bool> backup;
    int backupFSType = -1;

    bool IsBackup() {
        if (!backup) {
            backup = vexovol::IsBackupDisk(dev, &backupFSType);
        }
        return *backup;
    }
    // "USB Disk ", "SD Card " or "External SATA Disk", and the number it is shown with.
    const char *Word() const { return !usb ? kSataDisk : cardReader ? kCard : kUsbDisk; }
    int Number() const { return cardReader ? kCardNumber : parts->diskNumber; }
};

// The name the hot-plug handling gave the disk.
void NameDisk(Disk &d) {
    VOLUME_PARTS_INFO *p = d.parts;
    if (VEXODiskDevGetPostfixNumber(d.dev, &p->diskNumber, d.usb ? DISK_PORT_USB : DISK_PORT_ESATA) != 0) {
        p->diskNumber = -1;
        VLIBC_LOG(LOG_ERR, "Dev:%s cannot find PostfixNumber.", d.dev);
        SetField(p->szDisplayName, d.Word());
        p->state = EXT_VOLUME_STATE_ERROR;
        return;
    }
    snprintf(p->szDisplayName, sizeof p->szDisplayName, "%s%d", d.Word(), d.Number());
}

// The share of a file system that the share-right map does not name, by the naming rules.
void NamePartShare(Disk &d, std::string_view mountPath, VOLUME_PARTS_ENTRY *e) {
    const std::string_view shareWord = d.words.shareWord, backupWord = d.words.backupWord;
    // A bare word names the disk's volume by its number.
    auto wordOn = [&](size_t at, std::string_view word) {
        std::string name(mountPath.substr(at));
        if (d.usb && name.size() == word.size()) {
            name += std::to_string(d.parts->diskNumber);
        }
        return name;
    };
    if (const size_t at = mountPath.find(shareWord); at != std::string_view::npos) {
        if (d.cardReader && e->partition > 0) {
            snprintf(e->szShareName, sizeof e->szShareName, "%s%d-%d", kCardShare, kCardNumber, e->partition);
        } else if (d.cardReader) {
            snprintf(e->szShareName, sizeof e->szShareName, "%s%d", kCardShare, kCardNumber);
        } else {
            SetField(e->szShareName, wordOn(at, shareWord));
        }
        return;
    }
    if (const size_t at = mountPath.find(backupWord); at != std::string_view::npos) {
        SetField(e->szShareName, wordOn(at, backupWord));
        return;
    }
    const std::string path(mountPath);
    if (d.IsBackup()) {
        SetField(e->szShareName, backupWord);
        snprintf(e->szSharePath, sizeof e->szSharePath, "%s/%s", path.c_str(), d.words.backupWord);
        d.parts->backup = 1;
        return;
    }
    // The character after the volume prefix: /volumeUSB3/x gives usbshare3.
    snprintf(e->szShareName, sizeof e->szShareName, "%s%c", d.words.shareWord,
             vexovol::CharAt(mountPath, strlen(d.words.volumePrefix)));
    snprintf(e->szSharePath, sizeof e->szSharePath, "%s/%s", path.c_str(), d.words.shareWord);
}

// The next entry from a mount line of the disk.
void AddEntry(Disk &d, const vexovol::MountLine &l, int partition) {
    VOLUME_PARTS_INFO *p = d.parts;
    VOLUME_PARTS_ENTRY *e = &p->entries[p->count];
    e->partition = partition;
    SetField(e->szMountPath, l.target);
    SetField(e->szFSType, vexovol::ShownFSType(l.type));
    // The record shows the mount point cut to its field; names and sizes use it whole.
    if (!vexovol::ShareFromMap(d.words.guidTable, d.dev, l.target, e->szShareName, e->szSharePath)) {
        NamePartShare(d, l.target, e);
    }
    p->rgszShareName[p->count] = e->szShareName;
    if (partition == -1) {
        snprintf(e->szDisplayName, sizeof e->szDisplayName, "%s%d", d.Word(), d.Number());
    } else {
        snprintf(e->szDisplayName, sizeof e->szDisplayName, "%s%d Partition %d", d.Word(), d.Number(), partition);
    }
    if (!vexovol::StatfsMiB(std::string(l.target), &e->ullTotalMiB, &e->ullUsedMiB)) {
        e->state = EXT_VOLUME_STATE_ERROR;
    }
    if (l.options.find("corrupt") != std::string_view::npos) {
        e->state = EXT_VOLUME_STATE_CORRUPT;
    }
    e->mounted = 1;
    ++p->count;
}

}  // namespace

extern "C" int VEXOVolumePartsInfoGetByDev(const char *szDev, VOLUME_PARTS_INFO *pParts, int isUsb) try {
    if (!szDev || !pParts) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(pParts, 0, sizeof *pParts);
    pParts->diskNumber = -1;
    Disk d{szDev, isUsb != 0, isUsb && VEXOUSBIsCardReader(szDev) == 1,
           isUsb ? vexovol::kUsbWords : vexovol::kSataWords, pParts, std::nullopt};
    uint64_t ullMiB = 0;
    if (d.usb && VEXODiskUSBGetInfo(szDev, &ullMiB) != 0) {
        pParts->state = EXT_VOLUME_STATE_ERROR;
    }
    char sector[512];
    if (VEXOReadOneSectorFromDev(szDev, 0, sector) != 0) {
        pParts->state = EXT_VOLUME_STATE_ERROR;
    }
    NameDisk(d);

    const bool read = vexovol::ForEachMountLine([&](const vexovol::MountLine &l) {
        int partition;
        if (vexovol::SourceOfDisk(l.source, szDev, &partition)) {
            AddEntry(d, l, partition);
        }
        return pParts->count < VOLUME_PARTS_MAX;
    });
    if (!read) {
        const int err = errno;
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "Failed to open %s. (errno = %d)", vexofs::kMountTable, err);
        return -1;
    }

    if (pParts->count == 0) {
        pParts->state = EXT_VOLUME_STATE_NORMAL;
        if (d.IsBackup()) {
            pParts->backup = 1;
            if (d.backupFSType >= FS_TYPE_REISERFS && d.backupFSType <= FS_TYPE_NTFS) {
                SetField(pParts->szFSType, vexofs::FSTypeName(d.backupFSType));
            }
        }
    }

    const std::string devPath = std::string("/dev/") + szDev;
    uint64_t ullSectors = 0;
    if (VEXODiskSizeGet(devPath.c_str(), &ullSectors) == 1) {
        pParts->ullDiskMiB = ullSectors / 2048;
    } else {
        VLIBC_LOG(LOG_ERR, "failed to get disk '%s' size", szDev);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
