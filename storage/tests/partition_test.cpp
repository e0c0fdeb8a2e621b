// Reading one partition through the platform's sfdisk, and the system partition's device.
//
// sfdisk is the shared stand-in (tests/tools), or a one-off script that prints a file; each run
// records its arguments in /tmp/sfdisk.args.  The RAID capability comes from a get_key_value
// stand-in reading the fixture's /etc.defaults/vexoinfo.conf; its answer is kept for the life
// of a process, so each capability case has a sandbox body of its own.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"

#include "sandbox/sandbox.h"
#include "tools/sfdisk_standin.h"
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vlibc/err.h"

namespace {

using vexotest::SfdiskArgsRecord;
using vexotest::SfdiskPartition;
using vexotest::SfdiskStandin;

constexpr char kSfdisk[] = "/usr/sbin/sfdisk";  // the same file as /sbin/sfdisk
constexpr uint64_t kNoStart = 0xDEADBEEFCAFEULL;
constexpr int kNoType = -77;

// The argument records since the last call; the log starts afresh.
std::string TakeArgs() {
    std::string log = coretest::ReadText(vexotest::kSfdiskArgsLog);
    unlink(vexotest::kSfdiskArgsLog);
    return log;
}

std::string Record(int part, const std::string &dev) {
    return SfdiskArgsRecord({"-l", "-uS", "-N" + std::to_string(part), dev});
}

struct Read {
    int64_t size;
    uint64_t start = kNoStart;
    int type = kNoType;
};

Read ReadPart(int part, const char *disk) {
    Read r{};
    r.size = RCPartitionConfigs(part, disk, &r.start, &r.type);
    return r;
}

void ExpectUntouched(const Read &r, const std::string &what) {
    EXPECT_EQ(-1, r.size) << what;
    EXPECT_EQ(kNoStart, r.start) << what;
    EXPECT_EQ(kNoType, r.type) << what;
}

TEST(PartitionConfigs, ReadsStartSizeAndType) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.PlaceProgram(kSfdisk, SfdiskStandin({{"hda", 1, 63, 273042, 0x83},
                                            {"hda", 2, 273105, 787185, 0x82},
                                            {"/dev/sdb", 5, 9437184, 1000000, 0xfd},
                                            {"sdc", 3, 5000000000ULL, 6000000000LL, 0x83}}));
    VEXO_SANDBOX_BODY(sb);

    struct {
        int part;
        const char *disk;
        int64_t size;
        uint64_t start;
        int type;
        const char *dev;
    } cases[] = {
        {1, "/dev/hda", 273042, 63, 0x83, "/dev/hda"},
        {2, "hda", 787185, 273105, 0x82, "/dev/hda"},
        {5, "sdb", 1000000, 9437184, 0xfd, "/dev/sdb"},
        {3, "/dev/sdc", 6000000000LL, 5000000000ULL, 0x83, "/dev/sdc"},  // beyond 32 bits
    };
    TakeArgs();
    for (const auto &c : cases) {
        Read r = ReadPart(c.part, c.disk);
        EXPECT_EQ(c.size, r.size) << c.disk << c.part;
        EXPECT_EQ(c.start, r.start) << c.disk << c.part;
        EXPECT_EQ(c.type, r.type) << c.disk << c.part;
        EXPECT_EQ(Record(c.part, c.dev), TakeArgs()) << c.disk << c.part;
    }

    // sfdisk runs and answers nothing: no line, out values untouched.
    ExpectUntouched(ReadPart(3, "hda"), "hda3");
    EXPECT_EQ(Record(3, "/dev/hda"), TakeArgs());
    ExpectUntouched(ReadPart(1, "sdz"), "sdz1");
    EXPECT_EQ(Record(1, "/dev/sdz"), TakeArgs());
}

TEST(PartitionConfigs, DiskNameReachesSfdiskAsOneArgument) {
    VEXO_REQUIRE_SANDBOX();
    // Each would make /tmp/p<n> if it went through a shell.
    const std::vector<std::string> names = {
        "a;touch /tmp/p1", "$(touch /tmp/p2)", "`touch /tmp/p3`", "b|touch /tmp/p4",
        "x||touch /tmp/p5", "d>/tmp/p6",       "e\ntouch /tmp/p7",
        "h;touch${IFS}/tmp/p8", "f'g\"h",
    };
    std::vector<SfdiskPartition> parts;
    for (size_t i = 0; i < names.size(); ++i) {
        parts.push_back({names[i], 1, 100 + i, 2048, 0x83});
    }
    vexotest::Sandbox sb;
    sb.PlaceProgram(kSfdisk, SfdiskStandin(parts));
    VEXO_SANDBOX_BODY(sb);

    TakeArgs();
    for (size_t i = 0; i < names.size(); ++i) {
        Read r = ReadPart(1, names[i].c_str());
        EXPECT_EQ(Record(1, "/dev/" + names[i]), TakeArgs()) << names[i];
        // A blank in the name splits the device field of the answer itself.
        if (names[i].find_first_of(" \t\n") == std::string::npos) {
            EXPECT_EQ(2048, r.size) << names[i];
            EXPECT_EQ(100 + i, r.start) << names[i];
        }
    }
    for (int i = 1; i <= 8; ++i) {
        std::string p = "/tmp/p" + std::to_string(i);
        EXPECT_NE(0, access(p.c_str(), F_OK)) << p << " was made: the name went through a shell";
    }
}

