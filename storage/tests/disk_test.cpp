// Disk names and paths, disk facts on loop-backed images bound at /dev/sdX with
// a fixture /sys, the swap list of the settings and the dd progress files.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/disk.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"

namespace {

using disktest::InChild;
using disktest::SeverityOf;

// The platform's own request number, not the 32-bit appliance's 0x80041272.
static_assert(BLKGETSIZE64 == 0x80081272);
// Pins the record at 16 bytes, so a field added or widened stops the build here, before the
// four-value initialisers and whole-record comparisons below are affected.
static_assert(sizeof(DISK_PATH_INFO) == 16);


// Whether some log line (after "unit:line ") matches the pattern whole.
bool SyslogMatches(const vexotest::Sandbox &sb, const std::string &pattern) {
    // Callers have to escape the brackets and parentheses of the log text, and write \d+ for
    // numbers that may differ between runs or edits.
    std::regex re(pattern);
    for (const std::string &t : sb.SyslogTexts()) {
        if (std::regex_match(t, re)) {
            return true;
        }
    }
    return false;
}

// Each table row gives the function a size that may be smaller than the real buffer. The size
// limits are thus tested at their exact edge while the memory behind them stays large enough.
TEST(DiskNames, PartitionNumbersNamesAndPaths) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    // The number starts at a digit other than zero, so "sda01" splits into "sda0" and 1, and
    // "sdb0" has no number. A result of 0 means a whole disk and -1 a refusal. The lead needs room
    // for its NUL: "sdc" fits in size 4, and "/dev/sdabc" with size 5 stops after "/dev".
    struct NumCase {
        const char *path;
        int size;
        int number;
        const char *lead;
    } nums[] = {
        {"sda3", 32, 3, "sda"},
        {"sda", 32, 0, "sda"},
        {"/dev/md2", 32, 2, "/dev/md"},
        {"md0", 32, 0, "md0"},  // '0' belongs to the leading part
        {"sdb0", 32, 0, "sdb0"},
        {"sdga15", 32, 15, "sdga"},
        {"sda01", 32, 1, "sda0"},
        {"3", 32, -1, ""},  // nothing before the number
        {"", 32, -1, ""},
        {"/dev/sdabc", 5, -1, "/dev"},  // the leading part ends before the number
        {"sdc4", 4, 4, "sdc"},
        {"sdc4", 1, -1, ""},
    };
    for (const NumCase &c : nums) {
        char buf[32];
        // Filled with 'Z', the buffer has no NUL of its own, so a call that leaves out the
        // terminator or writes nothing shows up in the string comparison.
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(c.number, VEXODiskPartitionNumGet(c.path, buf, c.size)) << c.path << " " << c.size;
        EXPECT_STREQ(c.lead, buf) << c.path << " " << c.size;
    }
    char buf[64];
    // The error code is cleared before a call whose code is checked, since a value left by an
    // earlier failure could otherwise satisfy the check.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskPartitionNumGet(nullptr, buf, 32));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODiskPartitionNumGet("sda1", buf, 0));

    // The size is compared with the uncut path, not with the result. "/dev/sda5" has 9 characters,
    // so size 9 passes and size 8 is refused. Without a number nothing is cut, and the 8
    // characters of "/dev/sda" need 9 bytes.
    struct RemoveCase {
        const char *path;
        int size;
        const char *cut;  // nullptr: refused
    } removes[] = {
        {"/dev/sda5", 32, "/dev/sda"},
        {"/dev/md2", 32, "/dev/md"},
        {"sdga15", 32, "sdga"},
        {"/dev/sda", 32, "/dev/sda"},
        {"/dev/sda5", 9, "/dev/sda"},  // the cut path fits
        {"/dev/sda5", 8, nullptr},     // below the path's length
        {"/dev/sda", 8, nullptr},      // no digit: the whole path needs its NUL
    };
    for (const RemoveCase &c : removes) {
        memset(buf, 'Z', sizeof buf);
        // The last byte ends the filler, so that the buffer can be read as a string even when the
        // call has not touched it.
        buf[sizeof buf - 1] = '\0';
        EXPECT_EQ(c.cut ? 0 : -1, VEXODiskPartitionNumRemove(c.path, buf, c.size)) << c.path << " " << c.size;
        if (c.cut) {
            EXPECT_STREQ(c.cut, buf);
        } else {
            // A refusal must leave the output alone: all 63 filler characters are still there,
            // with no partly copied path.
            EXPECT_EQ(std::string(sizeof buf - 1, 'Z'), buf);
        }
    }
    // The numbers are syslog severities: 3 is an error and 7 a debug message. A size that is too
    // small is thus logged as an error, a null path or zero size only for debugging.
    EXPECT_EQ(3, SeverityOf(sb, "buffer size of szDiskPath should be longer than string length of szPartPath"));
    EXPECT_EQ(-1, VEXODiskPartitionNumRemove(nullptr, buf, 8));
    EXPECT_EQ(-1, VEXODiskPartitionNumRemove("sda", buf, 0));
    EXPECT_EQ(7, SeverityOf(sb, "Bad parameters"));

