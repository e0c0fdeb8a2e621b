// The volume record of one USB disk: its first mounted file system.
#include <stdint.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <string_view>

#include "vexo/disk.h"
#include "vexo/disk_port.h"
#include "vexo/volume.h"
#include "volume_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_usb_dev_get_vol_info");

namespace {

using vexovol::kUsbWords;
using vexovol::SetField;

// The share of a USB file system that the share-right map does not name, by the naming rules.
void NameShare(const char *szDev, const std::string &mountPath, EXT_VOLUME_INFO *pInfo) {
    const std::string_view shareWord = kUsbWords.shareWord, backupWord = kUsbWords.backupWord;
    if (const size_t at = mountPath.find(shareWord); at != std::string::npos) {
        // /volumeUSB1/usbshare is usbshare1: the volume number's last digit stands two before.  A
        // share word that goes on (usbshare1-2) is the share's name already.
        const bool bare = mountPath.size() == at + shareWord.size();
        const char digit = bare && at >= 2 ? vexovol::CharAt(mountPath, at - 2) : '\0';
        snprintf(pInfo->szShareName, sizeof pInfo->szShareName, "%s%c", mountPath.c_str() + at, digit);
        return;
    }
    if (const size_t at = mountPath.find(backupWord); at != std::string::npos) {
        SetField(pInfo->szShareName, mountPath.substr(at));
        return;
    }
    if (vexovol::IsBackupDisk(szDev)) {
        SetField(pInfo->szShareName, backupWord);
        snprintf(pInfo->szSharePath, sizeof pInfo->szSharePath, "%s/%s", mountPath.c_str(), kUsbWords.backupWord);
        return;
    }
    // Otherwise the digit after "/volumeUSB".
    snprintf(pInfo->szShareName, sizeof pInfo->szShareName, "%s%c", kUsbWords.shareWord,
             vexovol::CharAt(mountPath, strlen(kUsbWords.volumePrefix)));
    snprintf(pInfo->szSharePath, sizeof pInfo->szSharePath, "%s/%s", mountPath.c_str(), kUsbWords.shareWord);
}

}  // namespace

extern "C" int VEXODiskUSBDevGetVolInfo(const char *szDev, EXT_VOLUME_INFO *pInfo) try {
    static constexpr char kFunc[] = "VEXODiskUSBDevGetVolInfo";
    if (!szDev || !pInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(pInfo, 0, sizeof *pInfo);
    uint64_t ullMiB = 0;
    char sector[512];
    if (VEXODiskUSBGetInfo(szDev, &ullMiB) != 0 || VEXOReadOneSectorFromDev(szDev, 0, sector) != 0) {
        pInfo->state = EXT_VOLUME_STATE_ERROR;
    }

    // The disk's file system is its first mount.
    bool found = false;
    std::string mountPath, type, options;
    const bool read = vexovol::ForEachMountLine([&](const vexovol::MountLine &l) {
        int partition;
        if (!vexovol::SourceOfDisk(l.source, szDev, &partition)) {
            return true;
        }
        found = true;
        mountPath = l.target;
        type = l.type;
        options = l.options;
        return false;
    });
    if (!read) {
        const int err = errno;
        VLIBC_ERR(VLIBC_E_OPEN);
        syslog(LOG_ERR, "%s(%d): Failed to open %s. (errno = %d)\n", kFunc, __LINE__, "/proc/mounts", err);
        return -1;
    }

    if (!found) {
        int number = -1;
        if (VEXODiskDevGetPostfixNumber(szDev, &number, DISK_PORT_USB) != 0) {
            VLIBC_LOG(LOG_ERR, "Dev:%s cannot find PostfixNumber.\n", szDev);
            SetField(pInfo->szDisplayName, "USB Crashed disk");
            pInfo->state = EXT_VOLUME_STATE_ERROR;
        } else {
            snprintf(pInfo->szDisplayName, sizeof pInfo->szDisplayName, "%s%d", "USB Disk ", number);
        }
        return 0;
    }

    // The record shows the mount point cut to its field; the queries use it whole.
    SetField(pInfo->szMountPath, mountPath);
    SetField(pInfo->szSharePath, mountPath);
    SetField(pInfo->szFSType, vexovol::ShownFSType(type));
    if (!vexovol::ShareFromMap(kUsbWords.guidTable, szDev, mountPath, pInfo->szShareName, pInfo->szSharePath)) {
        NameShare(szDev, mountPath, pInfo);
    }
    snprintf(pInfo->szDisplayName, sizeof pInfo->szDisplayName, "%s%d", "USB Disk ",
             vexovol::NumberAfter(mountPath, kUsbWords.volumePrefix));
    if (options.find("corrupt") != std::string::npos) {
        pInfo->state = EXT_VOLUME_STATE_CORRUPT;
    }
    if (!vexovol::StatfsMiB(mountPath, &pInfo->ullTotalMiB, &pInfo->ullUsedMiB)) {
        pInfo->state = EXT_VOLUME_STATE_ERROR;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
