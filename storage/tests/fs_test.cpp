/*
 * Tests the queries that turn file system names into ids and masks, describe mounted file systems,
 * list mount points and report type and free space. Name and argument checks run directly, while
 * tests that mount something first require a sandbox and do their work after VEXO_SANDBOX_BODY.
 * There they mount small tmpfs, proc or ext2 file systems at chosen paths and compare the answers
 * with what they have just mounted. The kernel's mount table and the current directory are the
 * state the queries depend on, so the order of mounts, unmounts and chdir calls matters.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../../tests/sandbox/sandbox.h"
#include "vexo/fs.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

using vexotest::BootFs;
using vexotest::Sandbox;

// Creates each prefix that ends before a slash or at the end of the path, so "/a/b" makes "/a" and
// then "/a/b". Starting at 1 skips the empty prefix before the leading slash. Results of mkdir are
// ignored because parents often exist already; a real failure shows up in the mount that follows.
void MkdirP(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), 0755);
        }
    }
}

// Mounts inside the sandbox; the mount namespace goes with it.
void MountTmpfs(const std::string &dir, const char *source, unsigned long flags = 0) {
    MkdirP(dir);
    // A failed ASSERT returns from this helper only, so the calling test still runs on. The 1m
    // limit is what the size checks rely on: 1024 * 1024 bytes in total.
    ASSERT_EQ(mount(source, dir.c_str(), "tmpfs", flags, "size=1m"), 0) << dir << ": " << strerror(errno);
}

// Returns the paths in the order the query lists them, which the filter tests compare exactly. The
// strings are copied before the list that owns them is freed.
std::vector<std::string> Enum(const FS_PATH_FILTER *filter) {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    EXPECT_EQ(VEXOFSPathEnum(&list, filter), 0);
    std::vector<std::string> out(list->ppszItem, list->ppszItem + list->nItem);
    VLIBCSzListFree(list);
    return out;
}

bool Has(const std::vector<std::string> &v, const std::string &s) {
    for (const auto &x : v) {
        if (x == s) {
            return true;
        }
    }
    return false;
}

TEST(FSNames, IdsAndMasks) {
    // The order matters: a name's index is its expected id, and 1 shifted by that index its mask.
    // "udf" is at index 8, hence 0x100.
    const char *names[] = {"reiserfs", "vfat", "ext3", "ext4", "ntfs", "cifs", "hfsplus", "iso9660", "udf"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(VEXOFSGetFSIdByName(names[i]), i) << names[i];
        EXPECT_EQ(VEXOFSNameToMask(names[i]), 1 << i) << names[i];
    }
    EXPECT_EQ(VEXOFSNameToMask("udf"), 0x100);
    // Near misses show that the whole name must match: "ext" is only a prefix, "EXT4" differs in
    // case and "ext4 " has a trailing blank.
    for (const char *bad : {"xfs", "ext", "EXT4", "ext4 ", ""}) {
        EXPECT_EQ(VEXOFSGetFSIdByName(bad), -1) << bad;
        EXPECT_EQ(VEXOFSNameToMask(bad), 0) << bad;
    }
    EXPECT_EQ(VEXOFSGetFSIdByName(nullptr), -1);
    EXPECT_EQ(VEXOFSNameToMask(nullptr), 0);
}

TEST(FSNames, BadArguments) {
    EXPECT_EQ(VEXOFSAvailSizeGet(nullptr), 0u);
    EXPECT_EQ(VEXOFSAvailSizeGet("/nonexistent/vexo/path"), 0u);
    // Cleared first so that an error left by an earlier call can't satisfy the check below.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOFSHasMountPoint(nullptr), 255);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VEXOFSPathEnum(nullptr, nullptr), -1);
    VLIBC_SZLIST *none = nullptr;
    EXPECT_EQ(VEXOFSPathEnum(&none, nullptr), -1);
    // Pointing the variable at itself gives it a non-null value, so the null check below proves
    // that the failing call reset it.
    FS_INFO **slots = reinterpret_cast<FS_INFO **>(&slots);
    EXPECT_EQ(FSInfoGetAll(nullptr, &slots), -1);
    EXPECT_EQ(slots, nullptr);
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    EXPECT_EQ(FSInfoGetAll(list, nullptr), -1);
    VLIBCSzListFree(list);
    FS_INFO *info = nullptr;
    EXPECT_EQ(FSInfoGet(nullptr, &info), -1);
    EXPECT_EQ(FSInfoGet("/", nullptr), -1);
    FSInfoFree(nullptr);
}

TEST(FSNames, InvalidNameIsLogged) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(VEXOFSGetFSIdByName("xfs"), -1);
    EXPECT_TRUE(sb.SyslogHas("xfs is not valid file system name."));
}

// Real tmpfs and ext2 mounts, one of them read-only, one ext2 image mounted as ext4.
TEST(FSInfo, RecordsOfMountedFileSystems) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.AddBootPartition(2, BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);

    MountTmpfs("/volume1", "vol1src");
    MkdirP("/volumeUSB1/usbshare");
    ASSERT_EQ(mount("/dev/vexoboot2", "/volumeUSB1/usbshare", "ext2", MS_RDONLY, nullptr), 0) << strerror(errno);
    MkdirP("/tmp/procmnt");
    ASSERT_EQ(mount("proc", "/tmp/procmnt", "proc", 0, nullptr), 0) << strerror(errno);

    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    // Two of the four paths should be described: "/nothere" isn't mounted and proc isn't a
    // supported kind.
    for (const char *p : {"/volume1", "/volumeUSB1/usbshare", "/nothere", "/tmp/procmnt"}) {
        ASSERT_GE(VLIBCSzListPush(&list, p), 0);
    }
    FS_INFO **slots = nullptr;
    // The result counts the filled slots, not the list items. Slots keep the positions of the
    // list, so a path without a record leaves a null in its place.
    ASSERT_EQ(FSInfoGetAll(list, &slots), 2);
    ASSERT_NE(slots, nullptr);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_STREQ(slots[0]->szMountPoint, "/volume1");
    EXPECT_STREQ(slots[0]->szDevice, "vol1src");
    EXPECT_EQ(slots[0]->fsType, FS_TYPE_EXT3);  // tmpfs
    EXPECT_EQ(slots[0]->mountMode, FS_MOUNT_RW);
    EXPECT_EQ(slots[0]->ullTotalBytes, 1024u * 1024u);
    EXPECT_EQ(slots[0]->ullAvailBytes, 1024u * 1024u);
    ASSERT_NE(slots[1], nullptr);
    EXPECT_STREQ(slots[1]->szMountPoint, "/volumeUSB1/usbshare");
    EXPECT_STREQ(slots[1]->szDevice, "/dev/vexoboot2");
    EXPECT_EQ(slots[1]->fsType, FS_TYPE_EXT3);
    EXPECT_EQ(slots[1]->mountMode, FS_MOUNT_RO);
    // The expected total comes from statfs, as block size times block count. The 6 MiB bound below
    // keeps the comparison from passing on a tiny or zero size.
    struct statfs st;
    ASSERT_EQ(statfs("/volumeUSB1/usbshare", &st), 0);
    EXPECT_EQ(slots[1]->ullTotalBytes, uint64_t(st.f_bsize) * st.f_blocks);
    EXPECT_GT(slots[1]->ullTotalBytes, 6u * 1024 * 1024);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[3], nullptr);  // proc is none of the system's kinds
    // Each record is freed on its own and then the array; FSInfoFree accepts the null slots.
    for (int i = 0; i < 4; ++i) {
        FSInfoFree(slots[i]);
    }
    free(slots);
    VLIBCSzListFree(list);

    // Starts non-null again, to show that finding nothing returns 0 and also clears the pointer.
    FS_INFO *info = reinterpret_cast<FS_INFO *>(&info);
    EXPECT_EQ(FSInfoGet("/nothere", &info), 0);
    EXPECT_EQ(info, nullptr);

    // The same device mounted as ext4: kind 3 from the mount table, 2 from the magic number.
    ASSERT_EQ(umount("/volumeUSB1/usbshare"), 0);
    MkdirP("/volume2");
    ASSERT_EQ(mount("/dev/vexoboot2", "/volume2", "ext4", 0, nullptr), 0) << strerror(errno);
    ASSERT_EQ(FSInfoGet("/volume2", &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fsType, FS_TYPE_EXT4);
    EXPECT_EQ(info->mountMode, FS_MOUNT_RW);
    FSInfoFree(info);
    EXPECT_EQ(VEXOGetFSType("/volume2", 0), FS_TYPE_EXT3);
    EXPECT_EQ(VEXOGetFSType("/tmp/procmnt", 0), -1);
    EXPECT_EQ(umount("/volume2"), 0);
}

TEST(FSInfo, MountPointListedTwiceCountsOnce) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    MountTmpfs("/volume1", "lower");
    MountTmpfs("/volume1", "upper");
    FS_INFO *info = nullptr;
    ASSERT_EQ(FSInfoGet("/volume1", &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->szDevice, "upper");  // described by its last entry
    FSInfoFree(info);

    MountTmpfs("/volume3", "other");
    // Twice in the list, mounted once: the search goes on from the last match and wraps.
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    // The table has /volume1, /volume1, /volume3, while the list names /volume3 first. The result
    // is 2 rather than 3, since a second entry for one path fills the same slot.
    for (const char *p : {"/volume3", "/volume1", "/x"}) {
        ASSERT_GE(VLIBCSzListPush(&list, p), 0);
    }
    FS_INFO **slots = nullptr;
    ASSERT_EQ(FSInfoGetAll(list, &slots), 2);
    EXPECT_NE(slots[0], nullptr);
    EXPECT_NE(slots[1], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    for (int i = 0; i < 3; ++i) {
        FSInfoFree(slots[i]);
    }
    free(slots);
    VLIBCSzListFree(list);
}

TEST(FSInfo, LongMountPointIsCut) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    // The path has 410 characters: 9 for "/volume1/", 200, a slash and 200. The record keeps the
    // first 255, but the lookup still has to match the full path.
    const std::string dir = "/volume1/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    MountTmpfs(dir, "longsrc");
    FS_INFO *info = nullptr;
    ASSERT_EQ(FSInfoGet(dir.c_str(), &info), 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->szMountPoint), dir.substr(0, 255));
    EXPECT_STREQ(info->szDevice, "longsrc");
    FSInfoFree(info);
    // Nothing is mounted on /volume1 itself; a mount point somewhere below it is enough. The
    // overlong path further down lies beneath the mount and so gives 0.
    EXPECT_EQ(VEXOFSHasMountPoint("/volume1"), 1);
    EXPECT_EQ(VEXOFSHasMountPoint(dir.c_str()), 1);
    EXPECT_EQ(VEXOFSHasMountPoint((dir + "/" + std::string(3000, 'c')).c_str()), 0);
}

// A mount point whose escaped form makes its mount-table line far longer than a page.
TEST(FSInfo, LongEscapedMountTableLine) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    std::string dir = "/volume1";
    // The path reaches 8 + 12 * 201 + 4 = 2424 characters, which is still a valid path length, but
    // its escaped form takes 8 + 12 * 801 + 4 = 9624.
    for (int i = 0; i < 12; ++i) {
        dir += "/" + std::string(200, ' ');  // each blank stands as "\\040" in the table
    }
    dir += "/end";
    MountTmpfs(dir, "spaced");
    std::vector<std::string> all = Enum(nullptr);
    EXPECT_TRUE(Has(all, dir));
    for (const auto &p : all) {
        EXPECT_TRUE(p == dir || p.size() < 200) << p.size();  // no cut-off piece of it
    }
    FS_INFO *info = nullptr;
    ASSERT_EQ(FSInfoGet(dir.c_str(), &info), 1);
    EXPECT_EQ(std::string(info->szMountPoint), dir.substr(0, 255));
    EXPECT_STREQ(info->szDevice, "spaced");
    FSInfoFree(info);
}

TEST(FSPath, EnumFiltersAndHasMountPoint) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    MountTmpfs("/volume1", "v1");
    MountTmpfs("/volume10", "v10");
    MountTmpfs("/volumeUSB1/usbshare", "usb", MS_RDONLY);
    MountTmpfs("/volumeUSB2/usbshare", "usb2");

    std::vector<std::string> all = Enum(nullptr);
    for (const char *p : {"/volume1", "/volume10", "/volumeUSB1/usbshare", "/volumeUSB2/usbshare", "/"}) {
        EXPECT_TRUE(Has(all, p)) << p;
    }
    // With flags 0 only the prefix selects. It is a plain string prefix, so "/volume" below also
    // takes in the /volumeUSB paths.
    FS_PATH_FILTER usb = {"/volumeUSB", 0};
    EXPECT_EQ(Enum(&usb), (std::vector<std::string>{"/volumeUSB1/usbshare", "/volumeUSB2/usbshare"}));
    FS_PATH_FILTER ro = {"/volume", FS_PATH_FILTER_RO};
    EXPECT_EQ(Enum(&ro), (std::vector<std::string>{"/volumeUSB1/usbshare"}));
    FS_PATH_FILTER rw = {"/volume", FS_PATH_FILTER_RW};
    EXPECT_EQ(Enum(&rw), (std::vector<std::string>{"/volume1", "/volume10", "/volumeUSB2/usbshare"}));
    // Both flags together accept either mode rather than demanding both, which leaves the four
    // mounts under "/volume".
    FS_PATH_FILTER both = {"/volume", FS_PATH_FILTER_RW | FS_PATH_FILTER_RO};
    EXPECT_EQ(Enum(&both).size(), 4u);

    // The list is appended to.
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    ASSERT_GE(VLIBCSzListPush(&list, "first"), 0);
    ASSERT_EQ(VEXOFSPathEnum(&list, &usb), 0);
    ASSERT_EQ(list->nItem, 3);
    EXPECT_STREQ(list->ppszItem[0], "first");
    VLIBCSzListFree(list);

    // A path counts if it is a mount point or a parent of one, compared by whole components:
    // "/volumeUSB1" holds usbshare, but "/volumeUSB" is only part of a name. A trailing slash is
    // ignored, and "/volume1/sub" fails because it merely lies inside a mount.
    struct {
        const char *path;
        int rc;
    } const cases[] = {
        {"/volume1", 1},  {"/volume1/", 1}, {"/volume10", 1}, {"/volume100", 0}, {"/volumeUSB1", 1},
        {"/volumeUSB", 0}, {"/volume", 0},  {"/", 1},         {"", 1},            {"/volume1/sub", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VEXOFSHasMountPoint(c.path), c.rc) << c.path;
    }
    // The answer has to follow the current mount table, and the remaining /volume1 must not stand
    // in for /volume10.
    ASSERT_EQ(umount("/volume10"), 0);
    EXPECT_EQ(VEXOFSHasMountPoint("/volume10"), 0);
    EXPECT_EQ(VEXOFSHasMountPoint("/volume1"), 1);
}

// A mount table of many pages is read to its end by every query.
TEST(FSPath, MountTableOfManyPages) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    constexpr int kMounts = 300;
    ASSERT_TRUE(coretest::MountMany("/volumeUSB9", kMounts, [](int i) { return "usb" + std::to_string(i); }))
        << strerror(errno);
    // Mounts are numbered from 0, so the last is "/volumeUSB9/299" with source "usb299". It is
    // found only if reading goes on to the end of the table.
    const std::string last = "/volumeUSB9/" + std::to_string(kMounts - 1);

    FS_PATH_FILTER usb = {"/volumeUSB9/", 0};
    std::vector<std::string> listed = Enum(&usb);
    ASSERT_EQ(static_cast<size_t>(kMounts), listed.size());
    EXPECT_EQ(last, listed.back());
    EXPECT_EQ(1, VEXOFSHasMountPoint(last.c_str()));

    FS_INFO *info = nullptr;
    ASSERT_EQ(1, FSInfoGet(last.c_str(), &info));
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ(("usb" + std::to_string(kMounts - 1)).c_str(), info->szDevice);
    FSInfoFree(info);
}

TEST(FSPath, TypeAndAvailableSize) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    MountTmpfs("/volume1", "v1");
    MkdirP("/tmp/procmnt");
    ASSERT_EQ(mount("proc", "/tmp/procmnt", "proc", 0, nullptr), 0) << strerror(errno);

    EXPECT_EQ(VEXOGetFSType("/volume1", 0), FS_TYPE_EXT3);
    // With 1 as second argument, a missing or null path takes the type of the current directory;
    // with 0 it gives -1. The chdir calls therefore decide the results that follow.
    ASSERT_EQ(chdir("/volume1"), 0);
    EXPECT_EQ(VEXOGetFSType("/volume1/missing", 1), FS_TYPE_EXT3);
    EXPECT_EQ(VEXOGetFSType(nullptr, 1), FS_TYPE_EXT3);
    EXPECT_EQ(VEXOGetFSType("/volume1/missing", 0), -1);
    EXPECT_EQ(VEXOGetFSType(nullptr, 0), -1);
    ASSERT_EQ(chdir("/tmp/procmnt"), 0);
    EXPECT_EQ(VEXOGetFSType("/volume1/missing", 1), -1);  // proc is none of the kinds
    ASSERT_EQ(chdir("/volume1"), 0);
    // A regular file used as a parent directory makes the lookup fail with ENOTDIR instead of
    // ENOENT.
    int fd = creat("/volume1/file", 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // A failure other than a missing path never falls back to the current directory.
    EXPECT_EQ(VEXOGetFSType("/volume1/file/x", 1), -1);  // ENOTDIR

    EXPECT_EQ(VEXOFSAvailSizeGet("/volume1"), 1024u * 1024u);
    ASSERT_EQ(truncate("/volume1/file", 0), 0);
    std::string block(256 * 1024, 'x');
    FILE *fp = fopen("/volume1/file", "w");
    ASSERT_NE(fp, nullptr);
    fwrite(block.data(), 1, block.size(), fp);
    // Closing flushes the buffered data, so all 256 KiB are charged to the tmpfs before it is
    // measured: 1024 - 256 = 768 KiB remain. The query is given the file's path and answers for
    // the file system holding it.
    fclose(fp);
    EXPECT_EQ(VEXOFSAvailSizeGet("/volume1/file"), 768u * 1024u);
    // Leaves /volume1, since a current directory inside a mount keeps it busy.
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
