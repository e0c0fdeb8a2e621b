// eSATA disks: the hot-plug table and the volume record of a disk.
//
// The disk is a loop device at /dev/sdq with ext4, mounted in the body; other
// mount lines come from a fixture mount table.  The shares are records of a
// share database that the test writes itself, value by value, as the share
// library stores them.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "vexo/sata.h"
#include "vexo/usb.h"
#include "vlibc/bdb.h"
#include "vlibc/err.h"

namespace {

using vexotest::Le32;
using vexotest::Sandbox;

constexpr char kShareDb[] = "/tmp/.db.vexoshare.3827";
constexpr char kSmbConf[] = "/usr/vexo/etc/smb.conf";

// The stored value of a share: a zero word, then the record image (thirteen
// words, the offsets of its strings counted from the image's start) and its
// strings in the order read list, write list, deny list, path, comment, name.
// An empty string points at the image's last byte, the name's NUL.
std::string ShareValue(const std::string &name, const std::string &path) {
    const std::vector<std::string> strings = {"", "", "", path, "", name};  // in the stored order
    std::string pool;
    std::vector<uint32_t> offsets;
    for (const std::string &str : strings) {
        offsets.push_back(str.empty() ? 0 : uint32_t(52 + pool.size()));
        if (!str.empty()) {
            pool += str + '\0';
        }
    }
    const uint32_t image = uint32_t(52 + pool.size());
    for (uint32_t &o : offsets) {
        o = o ? o : image - 1;
    }
    // Name, comment, path, deny, write, read: the stored order reversed.
    std::string v = Le32(0);
    for (int i = 5; i >= 0; --i) {
        v += Le32(offsets[size_t(i)]);
    }
    v += Le32(4) + Le32(1) + Le32(0) + Le32(0);  // no guests, browseable, FTP as it is, plain
    v += Le32(image + 4) + Le32(image) + Le32(32);
    return v + pool;
}

// Writes the share database with these shares (name and path), current
// with smb.conf, as the share library would find it.
void WriteShareDb(const std::vector<std::pair<std::string, std::string>> &shares) {
    unlink(kShareDb);
    VLIBC_BDB *db = VLIBCBdbOpenMode(kShareDb, O_RDWR | O_CREAT, 0, 0644);
    ASSERT_NE(nullptr, db);
    for (const auto &[name, path] : shares) {
        std::string key = name;
        for (char &c : key) {
            c = char(toupper(static_cast<unsigned char>(c)));
        }
        const std::string value = ShareValue(name, path);
        ASSERT_EQ(0, VLIBCBdbSet(db, key.c_str(), key.size() + 1, value.data(), value.size()));
    }
    struct stat st;
    ASSERT_EQ(0, stat(kSmbConf, &st));
    ASSERT_EQ(0, VLIBCBdbConfSyncTimeSet(db, st.st_mtime));
    ASSERT_EQ(0, VLIBCBdbDeprecatedSet(db, 0));
    ASSERT_EQ(0, VLIBCBdbClose(db));
    ASSERT_EQ(0, stat(kShareDb, &st));
    ASSERT_GE(st.st_size, 8192);  // a smaller file would be rebuilt from smb.conf
}

// A record as a table row.
struct Vol {
    uint64_t total, used;
    int state;
    std::string shareName, sharePath, type, display, mountPath;
    bool operator==(const Vol &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Vol &v) {
    return os << "{" << v.total << ", " << v.used << ", " << v.state << ", [" << v.shareName << "], ["
              << v.sharePath << "], [" << v.type << "], [" << v.display << "], [" << v.mountPath << "]}";
}
Vol AsVol(const EXT_VOLUME_INFO &i) {
    return {i.ullTotalMiB, i.ullUsedMiB, i.state, i.szShareName, i.szSharePath, i.szFSType, i.szDisplayName,
            i.szMountPath};
}

// total and used MiB of a mounted file system, as the record counts them.
std::pair<uint64_t, uint64_t> SizesOf(const std::string &path) {
    struct statfs st;
    EXPECT_EQ(0, statfs(path.c_str(), &st)) << path;
    const uint64_t mib = 1024 * 1024;
    auto ceil = [mib](uint64_t b) { return (b + mib - 1) / mib; };
    const uint64_t total = ceil(uint64_t(st.f_bsize) * st.f_blocks);
    return {total, total - ceil(uint64_t(st.f_bsize) * st.f_bavail)};
}

void SataSandbox(Sandbox &sb) {
    sb.AddBlockDevice("/dev/sdq", vexotest::BootFs::kExt4, 16);
    sb.MakeDir("/volumeSATA/satashare");
    sb.MakeDir("/volumeSATA/satashare1-1");
    sb.WriteFile(kSmbConf, "[global]\n\tworkgroup=WORKGROUP\n");
    // The database's values are scrambled with the factory's key.
    sb.WriteFile(disktest::kFactory, "dbscramblekey=\"table set key\"\ndbscramblesalt=\"Db\"\n");
}

TEST(SataDevEnum, ANameOfTwoCharactersOrMore) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(0, VEXOSataDevEnum());  // no table
    struct Case {
        const char *table;
        int answer;
    } cases[] = {
        {"", 0},
        {"\n\n", 0},
        {"a\n b=sdq\n=c\n\t=\n", 0},  // only one-character names
        {"a\nsdq=/sys/block/sdq\n", 1},
        {" \t=sdm\n", 1},
        {"hdc", 1},
    };
    for (const Case &c : cases) {
        coretest::WriteText(VEXO_SATA_TABLE, c.table);
        EXPECT_EQ(c.answer, VEXOSataDevEnum()) << c.table;
    }

