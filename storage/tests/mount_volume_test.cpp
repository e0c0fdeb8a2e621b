// Mounted volumes: the lookup by path, the writability test and the enumerations.
//
// The file systems of the removable disks are tmpfs mounts whose source names the kernel shows
// as given ("/dev/sdq1").
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raid_test_util.h"
#include "volume_test_util.h"
#include "vexo/fs.h"
#include "vexo/volume.h"
#include "vlibc/err.h"

namespace {

using namespace voltest;
using vexotest::Sandbox;

// --- mounted volumes

struct Rec {
    int number, kind, location, fsType;
    std::string dev;
    int mounted;
    std::string mountPath;
    uint64_t availMiB, totalMiB;
    int writable;
    bool operator==(const Rec &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Rec &r) {
    return os << "{" << r.number << ", " << r.kind << ", " << r.location << ", " << r.fsType << ", [" << r.dev
              << "], " << r.mounted << ", [" << r.mountPath << "], " << r.availMiB << ", " << r.totalMiB << ", "
              << r.writable << "}";
}
Rec AsRec(const VEXOVOLINFO &v) {
    constexpr uint64_t mib = 1024 * 1024;
    EXPECT_EQ(0u, v.ullAvail % mib);
    EXPECT_EQ(0u, v.ullTotal % mib);
    return {v.number, v.kind, v.location, v.fsType, v.szDevPath, v.mounted, v.szMountPath, v.ullAvail / mib,
            v.ullTotal / mib, v.writable};
}
std::vector<Rec> Enum(int firstOnly, int kinds) {
    VEXOVOLINFOLIST *list = VEXOMountVolInfoEnumAll(firstOnly, kinds);
    std::vector<Rec> out;
    for (const VEXOVOLINFOLIST *p = list; p; p = p->pNext) {
        out.push_back(AsRec(p->info));
    }
    VEXOVolInfoListFree(list);
    return out;
}

// VEXOMountVolInfoGet into a cleared record, with the error state cleared first.
int LookUp(const char *path, VEXOVOLINFO *v) {
    if (v) {
        memset(v, 0, sizeof *v);
    }
    VLIBCErrCodeSet(0);
    return VEXOMountVolInfoGet(path, v);
}

// The kernel's list of USB devices: sdq and sdqa are two sticks on bus 1.
constexpr char kDeviceList[] =
    "T:  Bus=01 Lev=01 Prnt=01 Port=01 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
    "P:  Vendor=0781 ProdID=5567 Rev= 1.00\n"
    "S:  SerialNumber=4C530001\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=200mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n"
    "\n"
    "T:  Bus=01 Lev=01 Prnt=01 Port=02 Cnt=02 Dev#=  3 Spd=480  MxCh= 0\n"
    "P:  Vendor=0781 ProdID=5567 Rev= 1.00\n"
    "S:  SerialNumber=4C530002\n"
    "C:* #Ifs= 1 Cfg#= 1 Atr=80 MxPwr=200mA\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=08(stor.) Sub=06 Prot=50 Driver=usb-storage\n";

// The disks of Disks() plugged in: sdq and sdqa on USB, hdc on eSATA.
void UsbDisks(Sandbox &sb) {
    Disks(sb);
    sb.WriteFile("/sys/kernel/debug/usb/devices", kDeviceList);
    sb.WriteFile("/tmp/usbtab", "sdq=/sys/bus/usb/devices/usb1/1/2\nsdqa=/sys/bus/usb/devices/usb1/1/3\n");
    sb.WriteFile("/tmp/satatab", "hdc\n");
}

// sdq has a partition of 4 MiB with 1 MiB used and a read-only one of 8 MiB; sdqa a file system
// of 2 MiB on the whole disk; the eSATA disk hdc one partition of 2 MiB.  /volumeUSB3 is a
// mount of a disk that is not plugged in.
void MountAll() {
    MakeDirs({"/volumeUSB1", "/volumeUSB1/usbshare1-1", "/volumeUSB1/usbshare1-2", "/volumeUSB2",
              "/volumeUSB2/usbshare", "/volumeUSB3", "/volumeSATA1", "/volumeSATA1/satashare1-1"});
    Mount("/dev/sdq1", "/volumeUSB1/usbshare1-1", 4);
    coretest::WriteText("/volumeUSB1/usbshare1-1/data", std::string(1024 * 1024, 'x'));
    Mount("/dev/sdq2", "/volumeUSB1/usbshare1-2", 8, MS_RDONLY);
    Mount("/dev/sdqa", "/volumeUSB2/usbshare", 2);
    Mount("/dev/sdt1", "/volumeUSB3", 2);
    Mount("/dev/hdc1", "/volumeSATA1/satashare1-1", 2);
}

TEST(MountedVolume, RemovableDisksAndTheirMounts) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UsbDisks(sb);
    VEXO_SANDBOX_BODY(sb);
    MountAll();
    const int ext = FS_TYPE_EXT3;  // tmpfs by its magic

