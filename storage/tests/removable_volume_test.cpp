// The records of removable disks' file systems: share names, display names, states and sizes
// from the lines of the kernel's mount table.
//
// The mount lines come from a fixture mount table, so that options and types can be chosen
// freely; the mount points that must answer statfs are directories of the fixture.
#include <sys/mount.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../shares/tests/account_fixture.h"
#include "volume_test_util.h"
#include "vexo/volume.h"
#include "vlibc/err.h"

namespace {

using namespace voltest;

TEST(RemovableVolume, NamingRules) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);
    MakeDirs({"/v", "/volumeUSB1", "/volumeUSB1/usbshare1-2", "/volumeUSB1/usbshare", "/volumeUSB2", "/volumeUSB2/x"});

    struct Case {
        const char *dev;
        int usb;
        bool backup;
        std::string line;          // the disk's one mount line
        Entry entry;               // VEXOVolumePartsInfoGetByDev
        std::optional<Vol> vol;    // VEXODiskUSBDevGetVolInfo, for USB disks
    } cases[] = {
        {"sdq", 1, false, "/dev/sdq2 /volumeUSB1/usbshare1-2 ext4 rw 0 0",
         {2, 0, "usbshare1-2", "", "ext4", "USB Disk 3 Partition 2", "/volumeUSB1/usbshare1-2"},
         Vol{0, "usbshare1-2", "/volumeUSB1/usbshare1-2", "ext4", "USB Disk 1", "/volumeUSB1/usbshare1-2"}},
        // A file system on the whole disk: the share word alone gets a number.
        {"sdq", 1, false, "/dev/sdq /volumeUSB1/usbshare vfat rw 0 0",
         {-1, 0, "usbshare3", "", "vfat", "USB Disk 3", "/volumeUSB1/usbshare"},
         Vol{0, "usbshare1", "/volumeUSB1/usbshare", "vfat", "USB Disk 1", "/volumeUSB1/usbshare"}},
        {"sdq", 1, false, "/dev/sdq1 /volumeUSB1/usbbackup ext4 rw 0 0",
         {1, 2, "usbbackup3", "", "ext4", "USB Disk 3 Partition 1", "/volumeUSB1/usbbackup"},
         Vol{2, "usbbackup", "/volumeUSB1/usbbackup", "ext4", "USB Disk 1", "/volumeUSB1/usbbackup"}},
        {"sdq", 1, false, "/dev/sdq1 /volumeUSB1/usbbackup1-1 ext4 rw 0 0",
         {1, 2, "usbbackup1-1", "", "ext4", "USB Disk 3 Partition 1", "/volumeUSB1/usbbackup1-1"},
         std::nullopt},
        // Neither word: the volume number after the prefix.
        {"sdq", 1, false, "/dev/sdq1 /volumeUSB2/x ext3 rw 0 0",
         {1, 0, "usbshare2", "/volumeUSB2/x/usbshare", "ext3", "USB Disk 3 Partition 1", "/volumeUSB2/x"},
         Vol{0, "usbshare2", "/volumeUSB2/x/usbshare", "ext3", "USB Disk 2", "/volumeUSB2/x"}},
        {"sdqa", 1, true, "/dev/sdqa1 /volumeUSB2/x ext3 rw 0 0",
         {1, 0, "usbbackup", "/volumeUSB2/x/usbbackup", "ext3", "USB Disk 4 Partition 1", "/volumeUSB2/x"},
         Vol{0, "usbbackup", "/volumeUSB2/x/usbbackup", "ext3", "USB Disk 2", "/volumeUSB2/x"}},
        // Mount paths too short for the character at a fixed place: the bare word.
        {"sdq", 1, false, "/dev/sdq1 /v ext4 rw 0 0",
         {1, 0, "usbshare", "/v/usbshare", "ext4", "USB Disk 3 Partition 1", "/v"},
         Vol{0, "usbshare", "/v/usbshare", "ext4", "USB Disk 0", "/v"}},
        {"sdq", 1, false, "/dev/sdq1 /usbshare ext4 rw 0 0",
         {1, 2, "usbshare3", "", "ext4", "USB Disk 3 Partition 1", "/usbshare"},
         Vol{2, "usbshare", "/usbshare", "ext4", "USB Disk 0", "/usbshare"}},
        // NTFS through FUSE.
        {"sdq", 1, false, "/dev/sdq1 /volumeUSB1/usbshare1-2 fuseblk rw,user_id=0 0 0",
         {1, 0, "usbshare1-2", "", "ntfs", "USB Disk 3 Partition 1", "/volumeUSB1/usbshare1-2"},
         Vol{0, "usbshare1-2", "/volumeUSB1/usbshare1-2", "ntfs", "USB Disk 1", "/volumeUSB1/usbshare1-2"}},
        // The card reader is always the first card.
        {"sdr", 1, false, "/dev/sdr2 /volumeUSB1/usbshare1-2 ext4 rw 0 0",
         {2, 0, "sdshare1-2", "", "ext4", "SD Card 1 Partition 2", "/volumeUSB1/usbshare1-2"}, std::nullopt},
        {"sdr", 1, false, "/dev/sdr /volumeUSB1/usbshare ext4 rw 0 0",
         {-1, 0, "sdshare1", "", "ext4", "SD Card 1", "/volumeUSB1/usbshare"}, std::nullopt},
        // eSATA disks: no number after the share word; the disk's number follows the name directly.
        {"hdc", 0, false, "/dev/hdc1 /volumeSATA1/satashare1-1 ext4 rw 0 0",
         {1, 2, "satashare1-1", "", "ext4", "External SATA Disk5 Partition 1", "/volumeSATA1/satashare1-1"},
         std::nullopt},
        {"hdc", 0, false, "/dev/hdc /volumeSATA/satashare ext4 rw 0 0",
         {-1, 2, "satashare", "", "ext4", "External SATA Disk5", "/volumeSATA/satashare"}, std::nullopt},
        {"hdc", 0, false, "/dev/hdc3 /volumeSATA2/y ext4 rw 0 0",
         {3, 2, "satashare2", "/volumeSATA2/y/satashare", "ext4", "External SATA Disk5 Partition 3",
          "/volumeSATA2/y"},
         std::nullopt},
        {"hdc", 0, false, "/dev/hdc1 /volumeSATA ext4 rw 0 0",
         {1, 2, "satashare", "/volumeSATA/satashare", "ext4", "External SATA Disk5 Partition 1", "/volumeSATA"},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Backup(c.backup);
        // The other disk's line stands first: a name that begins like this disk's is another disk.
        const std::string other = c.dev == std::string("sdq") ? "/dev/sdqa1 /volumeUSB1/usbshare ext4 rw 0 0\n"
                                                              : "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n";
        disktest::UseFixtureMounts(other + c.line + "\n");
        const Parts p = GetParts(c.dev, c.usb);
        ASSERT_EQ(0, p.rc);
        ASSERT_EQ(1u, p.entries.size());
        EXPECT_EQ(c.entry, p.entries[0]);
        EXPECT_EQ(c.backup ? 1 : 0, p.backup);
        if (c.vol) {
            EXPECT_EQ(*c.vol, GetVol(c.dev));
        }
    }
    Backup(false);

    // The disks' own names.
    disktest::UseFixtureMounts("/dev/sdqa1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    struct DiskCase {
        const char *dev;
        int usb;
        int diskNumber;
        const char *display;
        Vol vol;  // for USB disks
    } disks[] = {
        {"sdq", 1, 3, "USB Disk 3", {0, "", "", "", "USB Disk 3", ""}},
        {"sdr", 1, 7, "SD Card 1", {2, "", "", "", "USB Disk 7", ""}},
        {"sdt", 1, -1, "USB Disk ", {2, "", "", "", "USB Crashed disk", ""}},
        {"hdc", 0, 5, "External SATA Disk5", {}},
        {"sdt", 0, -1, "External SATA Disk", {}},
    };
    for (const DiskCase &d : disks) {
        SCOPED_TRACE(d.display);
        const Parts p = GetParts(d.dev, d.usb);
        ASSERT_EQ(0, p.rc);
        EXPECT_TRUE(p.entries.empty());
        EXPECT_EQ(d.diskNumber, p.diskNumber);
        EXPECT_EQ(d.display, p.display);
        EXPECT_EQ(0, p.state);  // no mounted file system: set back to normal
        EXPECT_EQ(std::string(d.dev) == "sdq" ? 16u : 0u, p.diskMiB);
        if (d.usb) {
            EXPECT_EQ(d.vol, GetVol(d.dev));
        }
    }
    EXPECT_TRUE(sb.SyslogHas("Dev:sdt cannot find PostfixNumber."));
    EXPECT_TRUE(sb.SyslogHas("failed to get disk 'sdt' size"));

    // An unmounted backup disk shows the kind of its file system (without a partition device to
    // ask, the factory default, and reiserfs without one).
    Backup(true);
    disktest::UseFixtureMounts("/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    Parts p = GetParts("sdqa", 1);
    EXPECT_EQ(1, p.backup);
    EXPECT_EQ("reiserfs", p.type);
    EXPECT_EQ(16u, p.diskMiB);
    Backup(false);
    p = GetParts("sdqa", 1);
    EXPECT_EQ(0, p.backup);
    EXPECT_EQ("", p.type);
}

// States from the mount options and statfs, the line format, and the limit of entries.
TEST(RemovableVolume, MountLinesAndStates) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Disks(sb);
    VEXO_SANDBOX_BODY(sb);
    MakeDirs({"/volumeUSB1", "/volumeUSB1/usbshare1-1", "/volumeUSB1/usbshare1-2"});

    struct Case {
        std::string table;
        std::vector<Entry> entries;
        Vol vol;  // the first line of the disk
    } cases[] = {
        // The options: corrupt.  A mount point statfs cannot ask is an error; for the
        // partitions the options are looked at last, for the disk's record first.
        {"/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw,errors=corrupt 0 0\n"
         "/dev/sdq2 /volumeUSB1/gone ext4 rw,corrupt 0 0\n"
         "/dev/sdq3 /volumeUSB1/gone3 ext4 rw 0 0\n",
         {{1, 1, "usbshare1-1", "", "ext4", "USB Disk 3 Partition 1", "/volumeUSB1/usbshare1-1"},
          {2, 1, "usbshare1", "/volumeUSB1/gone/usbshare", "ext4", "USB Disk 3 Partition 2", "/volumeUSB1/gone"},
          {3, 2, "usbshare1", "/volumeUSB1/gone3/usbshare", "ext4", "USB Disk 3 Partition 3", "/volumeUSB1/gone3"}},
         {1, "usbshare1-1", "/volumeUSB1/usbshare1-1", "ext4", "USB Disk 1", "/volumeUSB1/usbshare1-1"}},
        {"/dev/sdq2 /volumeUSB1/gone ext4 rw,corrupt 0 0\n",
         {{2, 1, "usbshare1", "/volumeUSB1/gone/usbshare", "ext4", "USB Disk 3 Partition 2", "/volumeUSB1/gone"}},
         {2, "usbshare1", "/volumeUSB1/gone/usbshare", "ext4", "USB Disk 1", "/volumeUSB1/gone"}},
        // Union mounts, lines of five or seven fields and other disks do not count.
        {"/dev/sdq1 /volumeUSB1/usbshare1-1 aufs rw 0 0\n"
         "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw 0\n"
         "/dev/sdq1 /volumeUSB1/usbshare1-1 ext4 rw 0 0 0\n"
         "/dev/sdqa1 /volumeUSB1/usbshare1-1 ext4 rw 0 0\n"
         "/dev/sdq1a /volumeUSB1/usbshare1-1 ext4 rw 0 0\n"
         "sdq1 /volumeUSB1/usbshare1-1 ext4 rw 0 0\n"
         "/dev/sdq2\t/volumeUSB1/usbshare1-2\text3\trw\t0\t0\n",
         {{2, 0, "usbshare1-2", "", "ext3", "USB Disk 3 Partition 2", "/volumeUSB1/usbshare1-2"}},
         {0, "usbshare1-2", "/volumeUSB1/usbshare1-2", "ext3", "USB Disk 1", "/volumeUSB1/usbshare1-2"}},
        {"", {}, {0, "", "", "", "USB Disk 3", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        disktest::UseFixtureMounts(c.table);
        const Parts p = GetParts("sdq", 1);
        ASSERT_EQ(0, p.rc);
        EXPECT_EQ(c.entries, p.entries);
        EXPECT_EQ(c.vol, GetVol("sdq"));
    }

    // A disk holds at most 512 entries; a long mount point is cut in the record.
    const std::string deep = "/volumeUSB1/usbshare1-1/" + std::string(200, 'd');
    std::string table = "/dev/sdq1 " + deep + " ext4 rw 0 0\n";
    for (int i = 2; i <= 600; ++i) {
        table += "/dev/sdq" + std::to_string(i) + " /volumeUSB1/p" + std::to_string(i) + " ext4 rw 0 0\n";
    }
    disktest::UseFixtureMounts(table);
    auto parts = std::make_unique<VOLUME_PARTS_INFO>();
    ASSERT_EQ(0, VEXOVolumePartsInfoGetByDev("sdq", parts.get(), 1));
    EXPECT_EQ(VOLUME_PARTS_MAX, parts->count);
    EXPECT_EQ(512, parts->entries[511].partition);
    EXPECT_EQ(deep.substr(0, 127), parts->entries[0].szMountPath);
    EXPECT_EQ(deep.substr(0, 127), GetVol("sdq").mountPath);

    // Bad arguments.
    EXT_VOLUME_INFO info;
    auto argFails = [](int rc) { return rc == -1 && VLIBCErrGet() == VLIBC_E_ARG; };
    EXPECT_TRUE(argFails(VEXODiskUSBDevGetVolInfo(nullptr, &info)));
    EXPECT_TRUE(argFails(VEXODiskUSBDevGetVolInfo("sdq", nullptr)));
    EXPECT_TRUE(argFails(VEXOVolumePartsInfoGetByDev(nullptr, parts.get(), 1)));
    EXPECT_TRUE(argFails(VEXOVolumePartsInfoGetByDev("sdq", nullptr, 0)));

    // Without a mount table: an empty file system over this process's /proc folder for a while.
    const std::string own = "/proc/" + std::to_string(getpid());
    ASSERT_EQ(0, mount("none", own.c_str(), "tmpfs", 0, "size=1m")) << strerror(errno);
    VLIBCErrCodeSet(0);
    const int usbRc = VEXODiskUSBDevGetVolInfo("sdq", &info);
    const int usbErr = VLIBCErrGet();
    const int partsRc = VEXOVolumePartsInfoGetByDev("sdq", parts.get(), 1);
    const int partsErr = VLIBCErrGet();
    ASSERT_EQ(0, umount(own.c_str())) << strerror(errno);
    EXPECT_EQ(-1, usbRc);
    EXPECT_EQ(VLIBC_E_OPEN, usbErr);
    EXPECT_EQ(-1, partsRc);
    EXPECT_EQ(VLIBC_E_OPEN, partsErr);
    EXPECT_TRUE(sb.SyslogHas("Failed to open /proc/mounts. (errno = 2)"));
}

// A share that the share-right map keeps for a file system, by the disk's GUID and the text after
// the mount path's last '-' (nothing for a mount path without '-').
TEST(RemovableVolume, SharesFromTheShareRightMap) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Disks(sb);
    accounttest::PlaceAccounts(sb);  // the map's records are made with the account databases
    sb.WriteFile("/usr/vexo/etc/share_right.map",
                 "[GUID-Q|2]\n\tpath=/volumeUSB1/usbshare1-2\n\tdisplay name=photos\n"
                 "[GUID-Q|]\n\tpath=/volumeUSB1/usbshare\n\tdisplay name=stick\n"
                 "[|1]\n\tpath=/volumeUSB2/usbshare2-1\n\tdisplay name=nobody\n");
    VEXO_SANDBOX_BODY(sb);
    MakeDirs({"/volumeUSB1", "/volumeUSB1/usbshare1-2", "/volumeUSB1/usbshare", "/volumeUSB2",
              "/volumeUSB2/usbshare2-1"});
    disktest::UseFixtureMounts("/dev/sdq2 /volumeUSB1/usbshare1-2 ext4 rw 0 0\n");
    struct Case {
        const char *dev;
        std::string line;
        const char *name, *path;
    } cases[] = {
        {"sdq", "/dev/sdq2 /volumeUSB1/usbshare1-2 ext4 rw 0 0", "photos", "/volumeUSB1/usbshare1-2"},
        {"sdq", "/dev/sdq /volumeUSB1/usbshare ext4 rw 0 0", "stick", "/volumeUSB1/usbshare"},
        // Without GUID there is no key: the naming rules.
        {"sdt", "/dev/sdt1 /volumeUSB2/usbshare2-1 ext4 rw 0 0", "usbshare2-1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        disktest::UseFixtureMounts(c.line + "\n");
        const Parts p = GetParts(c.dev, 1);
        ASSERT_EQ(1u, p.entries.size());
        EXPECT_EQ(c.name, p.entries[0].shareName);
        EXPECT_EQ(c.path, p.entries[0].sharePath);
        const Vol v = GetVol(c.dev);
        EXPECT_EQ(c.name, v.shareName);
        EXPECT_EQ(c.path[0] ? c.path : "/volumeUSB2/usbshare2-1", v.sharePath);
    }
}

}  // namespace