    // A table that cannot be read: no disk, 0x0A00.
    ASSERT_EQ(0, unlink(VEXO_SATA_TABLE));
    ASSERT_EQ(0, mkdir(VEXO_SATA_TABLE, 0755));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VEXOSataDevEnum());
    EXPECT_EQ(VLIBC_E_READ, VLIBCErrGet());
}

TEST(SataGetVolInfo, TheDisksFileSystemAndItsShare) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    SataSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(0, mount("/dev/sdq", "/volumeSATA/satashare", "ext4", 0, nullptr)) << strerror(errno);
    ASSERT_EQ(0, mkdir("/volumeSATA/satashare/media", 0755));
    coretest::WriteText("/volumeSATA/satashare/media/big", std::string(3 * 1024 * 1024, 'x'));
    sync();
    const auto [total, used] = SizesOf("/volumeSATA/satashare");
    ASSERT_GE(used, 3u);

    // The share on the neighbouring mount point comes first in key order: only
    // a share at the mount point or under it belongs to the disk.
    struct Case {
        std::vector<std::pair<std::string, std::string>> shares;
        const char *name;
        const char *path;
    } cases[] = {
        {{{"esata1", "/volumeSATA/satashare1-1"}, {"satashare", "/volumeSATA/satashare"}, {"public", "/volume1/public"}},
         "satashare", "/volumeSATA/satashare"},
        {{{"esata1", "/volumeSATA/satashare1-1"}, {"Media", "/volumeSATA/satashare/media"}, {"satashare", "/volumeSATA/satashare"}},
         "Media", "/volumeSATA/satashare/media"},
        {{{"esata1", "/volumeSATA/satashare1-1"}, {"public", "/volume1/public"}}, "", ""},
        {{}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteShareDb(c.shares);
        EXT_VOLUME_INFO info;
        memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(0, VEXOSataGetVolInfo("sdq", &info));
        EXPECT_EQ((Vol{total, used, 0, c.name, c.path, "ext4", "External SATA Disk", "/volumeSATA/satashare"}),
                  AsVol(info));
    }
}

