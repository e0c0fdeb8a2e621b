// Shared by the units of the mounted-volume layer.
#ifndef VEXO_VOLUME_INTERNAL_H
#define VEXO_VOLUME_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <functional>
#include <string>
#include <string_view>

#include "vexo/usb.h"
#include "vexo/volume.h"

// Copies an absolute path into szBuf and keeps its first n components: the path is cut at its
// (n+1)-th '/', the leading one counting as the first.  A path of exactly n components stays
// whole.  0, or -1 with 0x0D00 (NULL or relative path, n < 1, no room for the path and its NUL,
// fewer than n components).
int VolumePathKeepComponents(const char *szPath, char *szBuf, size_t cbBuf, int n);

// Whether the removable disk szDev may be written now, by its status in /tmp/usbdiskapplying:
// not while it fails, is checked, formatted or initialised, nor when the file cannot be read.
bool UsbDiskIsReady(const char *szDev);

// Prepends one record per mounted entry of the disk's parts to *ppList; with firstOnly only the
// first.  A failing lookup is logged and ends the walk.
void VolInfoListAddParts(int firstOnly, VEXOVOLINFOLIST **ppList, const VOLUME_PARTS_INFO *pParts,
                         const char *szDev);

namespace vexovol {

inline constexpr uint64_t kMiB = 1024 * 1024;
inline constexpr char kUsbGuidTable[] = "/tmp/usbguidtab";
inline constexpr char kSataGuidTable[] = "/tmp/esataguidtab";

// Copies text into a fixed field, cut to the field.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
    snprintf(field, N, "%.*s", static_cast<int>(text.size()), text.data());
}

// One line of the kernel's mount table: exactly six fields split at blanks and tabs.
struct MountLine {
    std::string_view source, target, type, options;
};

// Calls fn for each line of /proc/mounts that has six fields and is not a union mount ("aufs"),
// in table order, until fn returns false.  false with errno when the table cannot be opened.
bool ForEachMountLine(const std::function<bool(const MountLine &)> &fn);

// Whether a mount source is the disk /dev/<dev> or one of its partitions: /dev/<dev> followed by
// nothing (*pPartition -1) or by a partition number alone (/dev/sdq1; not /dev/sdqa1).
bool SourceOfDisk(std::string_view source, std::string_view dev, int *pPartition);

// Whether /dev/<dev> is prepared as a USB backup disk; *pFsType (when given) gets the kind of its
// file system that the test tells.
inline bool IsBackupDisk(const char *dev, int *pFsType = nullptr) {
    const std::string devPath = std::string("/dev/") + dev;
    char sector[512];
    int fsType = -1;
    const bool backup = VEXOUSBBkpIsDevBkpDisk(devPath.c_str(), sector, &fsType) == 0;
    if (pFsType) {
        *pFsType = fsType;
    }
    return backup;
}

// The mount type as shown: "fuseblk" is NTFS through FUSE.
inline std::string_view ShownFSType(std::string_view type) { return type == "fuseblk" ? "ntfs" : type; }

// The total and used MiB of the file system at path: the total less the available MiB, each
// rounded up.  false (both 0) when statfs fails.
inline bool StatfsMiB(const std::string &path, uint64_t *pTotal, uint64_t *pUsed) {
    *pTotal = *pUsed = 0;
    struct statfs st;
    if (statfs(path.c_str(), &st) != 0) {  // path-ok: a volume's mount point
        return false;
    }
    auto ceilMiB = [](uint64_t bytes) { return bytes / kMiB + (bytes % kMiB != 0); };
    const uint64_t bsize = static_cast<uint64_t>(st.f_bsize);
    *pTotal = ceilMiB(bsize * static_cast<uint64_t>(st.f_blocks));
    *pUsed = *pTotal - ceilMiB(bsize * static_cast<uint64_t>(st.f_bavail));
    return true;
}

// The words that name the shares of one kind of removable disk.
struct ShareWords {
    const char *guidTable;     // the disk's GUID by device name
    const char *shareWord;     // usbshare
    const char *backupWord;    // usbbackup
    const char *volumePrefix;  // /volumeUSB
};
inline constexpr ShareWords kUsbWords = {kUsbGuidTable, "usbshare", "usbbackup", "/volumeUSB"};
inline constexpr ShareWords kSataWords = {kSataGuidTable, "satashare", "satabackup", "/volumeSATA"};

// The share that the share-right map keeps for a file system mounted at mountPath on disk dev:
// its key is the disk's GUID and the text after the mount path's last '-' ("<guid>|<text>").
// true with the share's name and path cut to their fields when the map has it.
bool ShareFromMap(const char *guidTable, const char *dev, std::string_view mountPath, char (&name)[128],
                  char (&path)[128]);

// The character of text at pos, or NUL: a fixed place beyond a short text adds nothing to a name
// written "%s%c".
inline char CharAt(std::string_view text, size_t pos) { return pos < text.size() ? text[pos] : '\0'; }

// The number that follows prefix at the start of text (atoi), 0 when text does not begin with it.
inline int NumberAfter(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) {
        return 0;
    }
    return atoi(std::string(text.substr(prefix.size())).c_str());
}

}  // namespace vexovol

#endif