    // A leading "/dev/" is dropped and the number appended. "sdc5" fills size 5 with its NUL,
    // while "sdc15" would need 6. In the last row the disk name of 36 characters keeps its first
    // 31 and then gets the number, which makes 32 characters. Partition 0 is refused because it
    // would name no partition.
    struct NameCase {
        const char *disk;
        int part;
        int size;
        const char *name;  // nullptr: refused
    } names[] = {
        {"/dev/sdc", 5, 32, "sdc5"},
        {"sdc", 3, 32, "sdc3"},
        {"/dev/sdga", 12, 32, "sdga12"},
        {"/dev/sdc", 5, 5, "sdc5"},
        {"/dev/sdc", 15, 5, nullptr},  // would be cut to another partition
        {"/dev/vexoboot1", 1, 32, nullptr},
        {"vexoboot", 2, 32, nullptr},
        {"/dev/sdc", 0, 32, nullptr},
        {"/dev/sdabcdefghijklmnopqrstuvwxyzabcdefgh", 1, 64, "sdabcdefghijklmnopqrstuvwxyzabc1"},
    };
    for (const NameCase &c : names) {
        memset(buf, 'Z', sizeof buf);
        buf[sizeof buf - 1] = '\0';
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.name ? 0 : -1, VEXODiskDevicePartitionNameGet(c.disk, c.part, buf, c.size)) << c.disk;
        if (c.name) {
            EXPECT_STREQ(c.name, buf);
        }
    }
    EXPECT_EQ(3, SeverityOf(sb, "we don't generate vexoboot partition name here"));
    VLIBCErrCodeSet(0);
    // A buffer that is too small has its own error code, so a caller can tell it from a bad
    // argument.
    EXPECT_EQ(-1, VEXODiskDevicePartitionNameGet("/dev/sdc", 15, buf, 4));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());

    // "/dev/sdc3" has 9 characters, so size 10 is the smallest that holds it with its NUL; size 9
    // is refused below. A bare "sdga" gets the "/dev/" prefix added.
    EXPECT_EQ(0, VEXODiskDevicePartitionPathGet("/dev/sdc", 3, buf, 10));
    EXPECT_STREQ("/dev/sdc3", buf);
    EXPECT_EQ(0, VEXODiskDevicePartitionPathGet("sdga", 5, buf, 64));
    EXPECT_STREQ("/dev/sdga5", buf);
    EXPECT_EQ(-1, VEXODiskDevicePartitionPathGet("/dev/sdc", 3, buf, 9));
    EXPECT_EQ(-1, VEXODiskDevicePartitionPathGet("/dev/vexoboot2", 1, buf, 64));
    EXPECT_EQ(3, SeverityOf(sb, "fail to get device partition name"));
}

TEST(DiskNames, PortKindToDiskKind) {
    // The index is the port kind and the value the disk kind expected for it. The kinds with a
    // counterpart give distinct single bits, and -1 marks the others. The loop runs past the last
    // mapped kind, 7, to check that larger numbers are refused too.
    const int want[] = {-1, 1, 8, 2, 4, -1, -1, 32, -1, -1};
    for (int port = 0; port < 10; ++port) {
        EXPECT_EQ(want[port], DiskPortTypeToDiskType(port)) << port;
    }
    EXPECT_EQ(-1, DiskPortTypeToDiskType(-1));
}

