// Shared by the tests of mounted volumes: removable disks at /dev/sdq and /dev/sdqa (loop
// devices, for sizes and sector 0) and the GUID tables that number them, and the records of a
// disk as table rows.
#ifndef STORAGE_TESTS_VOLUME_TEST_UTIL_H
#define STORAGE_TESTS_VOLUME_TEST_UTIL_H

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/volume.h"

namespace voltest {

using vexotest::Sandbox;

inline constexpr uint64_t kDiskSectors = 32768;  // 16 MiB
inline constexpr uint64_t kBackupStart = 16065;
inline constexpr off_t kMarkerAt = off_t(16064) * 512;
inline const std::string kMarker("U6S5B4B3K2P1M0G\0", 16);

// sdq and sdqa are USB disks 3 and 4, sdr a card reader (no device) with disk number 7, sdt a
// disk without GUID; hdc the eSATA disk 5.
inline void Disks(Sandbox &sb) {
    sb.AddDiskDevice("/dev/sdq", kDiskSectors);
    sb.AddDiskDevice("/dev/sdqa", kDiskSectors);
    sb.UseFixtureSys();
    sb.WriteFile("/sys/block/sdr/device/vexo_cardreader", "1\n");
    sb.WriteFile("/tmp/usbguidtab", "sdq=GUID-Q\nsdqa=GUID-QA\nsdr=GUID-R\n");
    sb.WriteFile("/usr/vexo/etc/usbno_guid.map", "3=GUID-Q\n4=GUID-QA\n7=GUID-R\n");
    sb.WriteFile("/tmp/esataguidtab", "hdc=GUID-C\nsdq=GUID-Q\n");
    sb.WriteFile("/usr/vexo/etc/esatano_guid.map", "5=GUID-C\n");
    sb.WriteFile("/tmp/usbdiskapplying", "sdz=init\n");
}

inline void Poke(const char *dev, off_t at, const std::string &bytes) {
    const int fd = open(dev, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << dev << ": " << strerror(errno);
    ASSERT_EQ(ssize_t(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), at));
    close(fd);
}

// Makes sdqa a backup disk (partition 1 of type 0x83 at the backup start, the marker) or takes
// the marker away again.
inline void Backup(bool on) {
    std::string entry(16, '\0');
    entry[4] = char(0x83);
    for (int i = 0; i < 4; ++i) {
        entry[size_t(8 + i)] = char((kBackupStart >> (8 * i)) & 0xFF);
        entry[size_t(12 + i)] = char(((kDiskSectors - kBackupStart) >> (8 * i)) & 0xFF);
    }
    Poke("/dev/sdqa", 446, entry);
    Poke("/dev/sdqa", 510, "\x55\xAA");
    Poke("/dev/sdqa", kMarkerAt, on ? kMarker : std::string(kMarker.size(), '\0'));
}

// Some log text begins with head and ends with tail.
inline bool Logged(const Sandbox &sb, std::string_view head, std::string_view tail) {
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.size() >= head.size() + tail.size() && t.starts_with(head) && t.ends_with(tail)) {
            return true;
        }
    }
    return false;
}

inline void MakeDirs(const std::vector<std::string> &dirs) {
    for (const std::string &d : dirs) {
        ASSERT_EQ(0, mkdir(d.c_str(), 0755)) << d << ": " << strerror(errno);
    }
}

// A tmpfs of size MiB whose source the mount table shows as source.
inline void Mount(const std::string &source, const std::string &dir, int mib, unsigned long flags = 0) {
    const std::string opts = "size=" + std::to_string(mib) + "m";
    ASSERT_EQ(0, mount(source.c_str(), dir.c_str(), "tmpfs", flags, opts.c_str())) << dir << ": " << strerror(errno);
}

// --- the records of one disk

struct Entry {
    int partition;
    int state;
    std::string shareName, sharePath, type, display, mountPath;
    bool operator==(const Entry &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "{" << e.partition << ", " << e.state << ", [" << e.shareName << "], [" << e.sharePath << "], ["
              << e.type << "], [" << e.display << "], [" << e.mountPath << "]}";
}

struct Parts {
    int rc;
    int state, backup, diskNumber;
    std::string display, type;
    std::vector<Entry> entries;
    uint64_t diskMiB;
};

inline Parts GetParts(const char *dev, int usb) {
    auto p = std::make_unique<VOLUME_PARTS_INFO>();
    memset(p.get(), 0x5A, sizeof *p);
    Parts out{};
    out.rc = VEXOVolumePartsInfoGetByDev(dev, p.get(), usb);
    out.state = p->state;
    out.backup = p->backup;
    out.diskNumber = p->diskNumber;
    out.display = p->szDisplayName;
    out.type = p->szFSType;
    out.diskMiB = p->ullDiskMiB;
    for (int i = 0; i < p->count; ++i) {
        const VOLUME_PARTS_ENTRY &e = p->entries[i];
        EXPECT_EQ(p->rgszShareName[i], e.szShareName);
        EXPECT_EQ(1, e.mounted);
        out.entries.push_back({e.partition, e.state, e.szShareName, e.szSharePath, e.szFSType, e.szDisplayName,
                               e.szMountPath});
    }
    return out;
}

struct Vol {
    int state;
    std::string shareName, sharePath, type, display, mountPath;
    bool operator==(const Vol &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Vol &v) {
    return os << "{" << v.state << ", [" << v.shareName << "], [" << v.sharePath << "], [" << v.type << "], ["
              << v.display << "], [" << v.mountPath << "]}";
}

inline Vol GetVol(const char *dev, EXT_VOLUME_INFO *pInfo = nullptr) {
    EXT_VOLUME_INFO info;
    memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(0, VEXODiskUSBDevGetVolInfo(dev, &info)) << dev;
    if (pInfo) {
        *pInfo = info;
    }
    return {info.state, info.szShareName, info.szSharePath, info.szFSType, info.szDisplayName, info.szMountPath};
}

// The share names of removable file systems that the share-right map does not name, and the
// display names, from the mount lines; sdq's lines never count for sdqa, nor the other way.
}  // namespace voltest

#endif