TEST(SataGetVolInfo, MountLinesOfTheDisk) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    SataSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    // The mount points lie on a file system of their own, whose sizes stay put.
    ASSERT_EQ(0, mount("satasrc", "/volumeSATA", "tmpfs", 0, "size=4m")) << strerror(errno);
    const std::string deep = "/volumeSATA/" + std::string(140, 'd');
    for (const std::string &dir : {std::string("/volumeSATA/satashare"), std::string("/volumeSATA/satashare1-1"), deep}) {
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755)) << dir;
    }
    coretest::WriteText("/volumeSATA/satashare/data", std::string(1024 * 1024, 'x'));
    WriteShareDb({{"satashare", "/volumeSATA/satashare"}, {"esata1", "/volumeSATA/satashare1-1"}});
    const auto [total, used] = SizesOf("/volumeSATA/satashare");
    ASSERT_EQ(4u, total);
    ASSERT_EQ(1u, used);
    const char *display = "External SATA Disk";

    struct Case {
        std::string table;
        const char *dev;
        Vol vol;
    } cases[] = {
        // Only the first line of the disk counts, and only a whole line of six fields.
        {"/dev/sdq1 /volumeSATA/satashare ext4 rw,relatime 0 0\n/dev/sdq2 /volumeSATA/satashare1-1 ext3 rw 0 0\n",
         "sdq", {total, used, 0, "satashare", "/volumeSATA/satashare", "ext4", display, "/volumeSATA/satashare"}},
        {"none /volumeSATA/x aufs rw 0 0\n/dev/sdq /volumeSATA/y aufs rw 0 0\n/dev/sdq1 /volumeSATA/satashare1-1 ext4 rw 0\n"
         "/dev/sdq2\t/volumeSATA/satashare1-1\text3\trw\t0\t0\n",
         "sdq", {total, used, 0, "esata1", "/volumeSATA/satashare1-1", "ext3", display, "/volumeSATA/satashare1-1"}},
        {"/dev/sdq1 /volumeSATA/satashare fuseblk rw,user_id=0 0 0\n",
         "sdq", {total, used, 0, "satashare", "/volumeSATA/satashare", "ntfs", display, "/volumeSATA/satashare"}},
        {"/dev/sdq1 /volumeSATA/satashare ext4 rw,errors=corrupt 0 0\n",
         "sdq", {total, used, 1, "satashare", "/volumeSATA/satashare", "ext4", display, "/volumeSATA/satashare"}},
        // A mount point that cannot be asked for its sizes.
        {"/dev/sdq1 /volumeSATA/gone ext4 rw,corrupt 0 0\n", "sdq", {0, 0, 2, "", "", "ext4", display, "/volumeSATA/gone"}},
        // A long mount point is cut in the record, and asked whole.
        {"/dev/sdq1 " + deep + " ext4 rw 0 0\n", "sdq",
         {total, used, 0, "", "", "ext4", display, deep.substr(0, 127)}},
        // A disk whose name begins like this one's is another disk.
        {"/dev/sdqa1 /volumeSATA/satashare ext4 rw 0 0\n/dev/sdq1a /volumeSATA/satashare ext4 rw 0 0\n"
         "/dev/sdq2 /volumeSATA/satashare1-1 ext3 rw 0 0\n",
         "sdq", {total, used, 0, "esata1", "/volumeSATA/satashare1-1", "ext3", display, "/volumeSATA/satashare1-1"}},
        // No file system of the disk is mounted.
        {"/dev/sdr1 /volumeSATA/satashare ext4 rw 0 0\n", "sdq", {0, 0, 0, "", "", "", display, ""}},
        // A disk that cannot be read.
        {"/dev/sdr1 /volumeSATA/satashare ext4 rw 0 0\n", "sdr", {total, used, 2, "satashare", "/volumeSATA/satashare", "ext4", display, "/volumeSATA/satashare"}},
        {"", "sdr", {0, 0, 2, "", "", "", display, ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        disktest::UseFixtureMounts(c.table);
        EXT_VOLUME_INFO info;
        memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(0, VEXOSataGetVolInfo(c.dev, &info));
        EXPECT_EQ(c.vol, AsVol(info));
    }

    EXT_VOLUME_INFO info;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSataGetVolInfo(nullptr, &info));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSataGetVolInfo("sdq", nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
}

}  // namespace