TEST(DiskPathParse, DiskIndexKindUnitAndPartition) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::PortFixture(sb);
    // The list holds both a one-letter and a two-letter name starting with "sdn", which lets the
    // cases below tell the index of the disk from the number of the unit.
    disktest::EunitHost(sb, "host1", "/dev/sdm,/dev/sdn,/dev/sdnb");
    VEXO_SANDBOX_BODY(sb);

    // The values are disk index, kind, unit and partition. The index is the letter's place in the
    // alphabet, so "sdq1" gives 'q' - 0x60 = 17. Only expansion-unit disks have a unit here, taken
    // from the first letter after "sd": "sdm" gives 13, and "sdnb" gives 14 for its 'n'. For names
    // that do not start with "sd" the first letter of the name is used.
    struct Case {
        const char *path;
        DISK_PATH_INFO info;
    } cases[] = {
        {"/dev/sda3", {1, DISK_TYPE_INTERNAL, 0, 3}},
        {"sdb", {2, DISK_TYPE_INTERNAL, 0, 0}},
        {"sde", {5, DISK_TYPE_ESATA, 0, 0}},
        {"/dev/sdq1", {17, DISK_TYPE_USB, 0, 1}},
        {"sdy2", {25, DISK_TYPE_CACHE, 0, 2}},
        {"sdm", {13, DISK_TYPE_EUNIT, 13, 0}},
        // More than one character after "sd": the position in the unit's list,
        // 0 when no unit can be asked (this unit has no expansion-unit support).
        {"/dev/sdnb", {0, DISK_TYPE_EUNIT, 14, 0}},
        {"sdnb2", {0, DISK_TYPE_EUNIT, 14, 2}},
        {"sdm3", {13, DISK_TYPE_EUNIT, 13, 3}},  // a partition of a one-letter disk
        // Kinds without a disk kind are internal disks.
        {"/dev/vexoboot1", {'v' - 0x60, DISK_TYPE_INTERNAL, 0, 1}},
        {"isd0", {'i' - 0x60, DISK_TYPE_INTERNAL, 0, 0}},
        {"sdz", {26, DISK_TYPE_INTERNAL, 0, 0}},
    };
    for (const Case &c : cases) {
        // None of the cases expects -9, so a field the parser forgets to write makes the
        // comparison fail.
        DISK_PATH_INFO got = {-9, -9, -9, -9};
        EXPECT_EQ(0, VEXODiskPathParse(c.path, &got)) << c.path;
        EXPECT_EQ(c.info, got) << c.path;
    }
    EXPECT_EQ(3, SeverityOf(sb, "Unknown diskType"));

    DISK_PATH_INFO info = {-9, -9, -9, -9};
    EXPECT_EQ(-1, VEXODiskPathParse("hda", &info));
    EXPECT_EQ(3, SeverityOf(sb, "bad paramters: unknown device, disk path: hda"));
    // An unknown device leaves the caller's record as it was.
    EXPECT_EQ(-9, info.diskIndex);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskPathParse(nullptr, &info));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODiskPathParse("sda", nullptr));

    // Container and slot: the path info's own for all kinds but the expansion unit.
    int cnr = -9, slot = -9;
    ASSERT_EQ(0, VEXODiskPathParse("/dev/sdc3", &info));
    EXPECT_EQ(0, VEXODiskGetCnrIdxShift(&info, "/dev/sdc3", &cnr, &slot));
    EXPECT_EQ(0, cnr);
    EXPECT_EQ(3, slot);
    ASSERT_EQ(0, VEXODiskPathParse("sdm", &info));
    // An expansion-unit disk cannot be answered from the path info alone. The unit has to be
    // asked, and the one in this fixture has no support for that.
    EXPECT_EQ(-1, VEXODiskGetCnrIdxShift(&info, "sdm", &cnr, &slot));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to enum ebox"));
    // The record still describes sdm, so the path itself is examined. "3" has nothing before its
    // number, the same input that the partition number test above expects to be refused.
    EXPECT_EQ(-1, VEXODiskGetCnrIdxShift(&info, "3", &cnr, &slot));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to get device name"));
    EXPECT_EQ(-1, VEXODiskGetCnrIdxShift(nullptr, "sdc", &cnr, &slot));
    EXPECT_EQ(-1, VEXODiskGetCnrIdxShift(&info, "sdc", &cnr, nullptr));
    EXPECT_EQ(3, SeverityOf(sb, "bad paramters"));
}

// The number is found in two steps: the first table leads from the device to its GUID, the second
// from that GUID back to the number in front of it. For example sdq gives GUID-A, and "3=GUID-A"
// gives 3. USB and eSATA each have their own pair of tables.
TEST(DiskPostfixNumber, FromTheGuidTables) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The quotes around GUID-B are not part of the value; sdr must still find "1=GUID-B".
    sb.WriteFile("/tmp/usbguidtab", "sdq=GUID-A\nsdr=\"GUID-B\"\nsds=GUID-C\n");
    // GUID-A is the beginning of GUID-AB, so a lookup that compared only a prefix could return 3
    // where 12 is right.
    sb.WriteFile("/usr/vexo/etc/usbno_guid.map", "1=GUID-B\n3=GUID-A\n12=GUID-AB\n");
    sb.WriteFile("/tmp/esataguidtab", "sde=GUID-E\n");
    sb.WriteFile("/usr/vexo/etc/esatano_guid.map", "2=GUID-E\n");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *dev;
        int kind;
        int rc;
        int number;
    } cases[] = {
        {"sdq", DISK_PORT_USB, 0, 3},
        {"sdr", DISK_PORT_USB, 0, 1},
        {"sds", DISK_PORT_USB, -1, -1},  // its GUID has no number
        {"sde", DISK_PORT_ESATA, 0, 2},
        {"sde", DISK_PORT_USB, -1, -1},
        {"sdq", DISK_PORT_INTERNAL, -1, -1},
    };
    for (const Case &c : cases) {
        // Starting from -9 shows that a failed lookup writes -1 to the output instead of leaving
        // it alone.
        int number = -9;
        EXPECT_EQ(c.rc, VEXODiskDevGetPostfixNumber(c.dev, &number, c.kind)) << c.dev << " " << c.kind;
        EXPECT_EQ(c.number, number) << c.dev << " " << c.kind;
    }
    EXPECT_EQ(3, SeverityOf(sb, "DISK_PORT_TYPE unsupported 1"));
    int number = -9;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskDevGetPostfixNumber("sdz", &number, DISK_PORT_USB));
    EXPECT_EQ(VLIBC_E_NOTFOUND, VLIBCErrGet());
    EXPECT_EQ(0, VEXODiskGuidGetPostfixNumber("GUID-AB", &number, DISK_PORT_USB));
    EXPECT_EQ(12, number);
    // GUID-E does have a number in the eSATA map, but a port kind without tables of its own must
    // not find it.
    EXPECT_EQ(-1, VEXODiskGuidGetPostfixNumber("GUID-E", &number, DISK_PORT_CACHE));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskDevGetPostfixNumber(nullptr, &number, DISK_PORT_USB));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODiskGuidGetPostfixNumber("GUID-A", nullptr, DISK_PORT_USB));
}