    // The record of a disk: its first file system, with sizes.
    EXT_VOLUME_INFO info;
    EXPECT_EQ((Vol{0, "usbshare1-1", "/volumeUSB1/usbshare1-1", "tmpfs", "USB Disk 1", "/volumeUSB1/usbshare1-1"}),
              GetVol("sdq", &info));
    EXPECT_EQ(4u, info.ullTotalMiB);
    EXPECT_EQ(1u, info.ullUsedMiB);
    const Parts p = GetParts("sdq", 1);
    ASSERT_EQ(2u, p.entries.size());
    EXPECT_EQ(16u, p.diskMiB);

    const Rec sdq1{1, 4, 0, ext, "sdq", 1, "/volumeUSB1/usbshare1-1", 3, 4, 1};
    const Rec sdq2{1, 4, 0, ext, "sdq", 1, "/volumeUSB1/usbshare1-2", 8, 8, 0};  // read-only
    const Rec sdqa{2, 4, 0, ext, "sdqa", 1, "/volumeUSB2/usbshare", 2, 2, 1};
    const Rec hdc1{1, 8, 0, ext, "hdc", 1, "/volumeSATA1/satashare1-1", 2, 2, 1};
    struct Case {
        int firstOnly, kinds;
        std::vector<Rec> recs;
    } cases[] = {
        // The last record found comes first.
        {0, 4 | 8, {hdc1, sdqa, sdq2, sdq1}},
        {0, 4, {sdqa, sdq2, sdq1}},
        {0, 8, {hdc1}},
        {1, 4 | 8, {sdq1}},
        {1, 8, {hdc1}},
        {0, 1 | 2, {}},  // no volume spaces
        {0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstOnly << "/" << c.kinds);
        EXPECT_EQ(c.recs, Enum(c.firstOnly, c.kinds));
    }

    // A disk that the hot-plug handling works on is not writable, nor any while its status
    // cannot be read; a backup disk is left out.
    coretest::WriteText("/tmp/usbdiskapplying", "sdq=formatting\nsdqa=done\n");
    Rec busy1 = sdq1, busy2 = sdq2;
    busy1.writable = 0;
    EXPECT_EQ((std::vector<Rec>{sdqa, busy2, busy1}), Enum(0, 4));
    ASSERT_EQ(0, unlink("/tmp/usbdiskapplying"));
    Rec none = sdqa;
    none.writable = 0;
    EXPECT_EQ((std::vector<Rec>{none, busy2, busy1}), Enum(0, 4));
    EXPECT_TRUE(Logged(sb, "UsbDiskIsReady (", ") Failed to get usb disk [sdq] status"));
    coretest::WriteText("/tmp/usbdiskapplying", "");
    Backup(true);
    EXPECT_EQ((std::vector<Rec>{sdq2, sdq1}), Enum(0, 4));
    Backup(false);