TEST(PartitionConfigs, CommandLineMustFit63Characters) {
    VEXO_REQUIRE_SANDBOX();
    // "/sbin/sfdisk -l -uS -N1 /dev/<disk> 2>/dev/null" is 41 characters and the disk.
    const std::string d22(22, 'h'), d23(23, 'h'), d21(21, 'h'), d13(13, 'h'), d14(14, 'h');
    vexotest::Sandbox sb;
    sb.PlaceProgram(kSfdisk, SfdiskStandin({{d22, 1, 63, 100, 0x83},
                                            {d21, 10, 63, 200, 0x83},
                                            {d13, 2147483647, 63, 300, 0x83}}));
    VEXO_SANDBOX_BODY(sb);

    struct {
        int part;
        std::string disk;
        int64_t size;  // -1: refused, nothing run
    } cases[] = {
        {1, d22, 100},               // 63 characters
        {1, "/dev/" + d22, 100},     // the prefix does not count twice
        {1, d23, -1},                // 64
        {1, "/dev/" + d23, -1},
        {10, d21, 200},              // 63
        {10, d22, -1},               // 64
        {2147483647, d13, 300},      // 63
        {2147483647, d14, -1},       // 64
        {1, std::string(300, 'h'), -1},
    };
    TakeArgs();
    for (const auto &c : cases) {
        Read r = ReadPart(c.part, c.disk.c_str());
        EXPECT_EQ(c.size, r.size) << c.disk << " " << c.part;
        std::string bare = c.disk.rfind("/dev/", 0) == 0 ? c.disk.substr(5) : c.disk;
        EXPECT_EQ(c.size < 0 ? "" : Record(c.part, "/dev/" + bare), TakeArgs()) << c.disk << " " << c.part;
        if (c.size < 0) {
            ExpectUntouched(r, c.disk);
        }
    }
}

TEST(PartitionConfigs, BadArgumentsRunNothing) {
    // Refused before anything runs, so no sandbox is needed.
    uint64_t start = kNoStart;
    int type = kNoType;
    for (int part : {0, -1, -2147483647 - 1}) {
        EXPECT_EQ(-1, RCPartitionConfigs(part, "hda", &start, &type)) << part;
        EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    }
    EXPECT_EQ(-1, RCPartitionConfigs(1, nullptr, &start, &type));
    EXPECT_EQ(-1, RCPartitionConfigs(1, "hda", nullptr, &type));
    EXPECT_EQ(-1, RCPartitionConfigs(1, "hda", &start, nullptr));
    EXPECT_EQ(kNoStart, start);
    EXPECT_EQ(kNoType, type);
}