// A unit with a 5200 MiB disk at /dev/sda (a sparse image), a 1 MiB disk at
// /dev/sdb, a node of a device number without a disk at /dev/sdp and sysfs
// entries for sda and sdb.
constexpr uint64_t kSdaMiB = 5200;
void DiskFixture(vexotest::Sandbox &sb) {
    sb.UseFixtureSys();
    sb.WriteFile(disktest::kFactory, "internalportcfg=0xffff\nusbportcfg=0xff0000\n");
    sb.MakeDir("/sys/class/scsi_host");
    sb.AddBlockDevice("/dev/sda", vexotest::BootFs::kNone, int(kSdaMiB));
    sb.AddBlockDevice("/dev/sdb", vexotest::BootFs::kNone, 1);
    // In Linux's numbering major 8 has 16 minors for each disk, so 240 = 15 * 16 is the whole disk
    // sdp. The tests rely on the machine they run on having no disk of that number.
    sb.AddDeviceNode("/dev/sdp", S_IFBLK, 8, 240);
    // The second line checks that only the first is taken as the model. sdb gets no model file, so
    // that the failure to open one can be tested.
    sb.WriteFile("/sys/block/sda/device/model", "WDC WD40EFRX-68N\nsecond line\n");
    sb.WriteFile("/sys/block/sda/device/state", "running\n");
    sb.WriteFile("/sys/block/sdb/device/state", "offline\n");
    sb.WriteFile("/tmp/plain", "not a device\n");
}

TEST(DiskFacts, SizesAndExistence) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    DiskFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // The size query returns 1 for a disk, 0 for a node without a disk and -1 for a failure. It
    // counts sectors of 512 bytes, 2048 to the MiB, so sda has 5200 * 2048 = 10,649,600. The USB
    // query returns 0 on success and counts in MiB.
    uint64_t sectors = 7;
    EXPECT_EQ(1, VEXODiskSizeGet("/dev/sda", &sectors));
    EXPECT_EQ(kSdaMiB * 2048, sectors);
    EXPECT_EQ(1, VEXODiskIsExist("/dev/sda"));
    uint64_t mib = 7;
    EXPECT_EQ(0, VEXODiskUSBGetInfo("sdb", &mib));
    EXPECT_EQ(1u, mib);
    EXPECT_EQ(0, VEXODiskUSBGetInfo("sda", &mib));
    EXPECT_EQ(kSdaMiB, mib);

    // A node without a disk behind it is no device, and nothing is logged.
    sectors = 7;
    EXPECT_EQ(0, VEXODiskSizeGet("/dev/sdp", &sectors));
    EXPECT_EQ(7u, sectors);
    EXPECT_EQ(0, VEXODiskIsExist("/dev/sdp"));
    for (const std::string &t : sb.SyslogTexts()) {
        EXPECT_EQ(std::string::npos, t.find("/dev/sdp")) << t;
    }
    // The USB query differs from the size query here: a missing disk is a failure, and the output
    // is set to 0, where the size query left its 7.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskUSBGetInfo("sdp", &mib));
    EXPECT_EQ(VEXO_DISK_E_IO, VLIBCErrGet());
    EXPECT_EQ(0u, mib);

    EXPECT_EQ(-1, VEXODiskSizeGet("/dev/sdk", &sectors));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to open /dev/sdk, errno=No such file or directory"));
    EXPECT_EQ(-1, VEXODiskSizeGet("/tmp/plain", &sectors));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to ioctl /tmp/plain, errno=Inappropriate ioctl for device"));
    // Failures that give -1 from the size query become a plain 0 here; only a null path gives -1.
    // A caller that tests the result for non-zero would therefore take null as existing.
    EXPECT_EQ(0, VEXODiskIsExist("/dev/sdk"));
    EXPECT_EQ(0, VEXODiskIsExist("/tmp/plain"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskUSBGetInfo("sdk", &mib));
    EXPECT_EQ(VEXO_DISK_E_IO, VLIBCErrGet());

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskIsExist(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODiskUSBGetInfo(nullptr, &mib));
    EXPECT_EQ(-1, VEXODiskSizeGet(nullptr, &sectors));
}