    // By path: the mount point of the first two components, else of the first one.
    struct PathCase {
        const char *path;
        int rc;
        int err;
        Rec rec;
    } paths[] = {
        {"/volumeUSB1/usbshare1-2/dir/file", 0, 0, {1, 4, 8, ext, "/dev/sdq2", 1, "/volumeUSB1/usbshare1-2", 8, 8, 0}},
        {"/volumeUSB1/usbshare1-1", 0, 0, {1, 4, 8, ext, "/dev/sdq1", 1, "/volumeUSB1/usbshare1-1", 3, 4, 1}},
        {"/volumeUSB3/usbshare/x", 0, 0, {3, 4, 8, ext, "/dev/sdt1", 1, "/volumeUSB3", 2, 2, 1}},
        {"/volumeUSB3", 0, 0, {3, 4, 8, ext, "/dev/sdt1", 1, "/volumeUSB3", 2, 2, 1}},  // kept whole
        {"/volumeSATA1/satashare1-1/x", 0, 0, {1, 8, 8, ext, "/dev/hdc1", 1, "/volumeSATA1/satashare1-1", 2, 2, 1}},
        {"/volumeUSB1/usbshare1-3/dir", -1, VLIBC_E_NOOBJ, {}},
        {"/volumeUSB1", -1, VLIBC_E_NOOBJ, {}},
        {"/home/x", -1, VLIBC_E_ARG, {}},
        {"volumeUSB1/usbshare1-1", -1, VLIBC_E_ARG, {}},
        {"/volume1", -1, VLIBC_E_NOOBJ, {}},  // no volume spaces
    };
    for (const PathCase &c : paths) {
        SCOPED_TRACE(c.path);
        VEXOVOLINFO v;
        ASSERT_EQ(c.rc, LookUp(c.path, &v));
        if (c.rc == 0) {
            EXPECT_EQ(c.rec, AsRec(v));
        } else {
            EXPECT_EQ(c.err, VLIBCErrGet());
        }
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOMountVolInfoGet("/volumeUSB1/usbshare1-1", nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
    EXPECT_EQ(-1, VEXOMountVolInfoGet(nullptr, nullptr));

    // Writable: by the record of the volume the path lies on.
    struct WritableCase {
        const char *path;
        int writable;
        int err;
    } writables[] = {
        {"/volumeUSB1/usbshare1-1/dir", 1, 0},
        {"/volumeUSB1/usbshare1-2/dir", 0, 0},
        {"/volumeUSB1/usbshare1-3", 0, VLIBC_E_NOOBJ},
        {"/tmp", 0, VEXO_VOLUME_E_NOT_VOLUME},
        {nullptr, 0, VLIBC_E_ARG},
    };
    for (const WritableCase &c : writables) {
        SCOPED_TRACE(c.path ? c.path : "NULL");
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.writable, VEXOVolumeIsWritable(c.path));
        EXPECT_EQ(c.err, VLIBCErrGet());
    }
    EXPECT_TRUE(sb.SyslogHas("Fail to parse volume path from [/tmp]"));
    EXPECT_TRUE(Logged(sb, "Fail to get mount volume info of path [/volumeUSB1/usbshare1-3]. [0x0600 ", "]"));
}

// --- internal volumes

// A volume space on an md array of internal disks.
std::string VolumeSpace(int volume, int md) {
    const std::string n = std::to_string(md), v = "/volume" + std::to_string(volume);
    return "\t<space path=\"/dev/md" + n + "\" reference=\"" + v + "\" >\n\t\t<device>\n\t\t\t<raid path=\"/dev/md" + n +
           "\" uuid=\"R" + n + "\" level=\"raid1\" version=\"1.2\">\n\t\t\t</raid>\n\t\t</device>\n\t\t<reference>\n" +
           "\t\t\t<volume path=\"" + v + "\" dev_path=\"/dev/md" + n + "\">\n\t\t\t</volume>\n\t\t</reference>\n\t</space>\n";
}

// Volumes 1 to 5 on md2 to md6 of internal disks, in the map in the order 3, 1, 5, 4, 2: md4
// is degraded, md3 crashed; volume 4 is not mounted and volume 5 mounted read-only.
void InternalVolumes(Sandbox &sb) {
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    std::vector<raidtest::Array> arrays;
    for (int md = 2; md <= 6; ++md) {
        raidtest::Array a;
        a.md = md;
        a.level = 1;
        a.raidDisks = a.activeDisks = 2;
        a.members = raidtest::Members({"sda" + std::to_string(md), "sdb" + std::to_string(md)});
        arrays.push_back(a);
    }
    arrays[2].members.pop_back();  // md4: one of two mirrors
    arrays[2].activeDisks = 1;
    arrays[2].degraded = "1\n";
    arrays[1].level = 5;  // md3: one of three disks of a RAID 5
    arrays[1].raidDisks = 3;
    arrays[1].activeDisks = 1;
    arrays[1].members.pop_back();
    arrays[1].degraded = "2\n";
    raidtest::PlaceArrays(sb, arrays);
    sb.WriteFile("/tmp/space/space_mapping.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" +
                                                     VolumeSpace(3, 4) + VolumeSpace(1, 2) + VolumeSpace(5, 6) +
                                                     VolumeSpace(4, 5) + VolumeSpace(2, 3) + "</spaces>\n");
}

void MountInternal() {
    MakeDirs({"/volume1", "/volume2", "/volume3", "/volume4", "/volume5"});
    Mount("/dev/md2", "/volume1", 4);
    Mount("/dev/md3", "/volume2", 4);
    Mount("/dev/md4", "/volume3", 4);
    Mount("/dev/md6", "/volume5", 4, MS_RDONLY);
}

TEST(MountedVolume, InternalVolumes) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    UsbDisks(sb);
    InternalVolumes(sb);
    VEXO_SANDBOX_BODY(sb);
    MountInternal();
    const int ext = FS_TYPE_EXT3;  // tmpfs by its magic