TEST(PartitionConfigs, FirstLineRules) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // Prints whatever the test left in /tmp/sfdisk.out; its exit status does not count.
    sb.PlaceProgram(kSfdisk, "#!/bin/sh\ncat /tmp/sfdisk.out\nexit 1\n");
    VEXO_SANDBOX_BODY(sb);

    const std::string good = "/dev/sda1 256 4980735 4980480 83 Linux\n";
    // A first field of n characters, then " 256 4980735 4980480 83 Linux": the type ends at
    // character n + 23.
    auto padded = [](size_t n) { return "/dev/" + std::string(n - 5, 'a') + " 256 4980735 4980480 83 Linux\n"; };
    const std::string huge_word(300000, 'x');  // several times the pipe's buffer
    struct {
        const char *what;
        std::string out;
        int64_t size;  // -1: failure, out values untouched
        uint64_t start;
        int type;
    } cases[] = {
        {"blank and word after the type", good, 4980480, 256, 0x83},
        {"newline right after the type", "/dev/sda1 256 4980735 4980480 83\n", -1, 0, 0},
        {"output ends after the type", "/dev/sda1 256 4980735 4980480 83", -1, 0, 0},
        {"blank and end of output", "/dev/sda1 256 4980735 4980480 83 ", 4980480, 256, 0x83},
        {"tabs", "/dev/sda1\t256\t4980735\t4980480\tfd\tLinux raid autodetect\n", 4980480, 256, 0xfd},
        {"runs of blanks", "  /dev/sda1     256   4980735   4980480  82  Linux swap\n", 4980480, 256, 0x82},
        {"short line", "/dev/sda1 256 4980735\n", -1, 0, 0},
        {"four fields", "/dev/sda1 256 4980735 4980480 \n", -1, 0, 0},
        {"no output", "", -1, 0, 0},
        {"empty line", "\n" + good, -1, 0, 0},
        {"only the first line counts", "Disk /dev/sda: 1 cylinders\n" + good, -1, 0, 0},
        {"a second line is ignored", good + "/dev/sda2 4980736 9175039 4194304 82 Linux swap\n", 4980480, 256,
         0x83},
        {"type read as hexadecimal", "/dev/sda5 9437184 9437283 100 8e Linux LVM\n", 100, 9437184, 0x8e},
        {"type ends at character 254", padded(231), 4980480, 256, 0x83},
        {"type ends at character 255", padded(232), -1, 0, 0},
        {"long trailing word", good.substr(0, good.size() - 1) + huge_word + "\n" + good, 4980480, 256, 0x83},
        {"long line first", huge_word + " 1 2 3 4 5\n" + good, -1, 0, 0},
        {"long output", good + huge_word + "\n" + huge_word + "\n", 4980480, 256, 0x83},
    };
    for (const auto &c : cases) {
        coretest::WriteText("/tmp/sfdisk.out", c.out);
        Read r = ReadPart(1, "sda");
        if (c.size < 0) {
            ExpectUntouched(r, c.what);
        } else {
            EXPECT_EQ(c.size, r.size) << c.what;
            EXPECT_EQ(c.start, r.start) << c.what;
            EXPECT_EQ(c.type, r.type) << c.what;
        }
    }
}

TEST(PartitionConfigs, SfdiskThatCannotRun) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // Not executable: the exec fails in the child, which prints nothing.
    sb.WriteFile(kSfdisk, "#!/bin/sh\necho /dev/sda1 256 4980735 4980480 83 Linux\n", 0644);
    VEXO_SANDBOX_BODY(sb);
    ExpectUntouched(ReadPart(1, "sda"), "not executable");
}

struct PathCase {
    int size;
    const char *want;  // nullptr: -1 and the buffer untouched
};

// The device path of a system role (VEXODiskSysDevicePathGet, VEXODiskFirstDataDevicePathGet).
void ExpectRolePaths(int (*get)(char *, int), const std::vector<PathCase> &cases) {
    for (const PathCase &c : cases) {
        char buf[64];
        memset(buf, 'Z', sizeof buf);
        int rc = get(buf, c.size);
        if (c.want) {
            EXPECT_EQ(0, rc) << c.size;
            EXPECT_STREQ(c.want, buf) << c.size;
        } else {
            EXPECT_EQ(-1, rc) << c.size;
            EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
            EXPECT_EQ(std::string(sizeof buf, 'Z'), std::string(buf, sizeof buf)) << c.size;
        }
    }
}

TEST(DiskSysDevicePath, RaidUnitUsesSystemArray) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, "maxdisks=4\nsupportraid=\"yes\"\n");
    VEXO_SANDBOX_BODY(sb);
    ExpectRolePaths(VEXODiskSysDevicePathGet, {{32, "/dev/md0"}, {9, "/dev/md0"}, {8, nullptr}, {1, nullptr}});
    ExpectRolePaths(VEXODiskFirstDataDevicePathGet, {{9, "/dev/md2"}, {8, nullptr}});
}

TEST(DiskSysDevicePath, UnitWithoutRaidUsesFirstDisk) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, "maxdisks=1\nsupportraidgroup=yes\n");
    VEXO_SANDBOX_BODY(sb);
    ExpectRolePaths(VEXODiskSysDevicePathGet, {{32, "/dev/sda1"}, {10, "/dev/sda1"}, {9, nullptr}, {2, nullptr}});
    ExpectRolePaths(VEXODiskFirstDataDevicePathGet, {{10, "/dev/sda3"}, {9, nullptr}});
}

TEST(DiskSysDevicePath, BadArguments) {
    // Refused before the capability is asked, so no sandbox is needed.
    char buf[32] = "untouched";
    EXPECT_EQ(-1, VEXODiskSysDevicePathGet(nullptr, 32));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXODiskSysDevicePathGet(buf, 0));
    EXPECT_EQ(-1, VEXODiskSysDevicePathGet(buf, -5));
    EXPECT_EQ(-1, VEXODiskFirstDataDevicePathGet(nullptr, 32));
    EXPECT_EQ(-1, VEXODiskFirstDataDevicePathGet(buf, 0));
    EXPECT_STREQ("untouched", buf);
}

}  // namespace