TEST(DiskFacts, OneSectorAlsoPastFourGiB) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    DiskFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // Sector 8,388,613 lies past 4 GiB; in 32 bits its offset would be sector 5's.
    constexpr uint64_t kFar = 8388608 + 5;
    {
        int fd = open("/dev/sda", O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << strerror(errno);
        // The markers differ so that a wrong seek shows where it landed. Sector 8,388,613 starts
        // at byte 4,294,969,856; cut to 32 bits this becomes 2,560, which is sector 5, and the
        // read would return "NEAR" in place of "FAR".
        ASSERT_EQ(4, pwrite(fd, "NEAR", 4, 5 * 512));
        ASSERT_EQ(3, pwrite(fd, "FAR", 3, off_t(kFar * 512)));
        ASSERT_EQ(4, pwrite(fd, "LAST", 4, off_t((kSdaMiB * 2048 - 1) * 512)));
        // The sync brings a delayed write error to light here, where it would otherwise appear
        // later as a wrong sector.
        ASSERT_EQ(0, fsync(fd));
        close(fd);
    }
    char sector[512];
    ASSERT_EQ(0, VEXOReadOneSectorFromDev("/dev/sda", kFar, sector));
    EXPECT_EQ("FAR", std::string(sector, 3));
    ASSERT_EQ(0, VEXOReadOneSectorFromDev("sda", 5, sector));
    EXPECT_EQ("NEAR", std::string(sector, 4));
    ASSERT_EQ(0, VEXOReadOneSectorFromDev("sda", kSdaMiB * 2048 - 1, sector));
    EXPECT_EQ("LAST", std::string(sector, 4));
    // Nothing was written to sector 0, so all 512 bytes are compared with zero; this also shows
    // that nothing of the previous sector is left in the buffer.
    ASSERT_EQ(0, VEXOReadOneSectorFromDev("sda", 0, sector));
    EXPECT_EQ(std::string(512, '\0'), std::string(sector, 512));

    // Past the end: a short read.
    VLIBCErrCodeSet(0);
    // sdb has 1 MiB, which is sectors 0 to 2047, so 2048 is the first one past its end. The seek
    // succeeds there and the read fails.
    EXPECT_EQ(-1, VEXOReadOneSectorFromDev("/dev/sdb", 2048, sector));
    EXPECT_EQ(VEXO_DISK_E_IO, VLIBCErrGet());
    EXPECT_TRUE(SyslogMatches(sb, R"(VEXOReadOneSectorFromDev\(\d+\): failed to read device \[/dev/sdb\] \(errno = \d+\))"));
    // The sector is 2^56 - 1. Times 512 this wraps in 64 bits to 2^64 - 512, which as a signed
    // offset is -512, so the failure comes from the seek, with errno 22, EINVAL.
    EXPECT_EQ(-1, VEXOReadOneSectorFromDev("/dev/sdb", UINT64_MAX / 256, sector));
    EXPECT_TRUE(SyslogMatches(sb, R"(VEXOReadOneSectorFromDev\(\d+\): failed to seek device \[/dev/sdb\] \(errno = 22\))"));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOReadOneSectorFromDev("sdk", 0, sector));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_TRUE(SyslogMatches(sb, R"(VEXOReadOneSectorFromDev\(\d+\): failed to open device \[/dev/sdk\] \(errno = 2\))"));
    // A name longer than the device name's 127 characters is refused, not cut.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOReadOneSectorFromDev(("/dev/sda" + std::string(130, 'x')).c_str(), 0, sector));
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOReadOneSectorFromDev(nullptr, 0, sector));
}

TEST(DiskFacts, ModelStateAndDiskRecord) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    DiskFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    char model[128];
    EXPECT_EQ(0, VEXODiskLnxDiskGetModel("/dev/sda", model, sizeof model));
    EXPECT_STREQ("WDC WD40EFRX-68N", model);
    // The size counts the NUL, so 5 keeps four characters, and the blank at the cut is not
    // trimmed.
    EXPECT_EQ(0, VEXODiskLnxDiskGetModel("/dev/sda", model, 5));
    EXPECT_STREQ("WDC ", model);
    EXPECT_EQ(-1, VEXODiskLnxDiskGetModel("/dev/sdb", model, sizeof model));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to open /sys/block/sdb/device/model"));
    EXPECT_EQ(-1, VEXODiskLnxDiskGetModel("/dev/sdk", model, sizeof model));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to open /dev/sdk. 2 (No such file or directory)"));
    // An empty model file is reported differently from a missing one. The file stays for the rest
    // of the test, so the record of sdb below is made with an empty model file present.
    sb.WriteFile("/sys/block/sdb/device/model", "");
    EXPECT_EQ(-1, VEXODiskLnxDiskGetModel("/dev/sdb", model, sizeof model));
    EXPECT_EQ(3, SeverityOf(sb, "Failed get disk model"));
    EXPECT_EQ(-1, VEXODiskLnxDiskGetModel("/dev/sda", model, 0));
    EXPECT_EQ(3, SeverityOf(sb, "Bad parameters."));

    // Only the state "running" gives 1. Another state, a missing state file and a null path all
    // give 0, so the caller cannot tell a failure from a stopped disk.
    EXPECT_EQ(1, DiskDeviceStateIsRunning("/dev/sda"));
    EXPECT_EQ(0, DiskDeviceStateIsRunning("/dev/sdb"));
    EXPECT_EQ(0, DiskDeviceStateIsRunning("/dev/sdk"));
    EXPECT_EQ(0, DiskDeviceStateIsRunning(nullptr));

    DISK_INFO *info = nullptr;
    // On 1 the caller owns the record and gives it back with VEXODiskInfoFree. The path is cut to
    // its disk, so no node for sda3 is needed, while the path info keeps partition 3. The size is
    // in bytes: 5200 MiB are 5,452,595,200.
    ASSERT_EQ(1, VEXODiskInfoGet("/dev/sda3", &info));
    ASSERT_TRUE(info);
    EXPECT_EQ((DISK_PATH_INFO{1, DISK_TYPE_INTERNAL, 0, 3}), info->pathInfo);
    EXPECT_STREQ("/dev/sda", info->szDevicePath);
    EXPECT_STREQ("WDC WD40EFRX-68N", info->szModel);
    EXPECT_EQ(kSdaMiB << 20, info->ullSize);
    EXPECT_EQ(-1, info->temperature);  // a loop device reports no SMART values
    VEXODiskInfoFree(info);

    info = nullptr;
    ASSERT_EQ(1, VEXODiskInfoGet("sdb", &info));
    EXPECT_STREQ("/dev/sdb", info->szDevicePath);
    EXPECT_STREQ("", info->szModel);  // no model: left empty
    EXPECT_EQ(1u << 20, info->ullSize);
    VEXODiskInfoFree(info);

    // The pointer starts at null so that the checks below show that neither a missing disk nor a
    // failure hands out a record.
    info = nullptr;
    EXPECT_EQ(0, VEXODiskInfoGet("/dev/sdp1", &info));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(-1, VEXODiskInfoGet("/dev/sdk", &info));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to open /dev/sdk, errno=No such file or directory"));
    EXPECT_EQ(-1, VEXODiskInfoGet("hda1", &info));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to parse disk path hda1"));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(-1, VEXODiskInfoGet(nullptr, &info));
    EXPECT_EQ(3, SeverityOf(sb, "bad paramters"));
    VEXODiskInfoFree(nullptr);
}