    // A degraded volume stays writable, a crashed one is not.
    const Rec v1{1, 1, 2, ext, "/dev/md2", 1, "/volume1", 4, 4, 1};
    const Rec v2{2, 1, 2, ext, "/dev/md3", 1, "/volume2", 4, 4, 0};  // crashed
    const Rec v3{3, 1, 2, ext, "/dev/md4", 1, "/volume3", 4, 4, 1};  // degraded
    const Rec v4{4, 1, 2, -1, "/dev/md5", 0, "/volume4", 0, 0, 0};   // not mounted
    const Rec v5{5, 1, 2, ext, "/dev/md6", 1, "/volume5", 4, 4, 0};  // read-only
    EXPECT_EQ((std::vector<Rec>{v1, v2, v3, v4, v5}), Enum(0, 1));
    EXPECT_EQ((std::vector<Rec>{v1, v2, v3, v4, v5}), Enum(0, 0));  // kinds 0: internal only
    EXPECT_EQ((std::vector<Rec>{v1, v2, v3, v4, v5}), Enum(0, 2));
    EXPECT_EQ((std::vector<Rec>{v3}), Enum(1, 1 | 4 | 8));  // the first space of the map alone
    VEXOVOLINFOLIST *list = VEXOMountVolInfoEnum(1);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(v3, AsRec(list->info));
    EXPECT_EQ(nullptr, list->pNext);
    VEXOVolInfoListFree(list);

    // Removable disks' file systems before the internal volumes, the last one found first.
    MountAll();
    const std::vector<Rec> all = Enum(0, 1 | 4 | 8);
    ASSERT_EQ(9u, all.size());
    EXPECT_EQ("hdc", all[0].dev);
    EXPECT_EQ((std::vector<Rec>(all.begin() + 4, all.end())), (std::vector<Rec>{v1, v2, v3, v4, v5}));

    // By path and writable.
    struct PathCase {
        const char *path;
        int rc;
        Rec rec;
        int writable;
    } paths[] = {
        {"/volume3/share/dir", 0, v3, 1},
        {"/volume2", 0, v2, 0},
        {"/volume4/", 0, v4, 0},
        {"/volume5/share", 0, v5, 0},
        {"/volume6/share", -1, {}, 0},
    };
    for (const PathCase &c : paths) {
        SCOPED_TRACE(c.path);
        VEXOVOLINFO v;
        ASSERT_EQ(c.rc, LookUp(c.path, &v));
        EXPECT_EQ(c.rc, VEXOMountVolInfoGet(c.path, nullptr));  // only asks
        if (c.rc == 0) {
            EXPECT_EQ(c.rec, AsRec(v));
        } else {
            EXPECT_EQ(VLIBC_E_NOOBJ, VLIBCErrGet());
        }
        EXPECT_EQ(c.writable, VEXOVolumeIsWritable(c.path));
    }

    // A map that cannot be read: no internal volume, the removable ones all the same.
    coretest::WriteText("/tmp/space/space_mapping.xml", "<spaces><space");
    EXPECT_EQ(nullptr, VEXOMountVolInfoEnum(0));
    EXPECT_TRUE(sb.SyslogHas("failed to enum volume info"));
    EXPECT_EQ(4u, Enum(0, 1 | 4 | 8).size());
    EXPECT_EQ(-1, LookUp("/volume1", nullptr));
    EXPECT_EQ(VLIBC_E_NOOBJ, VLIBCErrGet());
    EXPECT_EQ(0, VEXOVolumeIsWritable("/volume1/share"));
}

}  // namespace
