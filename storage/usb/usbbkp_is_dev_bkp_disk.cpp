// Whether a disk is prepared as a USB backup disk.
#include <stdint.h>
#include <string.h>
#include <syslog.h>

#include "vexo/disk.h"
#include "vexo/fs.h"
#include "vexo/usb.h"
#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

// Recognizes a backup disk by marks read straight from its sectors: the DOS signature, the type
// and start of the first partition, and a marker text in the sector just before that partition.
// The first mark that fails ends the check with -1, as a read error does; 0 means all of them are
// there. The file system kind is settled before the marker is read, so *pFsType may be set
// although the answer is -1.
VLIBC_UNIT("usbbkp_is_dev_bkp_disk");

namespace {

// 446 bytes of boot code come first, then four entries of 16 bytes, which end at 510 where the
// signature stands. The two offsets below count from the entry's start.
constexpr size_t kPart1 = 446;  // the first partition entry of the MBR
constexpr size_t kTypeAt = 4;
constexpr size_t kStartAt = 8;
constexpr unsigned char kNtfs = 0x07;
constexpr unsigned char kFat32 = 0x0B;
constexpr unsigned char kLinux = 0x83;
constexpr uint32_t kBackupStart = 16065;
// One less than kBackupStart: the marker lies outside the partition, so writing the file system
// does not touch it.
constexpr uint64_t kMarkerSector = 16064;
constexpr char kMarker[] = "U6S5B4B3K2P1M0G";

// The FS_TYPE of partition 1: the reiserfs variant, the ext kind, else the factory default
// file system when it is one of those; -1.
int Partition1Kind(const char *szDevPath) {
    // The partition's own content is asked first; the configured default counts only when there is
    // no path for it or neither probe knows it.
    char part[64];
    if (VEXODiskDevicePartitionPathGet(szDevPath, 1, part, sizeof part) == 0) {
        if (VEXOFSHasRs2Magic(part)) {
            return FS_TYPE_REISERFS;
        }
        const int ext = VEXOFSGetExtTypeByDev(part);
        if (ext >= 0) {
            return ext;
        }
    }
    char name[16];
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, "defaultfs", name, sizeof name, 0) <= 0 || !name[0]) {
        // A missing and an empty setting are treated alike.
        strcpy(name, "reiserfs");
    }
    const int kind = VEXOFSGetFSIdByName(name);
    return kind == FS_TYPE_REISERFS || kind == FS_TYPE_EXT3 || kind == FS_TYPE_EXT4 ? kind : -1;
}

}  // namespace

// szBuf must hold a whole sector of 512 bytes, and on success it is left holding the marker
// sector.
extern "C" int VEXOUSBBkpIsDevBkpDisk(const char *szDevPath, char *szBuf, int *pFsType) {
    if (!szDevPath || !szBuf || !pFsType) {
        return -1;
    }
    unsigned char mbr[512];
    if (VEXOReadOneSectorFromDev(szDevPath, 0, mbr) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXOReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDevPath,
                  VLIBCErrGet());
        return -1;
    }
    if (mbr[510] != 0x55 || mbr[511] != 0xAA) {
        VLIBC_LOG(LOG_DEBUG, "No DOS signature.");
        return -1;
    }
    const unsigned char *entry = mbr + kPart1;
    const unsigned char type = entry[kTypeAt];
    if (type != kNtfs && type != kFat32 && type != kLinux) {
        VLIBC_LOG(LOG_DEBUG, "partition type is neither NTFS, FAT nor Linux.");
        return -1;
    }
    // Little-endian, put together by bytes so that host order and alignment do not matter: C1 3E
    // 00 00 is 0x3EC1, 16065. The casts keep a high byte from being shifted into the sign of an
    // int.
    const uint32_t start = static_cast<uint32_t>(entry[kStartAt]) | static_cast<uint32_t>(entry[kStartAt + 1]) << 8 |
                           static_cast<uint32_t>(entry[kStartAt + 2]) << 16 |
                           static_cast<uint32_t>(entry[kStartAt + 3]) << 24;
    if (start != kBackupStart) {
        return -1;
    }
    // Used only for a Linux partition, where it may be -1; for the other two the partition type
    // decides.
    const int kind = Partition1Kind(szDevPath);
    *pFsType = type == kNtfs ? FS_TYPE_NTFS : type == kFat32 ? FS_TYPE_VFAT : kind;
    if (VEXOReadOneSectorFromDev(szDevPath, kMarkerSector, szBuf) != 0) {
        return -1;
    }
    // sizeof takes in the terminator, 16 bytes in all, so a longer text that merely begins with
    // the marker does not match.
    return memcmp(szBuf, kMarker, sizeof kMarker) == 0 ? 0 : -1;
}