constexpr char kSettings[] = "/etc/vexoinfo.conf";
// Holds the bare list, such as 1 2 4 3, without key, quotes or line end.
constexpr char kSwapCopy[] = "/tmp/swap_disks";

std::string Text(const char *path) { return coretest::ReadText(path); }

// The settings lock taken with the sleep shim preloaded, so that the
// swap-list writer's 5 s of retries take no time.
void SwapFixture(vexotest::Sandbox &sb, const std::string &settings) {
    sb.WriteFile(disktest::kFactory, disktest::kPortMaps);
    sb.WriteFile(kSettings, settings);
    // The loader reads LD_PRELOAD when a program starts, so the shim takes effect only in a
    // process started with this environment.
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    const char *asan = getenv("ASAN_OPTIONS");
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as
    // the shim is. The option turns that check off, and options already set are kept in front of
    // it.
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + ":verify_asan_link_order=0");
}

TEST(DiskSwap, AddAndRemoveDisks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwapFixture(sb, "hostname=\"box\"\nswap_disks=\"1 2 4\"\n# end\n");
    VEXO_SANDBOX_BODY(sb);

    // The list holds disk indexes, so sdc is 3. A new disk goes to the end and the list is not
    // sorted; the other lines of the settings stay as they are.
    ASSERT_EQ(0, VEXODiskAssignToSwap("/dev/sdc", DISK_SWAP_ADD));
    EXPECT_EQ("hostname=\"box\"\nswap_disks=\"1 2 4 3\"\n# end\n", Text(kSettings));
    EXPECT_EQ("1 2 4 3", Text(kSwapCopy));
    // A partition path is answered for its whole disk: sdc3 counts as sdc.
    EXPECT_EQ(1, VEXODiskIsAssignedToSwap("/dev/sdc3"));
    EXPECT_EQ(0, VEXODiskIsAssignedToSwap("sde"));
    // Adding again changes nothing; a disk that is not listed is not removed.
    ASSERT_EQ(0, VEXODiskAssignToSwap("sdc", DISK_SWAP_ADD));
    ASSERT_EQ(0, VEXODiskAssignToSwap("sdf", DISK_SWAP_REMOVE));
    EXPECT_EQ("1 2 4 3", Text(kSwapCopy));

    for (const char *disk : {"sda", "/dev/sdd1", "sdb"}) {
        ASSERT_EQ(0, VEXODiskAssignToSwap(disk, DISK_SWAP_REMOVE)) << disk;
    }
    EXPECT_EQ("hostname=\"box\"\nswap_disks=\"3\"\n# end\n", Text(kSettings));
    EXPECT_EQ(0, VEXODiskIsAssignedToSwap("sda"));
    // Removing the last disk removes the key, and the /tmp copy with it.
    ASSERT_EQ(0, VEXODiskAssignToSwap("sdc", DISK_SWAP_REMOVE));
    EXPECT_EQ("hostname=\"box\"\n# end\n", Text(kSettings));
    EXPECT_FALSE(sb.Exists(kSwapCopy));
    // 2 means that there is no list at all, while the 0 for sda above means a list without that
    // disk.
    EXPECT_EQ(2, VEXODiskIsAssignedToSwap("sdc"));
    ASSERT_EQ(0, VEXODiskAssignToSwap("sdc", DISK_SWAP_REMOVE));  // nothing to remove
    ASSERT_EQ(0, VEXODiskAssignToSwap("sdb", DISK_SWAP_ADD));
    // The key was gone, so it is added as a new line at the end of the file and does not return to
    // its old place.
    EXPECT_EQ("hostname=\"box\"\n# end\nswap_disks=\"2\"\n", Text(kSettings));
    EXPECT_EQ("2", Text(kSwapCopy));

    // Another operation only writes the list again, empty fields gone.
    sb.WriteFile(kSettings, "swap_disks=\" 1  2 \"\n");
    ASSERT_EQ(0, VEXODiskAssignToSwap("sda", 7));
    EXPECT_EQ("swap_disks=\"1 2\"\n", Text(kSettings));

    // Only internal disks belong to the swap array.
    EXPECT_EQ(-1, VEXODiskAssignToSwap("sdq", DISK_SWAP_ADD));
    EXPECT_EQ(0, VEXODiskIsAssignedToSwap("sdq"));
    EXPECT_EQ(-1, VEXODiskAssignToSwap("hda", DISK_SWAP_ADD));
    EXPECT_EQ(3, SeverityOf(sb, "Failed to parse disk hda topology"));
    EXPECT_EQ(-1, VEXODiskIsAssignedToSwap("hda"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXODiskAssignToSwap(nullptr, DISK_SWAP_ADD));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODiskIsAssignedToSwap(nullptr));
    EXPECT_EQ("swap_disks=\"1 2\"\n", Text(kSettings));
}

TEST(DiskSwap, WaitsForTheSettingsLock) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwapFixture(sb, "swap_disks=\"1\"\n");
    VEXO_SANDBOX_BODY(sb);

    coretest::Child holder([](coretest::Child &self) {
        // A shared lock is enough to keep the writer out. The child returns 1 if it cannot take
        // the lock and 2 if it cannot release it, which tells the two failures apart in Join.
        if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_SH, 0) != 0) {
            return 1;
        }
        // The message is sent only once the lock is held, and the child then blocks until the
        // parent answers. Without this exchange the parent could write before the lock is taken.
        self.Tell('h');
        self.Hear();
        return VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO) == 0 ? 0 : 2;
    });
    ASSERT_EQ('h', holder.Hear());
    VLIBCErrCodeSet(0);
    // The writer gives up with a lock error before it changes anything, so neither the settings
    // nor the /tmp copy may show disk 2.
    EXPECT_EQ(-1, VEXODiskAssignToSwap("sdb", DISK_SWAP_ADD));
    EXPECT_EQ(VLIBC_E_LOCK, VLIBCErrGet());
    EXPECT_EQ("swap_disks=\"1\"\n", Text(kSettings));
    EXPECT_FALSE(sb.Exists(kSwapCopy));
    holder.Tell('q');
    // Joining makes sure that the lock has been released before the next attempt.
    EXPECT_EQ(0, holder.Join());

    ASSERT_EQ(0, VEXODiskAssignToSwap("sdb", DISK_SWAP_ADD));
    EXPECT_EQ("swap_disks=\"1 2\"\n", Text(kSettings));
    EXPECT_EQ("1 2", Text(kSwapCopy));
    // The lock is given back.
    EXPECT_EQ(0, InChild([] { return VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 0) == 0 ? 0 : 1; }));
}

// The function remembers within its process that the settings were read. A forked child inherits
// that memory, so a single test in the parent would change the result of each child started after
// it.
TEST(DiskSwap, TestReadsTheSettingsOnlyTheFirstTime) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    SwapFixture(sb, "swap_disks=\"1 2\"\n");
    VEXO_SANDBOX_BODY(sb);

    // Each case in a fresh fork: this process never tests.
    EXPECT_EQ(1, InChild([] {
        int first = VEXODiskIsAssignedToSwap("sdb");
        // Later tests trust the /tmp copy alone.
        unlink(kSwapCopy);
        // The settings still list sda as 1, so a 2 here shows that they were not read a second
        // time after the copy went away.
        return first == 1 && VEXODiskIsAssignedToSwap("sda") == 2 ? 1 : 0;
    }));
    EXPECT_FALSE(sb.Exists(kSwapCopy));
    EXPECT_EQ(0, InChild([] { return VEXODiskIsAssignedToSwap("sdc"); }));
    EXPECT_EQ("1 2", Text(kSwapCopy));  // the first test made the copy

    // The /tmp copy wins over the settings; a line end is not part of it.
    sb.WriteFile(kSwapCopy, "3 5\n");
    EXPECT_EQ(1, InChild([] { return VEXODiskIsAssignedToSwap("sdc"); }));
    EXPECT_EQ(0, InChild([] { return VEXODiskIsAssignedToSwap("sda"); }));
    // An empty copy is an empty list, giving 0 and not 2. The settings still hold "1 2", so the
    // answer cannot have come from them.
    sb.WriteFile(kSwapCopy, "");
    EXPECT_EQ(0, InChild([] { return VEXODiskIsAssignedToSwap("sda"); }));

    unlink(kSwapCopy);
    sb.WriteFile(kSettings, "hostname=box\n");
    EXPECT_EQ(2, InChild([] { return VEXODiskIsAssignedToSwap("sda"); }));
    EXPECT_FALSE(sb.Exists(kSwapCopy));
    unlink(kSettings);
    // An exit status keeps only the low eight bits, so the child's -1 arrives as 255. A missing
    // settings file is an error, unlike the missing key above, which gives 2.
    EXPECT_EQ(255, InChild([] { return VEXODiskIsAssignedToSwap("sda"); }));  // -1
    EXPECT_EQ(3, SeverityOf(sb, "Error happened when trying to get key swap_disks from /etc/vexoinfo.conf"));
    EXPECT_EQ(-1, VEXODiskAssignToSwap("sda", DISK_SWAP_ADD));
    EXPECT_FALSE(sb.Exists(kSettings));
}

// A forked child that runs /usr/bin/sleep, or one that has ended.
pid_t LiveSleep() {
    // Output still buffered at the fork would be written twice, once by each process. For the same
    // reason the children leave with _exit, which does not flush the buffers.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}
pid_t DeadPid() {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int st;
    // Waiting for the child frees its pid. An ended child that nobody has waited for still has a
    // process entry and would look alive to a signal probe.
    waitpid(pid, &st, 0);
    return pid;
}

// The file name carries the disk and the pid of the copy; the first line of the content holds the
// bytes done and the total, separated by a slash.
std::string DDFile(const char *name, pid_t pid) {
    return std::string("/tmp/vexodd.") + name + "." + std::to_string(pid);
}

TEST(DiskDD, ProgressAndKill) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    const pid_t live = LiveSleep();
    const pid_t dead = DeadPid();
    ASSERT_GT(live, 0);
    ASSERT_GT(dead, 0);
    sb.WriteFile(DDFile("sda", live), "1048576000/2097152000\nsecond line\n");
    sb.WriteFile(DDFile("sdb", dead), "1/2\n");
    // Written with a leading zero, the dead pid's file sorts first.
    sb.WriteFile("/tmp/vexodd.sdc.0" + std::to_string(dead), "1/2\n");
    // The results are whole MiB, rounded down: 3145727 is one byte short of 3 MiB and gives 2, and
    // 5242880 gives 5.
    sb.WriteFile(DDFile("sdc", live), "3145727/5242880\n");
    sb.WriteFile(DDFile("sdd", live), "half done\n");

    uint64_t done = 7, total = 7;
    EXPECT_EQ(0, VEXODiskDDProgressGet("/dev/sda", &done, &total));
    EXPECT_EQ(1000u, done);
    EXPECT_EQ(2000u, total);
    // The stale file of a dead pid goes; without a live copy the outputs stay.
    done = total = 7;
    EXPECT_EQ(0, VEXODiskDDProgressGet("/dev/sdb", &done, &total));
    EXPECT_EQ(7u, done);
    EXPECT_FALSE(sb.Exists(DDFile("sdb", dead)));
    EXPECT_EQ(0, VEXODiskDDProgressGet("sdc", &done, &total));
    EXPECT_EQ(2u, done);
    EXPECT_EQ(5u, total);
    EXPECT_FALSE(sb.Exists("/tmp/vexodd.sdc.0" + std::to_string(dead)));
    // A live copy whose file cannot be parsed is a failure, whereas a disk without a copy gives 0
    // and leaves the outputs alone.
    EXPECT_EQ(-1, VEXODiskDDProgressGet("/dev/sdd", &done, &total));
    EXPECT_EQ(-1, VEXODiskDDProgressGet(nullptr, &done, &total));
    EXPECT_EQ(-1, VEXODiskDDProgressGet("sda", &done, nullptr));

    // Only files of this user name a copy: one of another user is left alone.
    const std::string foreign = DDFile("sde", live);
    sb.WriteFile(foreign, "1/2\n");
    // The file names a live pid, so its owner is the only thing that keeps it from being used.
    ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));
    done = 7;
    EXPECT_EQ(0, VEXODiskDDProgressGet("/dev/sde", &done, &total));
    EXPECT_EQ(7u, done);
    EXPECT_EQ(0, VEXODiskDDKill("/dev/sde"));
    EXPECT_TRUE(sb.Exists(foreign));

    // A device name is never a pattern: "sd*" matches no file of another disk.
    EXPECT_EQ(0, VEXODiskDDKill("/dev/sd*"));
    done = 7;
    EXPECT_EQ(0, VEXODiskDDProgressGet("/dev/sd?", &done, &total));
    EXPECT_EQ(7u, done);
    int st = 0;
    // With WNOHANG, 0 means that the child is still running, so neither the foreign file nor the
    // pattern characters led to a kill.
    EXPECT_EQ(0, waitpid(live, &st, WNOHANG));

    EXPECT_EQ(0, VEXODiskDDKill("/dev/sda"));
    // This wait is also needed for the next step: until the killed child is reaped its pid still
    // exists, and the copy might not count as ended.
    ASSERT_EQ(live, waitpid(live, &st, 0));
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    // The copy has ended: nothing to kill, and its file goes.
    EXPECT_EQ(0, VEXODiskDDKill("/dev/sda"));
    EXPECT_FALSE(sb.Exists(DDFile("sda", live)));
    EXPECT_EQ(-1, VEXODiskDDKill(nullptr));
    EXPECT_EQ(3, SeverityOf(sb, "Bad parameters"));
}

}  // namespace
