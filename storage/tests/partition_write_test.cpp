// Writing partition tables through the platform's sfdisk: the stand-in records every argument
// vector and carries the writes out on loop-backed disk images through util-linux sfdisk; the
// tables are read back on the host side with util-linux.  The RAID capability comes from the
// fixture's factory settings; HA sizes from the HA library's stand-in.
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/ha_standin.h"
#include "tools/mdadm_standin.h"
#include "tools/sfdisk_standin.h"
#include "vexo/partition.h"

namespace {

using vexotest::SfdiskArgsRecord;

constexpr char kRaidUnit[] = "maxdisks=4\nsupportraid=\"yes\"\n";
constexpr char kPlainUnit[] = "maxdisks=4\n";
// One GiB is 2^21 sectors of 512 bytes, so the disk has 41943040 sectors.
constexpr uint64_t k20GiB = 20ULL << 21;  // sectors
// A named constant because the partition calls take the layout version by pointer.
constexpr int kV7 = 7;

// The argument records since the last call, one vector per element; the log starts afresh.
std::vector<std::string> TakeArgs() {
    // A run that never happens leaves no log, which gives an empty vector; the tests use that to
    // show that nothing was run.
    std::vector<std::string> runs;
    std::istringstream in(coretest::ReadText(vexotest::kSfdiskArgsLog));
    for (std::string line; std::getline(in, line);) {
        // getline drops the newline that ends a record; it is put back so that an element compares
        // equal to what Rec() builds.
        runs.push_back(line + "\n");
    }
    unlink(vexotest::kSfdiskArgsLog);
    return runs;
}

std::string Rec(const std::vector<std::string> &args) { return SfdiskArgsRecord(args); }

// One partition of a table as util-linux dumps it.
struct Part {
    // Both are in sectors. The type stays the text of the dump, hexadecimal without a prefix, such
    // as "fd" or "f".
    uint64_t start, size;
    std::string type;
    bool operator==(const Part &o) const { return start == o.start && size == o.size && type == o.type; }
};
// gtest prints a differing table with this, for example "256+4980480:fd" for the first system
// partition.
std::ostream &operator<<(std::ostream &os, const Part &p) { return os << p.start << "+" << p.size << ":" << p.type; }

// The partitions of an image by number, read on the host with util-linux sfdisk.
std::map<int, Part> HostTable(const std::string &image) {
    vexotest::RunResult r = vexotest::RunTool({"/usr/sbin/sfdisk", "-d", image});
    std::map<int, Part> parts;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // Partition lines begin with the image's path followed by the number; header lines such as
        // "label: dos" do not and are skipped.
        if (line.rfind(image, 0) != 0) {
            continue;
        }
        const int n = std::stoi(line.substr(image.size()));
        Part p{};
        char type[16] = "";
        unsigned long long start = 0, size = 0;
        // The blank after "start=" and "size=" in the format matches any run of blanks, so the
        // column padding of the dump does not matter.
        if (sscanf(line.c_str() + line.find(':'), ": start= %llu, size= %llu, type=%15s", &start, &size, type) == 3) {
            p = {start, size, type};
        }
        // A line that did not parse is still stored, as 0+0 with an empty type, so it shows up as
        // a difference instead of vanishing.
        parts[n] = p;
    }
    return parts;
}

// Like VEXO_SANDBOX_BODY, but outside the test goes on after the inner run (for the host-side
// checks of the images), unless that run was skipped or failed.
#define VEXO_SANDBOX_BODY_THEN_HOST(sb)                                                              \
    const bool inside_ = (sb).RunBody();                                                             \
    if (!inside_ && (sb).skipped()) {                                                                \
        GTEST_SKIP() << (sb).skip_reason();                                                          \
    }                                                                                                \
    if (!inside_ && ::testing::Test::HasFailure()) {                                                 \
        return;                                                                                      \
    }

// The body runs inside the sandbox, where it checks the return values and the sfdisk arguments;
// afterwards the outer process reads the image those runs left behind. The setup lines before the
// body macro are common to both passes.
TEST(PartitionCreate, SystemThenDataPartitionsOnRaidUnit) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sda", k20GiB);
    VEXO_SANDBOX_BODY_THEN_HOST(sb);
    if (!inside_) {
        // Partition 2 starts at 256 + 4980480 = 4980736 and ends at 9175040. The gap of 262144
        // sectors puts the data partition at 9437184, and it takes the remaining 32505856 sectors.
        const std::map<int, Part> want = {{1, {256, 4980480, "fd"}},
                                          {2, {4980736, 4194304, "fd"}},
                                          {3, {9437184, k20GiB - 9437184, "fd"}}};
        EXPECT_EQ(want, HostTable(sb.DeviceImage("/dev/sda")));
        return;
    }

    TakeArgs();
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &kV7));
    // The signature has to come first, since partitions 1 and 2 are entered into the table it
    // makes. Positions are given as gaps: -j256 leaves 256 sectors free at the front, -j0 puts
    // partition 2 directly behind partition 1.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"-M1", "/dev/sda"}),
                  Rec({"-N1", "-uS", "-q", "-f", "-j256", "-z4980480", "-tfd", "-F", "/dev/sda"}),
                  Rec({"-N2", "-uS", "-q", "-f", "-j0", "-z4194304", "-tfd", "-F", "/dev/sda"}),
              }),
              TakeArgs());
    // Both flags: the data partition only; the device kind never asks for "-A".
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM | PARTITION_CREATE_DATA, &kV7));
    // Only the gap behind partition 2 is passed, not the start: 9175040 + 262144 = 9437184. A size
    // of -1 means up to the end of the disk. No -M1 appears, so the system partitions stay in
    // place.
    EXPECT_EQ((std::vector<std::string>{Rec({"-N3", "-uS", "-q", "-f", "-j262144", "-z-1", "-tfd", "-F", "/dev/sda"})}),
              TakeArgs());

    // Neither flag, an unknown version, a null disk: nothing runs.
    EXPECT_EQ(-1, VEXOPartitionCreate("/dev/sda", 0, &kV7));
    // The layout table has rows for versions 1, 2, 3, 5, 6 and 7, so 4 finds none.
    const int v4 = 4;
    EXPECT_EQ(-1, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &v4));
    EXPECT_TRUE(sb.SyslogHas("Failed to get partition layout: version=4"));
    EXPECT_EQ(-1, VEXOPartitionCreate(nullptr, PARTITION_CREATE_SYSTEM, &kV7));
    // The log was not taken between the three refused calls, so this one check covers them all.
    EXPECT_TRUE(TakeArgs().empty());
}

// The same sizes as on a RAID unit, but with the types 83, 82 and 83 of the rows without RAID. The
// results are read back through RCPartitionConfigs inside the sandbox, so no host pass is needed.
TEST(PartitionCreate, TypesWithoutRaidAndFailures) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kPlainUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sda", k20GiB);
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &kV7));
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_DATA, &kV7));
    uint64_t start = 0;
    int type = 0;
    EXPECT_EQ(4980480, RCPartitionConfigs(1, "/dev/sda", &start, &type));
    EXPECT_EQ(0x83, type);
    EXPECT_EQ(4194304, RCPartitionConfigs(2, "/dev/sda", &start, &type));
    EXPECT_EQ(0x82, type);
    // The call returns a signed size because -1 stands for failure, hence the cast. 41943040 -
    // 9437184 leaves 32505856 sectors.
    EXPECT_EQ(int64_t(k20GiB - 9437184), RCPartitionConfigs(3, "/dev/sda", &start, &type));
    EXPECT_EQ(0x83, type);

    // A disk that is not there: the signature fails first.
    EXPECT_EQ(-1, VEXOPartitionCreate("/dev/sdz", PARTITION_CREATE_SYSTEM, &kV7));
    EXPECT_TRUE(sb.SyslogHas("Failed to add ms-dos signature to /dev/sdz, err=1"));
    EXPECT_TRUE(sb.SyslogHas("Failed to partition disk /dev/sdz, err=255"));
    // Creating the data partition writes no signature, so here the first command to fail is the
    // one for partition 3. The logged command line has two blanks after -N3, and the text must
    // match it exactly.
    EXPECT_EQ(-1, VEXOPartitionCreate("/dev/sdz", PARTITION_CREATE_DATA, &kV7));
    EXPECT_TRUE(sb.SyslogHas("Failed to [/sbin/sfdisk -N3  -uS -q -f -j262144 -z-1 -t83 -F /dev/sdz >/dev/null 2>&1], err=1"));
}

// Logical partitions live inside an extended partition 3 (type f). Asking for number 5 makes that
// container anew and then partition 5; asking for 6 only adds behind 5.
TEST(PartitionLogicalCreate, ExtendedAndLogicalPartitionsOnTwoTerabyteDisk) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    constexpr uint64_t kDisk = 3907029168ULL;
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sda", kDisk);
    VEXO_SANDBOX_BODY_THEN_HOST(sb);
    if (!inside_) {
        // The extended partition ends at 9437184 + 3897577824 = 3907015008. Partition 5 starts
        // 16096 sectors inside it, at 9453280, and partition 6 runs from 10469376 to that same
        // end, not to the end of the disk.
        const std::map<int, Part> want = {{1, {256, 4980480, "fd"}},
                                          {2, {4980736, 4194304, "fd"}},
                                          {3, {9437184, 3897577824ULL, "f"}},
                                          {5, {9453280, 1000000, "fd"}},
                                          {6, {10469376, 9437184 + 3897577824ULL - 10469376, "fd"}}};
        EXPECT_EQ(want, HostTable(sb.DeviceImage("/dev/sda")));
        EXPECT_TRUE(sb.Exists("/var/log/partition"));
        return;
    }

    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &kV7));
    TakeArgs();
    ASSERT_EQ(0, VEXOPartitionLogicalCreate("/dev/sda", &kV7, 5, 1000000, 0xfd));
    // The order matters: old partitions from 3 up are deleted before the extended one is made, and
    // that one is listed to learn its real start. Partition 5 is then placed by absolute sector
    // with -o, unlike the gaps used for the primary partitions.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"--fast-delete", "3:128", "/dev/sda"}),
                  Rec({"-M1", "/dev/sda"}),
                  Rec({"-N3", "-E", "-uS", "-q", "-f", "-j262144", "-z3897577824", "-tf", "-F", "/dev/sda"}),
                  Rec({"-l", "-uS", "-N3", "/dev/sda"}),
                  Rec({"-N5", "-uS", "-q", "-f", "-o9453280", "-z1000000", "-tfd", "-F", "/dev/sda"}),
              }),
              TakeArgs());
    // 3907029168 - 9437184 = 3897591984 sectors are left behind the system area; the rounding then
    // drops 14160 of them, and the rounded value is what -z gets above.
    EXPECT_EQ(7, disktest::SeverityOf(sb, "disk /dev/sda, size: 3897591984, reserved: 9437184, after cylin: 3897577824"));
    EXPECT_EQ(3, disktest::SeverityOf(sb, "partition layout: 7"));
    // Partition 6 16096 sectors behind the end of 5, up to the end.
    ASSERT_EQ(0, VEXOPartitionLogicalCreate("/dev/sda", &kV7, 6, 0, 0xfd));
    // Partition 5 ends at 9453280 + 1000000 = 10453280, and 16096 more give 10469376. The
    // requested size 0 becomes -z-1. Nothing is deleted or signed here, or partition 5 would be
    // lost.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"-l", "-uS", "-N5", "/dev/sda"}),
                  Rec({"-N6", "-uS", "-q", "-f", "-o10469376", "-z-1", "-tfd", "-F", "/dev/sda"}),
              }),
              TakeArgs());
}

TEST(PartitionLogicalCreate, DiskWithoutSignatureLosesDataPartitionsAndFails) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sdb", k20GiB);
    VEXO_SANDBOX_BODY(sb);

    TakeArgs();
    EXPECT_EQ(-1, VEXOPartitionLogicalCreate("/dev/sdb", &kV7, 5, 0, 0xfd));
    // Both preparing commands have run, but no -N3 follows: the call gives up on the table type
    // before making the extended partition. The deletion has been issued by then, so a failed call
    // can still have cost the data partitions.
    EXPECT_EQ((std::vector<std::string>{Rec({"--fast-delete", "3:128", "/dev/sdb"}), Rec({"-M1", "/dev/sdb"})}),
              TakeArgs());
    EXPECT_TRUE(sb.SyslogHas("bad partition type: 1"));

    // Partition 6 needs a partition 5 to go behind; numbers below 5 are refused.
    EXPECT_EQ(-1, VEXOPartitionLogicalCreate("/dev/sdb", &kV7, 6, 0, 0xfd));
    EXPECT_TRUE(sb.SyslogHas("Failed to RCPartitionConfigs: 5"));
    // In an MS-DOS table the numbers 1 to 4 are the primary slots, and logical partitions begin at
    // 5.
    EXPECT_EQ(-1, VEXOPartitionLogicalCreate("/dev/sdb", &kV7, 4, 0, 0xfd));
    EXPECT_EQ(-1, VEXOPartitionLogicalCreate("/dev/sdb", nullptr, 5, 0, 0xfd));
}

// A disk name is one argument of sfdisk, never an option: "--delete" after "--fast-delete -1"
// would be read as one.  Such a name is refused and nothing runs.
TEST(PartitionWriters, ADiskNameThatReadsAsAnOptionRunsNothing) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    sb.PlaceProgram("/usr/sbin/sfdisk", vexotest::SfdiskStandin({}));
    VEXO_SANDBOX_BODY(sb);
    // Valid parameters, so that the disk name is the only possible reason for a refusal.
    constexpr PARTITION_PARAM kPart = {1, 0xfd, 256, 0};
    for (const char *name : {"--delete", "-1", "-"}) {
        SCOPED_TRACE(name);
        // Drops what an earlier round may have left, so the check at the end of the loop speaks
        // for this name alone.
        TakeArgs();
        EXPECT_EQ(-1, VEXOPartitionClean(name, PARTITION_CLEAN_ALL));
        EXPECT_EQ(-1, VEXOPartitionCreate(name, PARTITION_CREATE_SYSTEM, &kV7));
        EXPECT_EQ(-1, VEXOPartitionExec(PARTITION_EXEC_CREATE, name, &kPart));
        EXPECT_EQ(-1, VEXOPartitionExec(PARTITION_EXEC_EMPTY, name, &kPart));
        EXPECT_EQ(-1, VEXOPartitionLogicalCreate(name, &kV7, 5, 2048, 0x83));
        EXPECT_EQ(-1, VEXOPartitionTableAdd(name));
        EXPECT_EQ(std::vector<std::string>{}, TakeArgs());
    }
    // The stand-in records a sound name as one argument after the options.
    EXPECT_EQ(0, VEXOPartitionClean("/dev/sdz", PARTITION_CLEAN_DATA));
    EXPECT_EQ(Rec({"--fast-delete", "3:128", "/dev/sdz"}), TakeArgs().at(0));
}

TEST(PartitionClean, KindsDeleteTheirPartitionsThenSign) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sda", k20GiB);
    VEXO_SANDBOX_BODY(sb);

    // Asks through sfdisk itself, so each call adds a -l record to the argument log. That is why
    // the log is emptied after the presence checks and before the next call whose arguments are
    // compared.
    auto present = [](int n) {
        uint64_t start = 0;
        int type = 0;
        return RCPartitionConfigs(n, "/dev/sda", &start, &type) > 0;
    };
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &kV7));
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_DATA, &kV7));
    TakeArgs();
    // 4 is none of the named kinds: nothing is deleted, the disk is still signed and the call
    // succeeds. Signing a disk that already has a table keeps its partitions, as the next check
    // shows.
    EXPECT_EQ(0, VEXOPartitionClean("/dev/sda", 4));
    EXPECT_EQ((std::vector<std::string>{Rec({"-M1", "/dev/sda"})}), TakeArgs());
    EXPECT_TRUE(present(1) && present(2) && present(3));
    TakeArgs();

    EXPECT_EQ(0, VEXOPartitionClean("/dev/sda", PARTITION_CLEAN_DATA));
    // Only the first record is compared, the deletion; 3:128 is the range of partition numbers
    // behind the two system partitions. at() throws if nothing ran.
    EXPECT_EQ(Rec({"--fast-delete", "3:128", "/dev/sda"}), TakeArgs().at(0));
    EXPECT_TRUE(present(1) && present(2) && !present(3));
    TakeArgs();
    EXPECT_EQ(0, VEXOPartitionClean("/dev/sda", PARTITION_CLEAN_SYSTEM));
    EXPECT_EQ(Rec({"--fast-delete", "1:2", "/dev/sda"}), TakeArgs().at(0));
    EXPECT_FALSE(present(1) || present(2));
    // The system partitions were just deleted, so they are made again to give PARTITION_CLEAN_ALL
    // something to remove.
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &kV7));
    TakeArgs();
    EXPECT_EQ(0, VEXOPartitionClean("/dev/sda", PARTITION_CLEAN_ALL));
    EXPECT_EQ((std::vector<std::string>{Rec({"--fast-delete", "-1", "/dev/sda"}), Rec({"-M1", "/dev/sda"})}),
              TakeArgs());
    EXPECT_FALSE(present(1) || present(2));

    // A failed deletion is only logged at debug priority.
    EXPECT_EQ(0, VEXOPartitionClean("/dev/sdz", PARTITION_CLEAN_ALL));
    EXPECT_EQ(-1, VEXOPartitionClean(nullptr, PARTITION_CLEAN_ALL));
}

TEST(PartitionExec, CreatesAndEmptiesWithOutputInTmp) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sdc", k20GiB);
    sb.Symlink("/etc/planted", "/tmp/partition_create.sdc");  // never followed
    VEXO_SANDBOX_BODY(sb);

    TakeArgs();
    // The fields are number, type, gap in front and size; a size of 0 asks for the rest of the
    // disk and reaches sfdisk as -z-1.
    PARTITION_PARAM p{1, 0xfd, 2048, 0};
    ASSERT_EQ(0, VEXOPartitionExec(PARTITION_EXEC_CREATE, "/dev/sdc", &p));
    PARTITION_PARAM q{2, 0x83, 0, 1000};
    // Partition 1 takes the whole disk: 2 has no room and the tool fails.
    EXPECT_EQ(-1, VEXOPartitionExec(PARTITION_EXEC_CREATE, "/dev/sdc", &q));
    // Creating partition 1 signs the disk first, creating partition 2 does not; a second signature
    // would not belong to adding an entry to an existing table.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"-M1", "/dev/sdc"}),
                  Rec({"-N1", "-uS", "-q", "-f", "-j2048", "-z-1", "-tfd", "-F", "/dev/sdc"}),
                  Rec({"-N2", "-uS", "-q", "-f", "-j0", "-z1000", "-t83", "-F", "/dev/sdc"}),
              }),
              TakeArgs());
    EXPECT_TRUE(sb.SyslogHas("Failed to [/sbin/sfdisk -N2 -uS -q -f -j0 -z1000 -t83 -F /dev/sdc >/tmp/partition.sdc 2>&1], err=1"));
    // The output file is named after the disk without its directory, and it keeps what the tool
    // printed when the second creation failed.
    EXPECT_FALSE(coretest::ReadText("/tmp/partition.sdc").empty());  // the tool's complaint

    uint64_t start = 0;
    int type = 0;
    // 41943040 - 2048 = 41940992 sectors; the failed attempt at partition 2 has not changed
    // partition 1.
    EXPECT_EQ(int64_t(k20GiB - 2048), RCPartitionConfigs(1, "/dev/sdc", &start, &type));
    EXPECT_EQ(2048u, start);
    TakeArgs();
    PARTITION_PARAM e{1, 0, 0, 0};
    ASSERT_EQ(0, VEXOPartitionExec(PARTITION_EXEC_EMPTY, "/dev/sdc", &e));
    // Emptying does not use the delete option: it overwrites the entry with start, size and type
    // 0. Reading the partition afterwards fails as for one that never existed.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"-N1", "-q", "-f", "--no-reread", "-o0", "-z0", "-t0", "-F", "-D", "/dev/sdc"})}),
              TakeArgs());
    EXPECT_EQ(-1, RCPartitionConfigs(1, "/dev/sdc", &start, &type));
    EXPECT_EQ("", coretest::ReadText("/etc/planted"));
    TakeArgs();

    EXPECT_EQ(-1, VEXOPartitionExec(3, "/dev/sdc", &e));
    EXPECT_EQ(-1, VEXOPartitionExec(PARTITION_EXEC_CREATE, "/dev/sdc", nullptr));
    EXPECT_TRUE(TakeArgs().empty());
}

TEST(PartitionCreate, SizesFromHaLibraryWhileHaRuns) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, kRaidUnit);
    vexotest::PlaceSfdiskDiskStandin(sb);
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "VEXOHAGetPartitionSize=5000000\n");
    sb.AddDiskDevice("/dev/sda", k20GiB);
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &kV7));
    TakeArgs();
    ASSERT_EQ(0, VEXOPartitionCreate("/dev/sda", PARTITION_CREATE_DATA, &kV7));
    // Without HA this would be -z-1; the library's answer takes its place, while the gap still
    // comes from the layout.
    EXPECT_EQ((std::vector<std::string>{Rec({"-N3", "-uS", "-q", "-f", "-j262144", "-z5000000", "-tfd", "-F", "/dev/sda"})}),
              TakeArgs());
    ASSERT_EQ(0, VEXOPartitionLogicalCreate("/dev/sda", &kV7, 5, 1000, 0xfd));
    // The caller asked for 1000 sectors, and the library's 5000000 wins. The start stays 9437184 +
    // 16096 = 9453280. back() picks the last run, because the extended partition is made before
    // it.
    EXPECT_EQ(Rec({"-N5", "-uS", "-q", "-f", "-o9453280", "-z5000000", "-tfd", "-F", "/dev/sda"}), TakeArgs().back());
    std::vector<std::string> calls = vexotest::TakeHaCalls();
    // Compares only the beginning of a recorded call, so whatever is recorded behind the given
    // text does not matter.
    auto asked = [&](const std::string &what) {
        for (const std::string &c : calls) {
            if (c.rfind(what, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(asked("VEXOHAGetPartitionSize [/dev/sda] 3"));
    EXPECT_TRUE(asked("VEXOHAGetPartitionSize [/dev/sda] 2"));
}

TEST(PartitionSuperblockClean, WipesThePartitionsRaidSuperblock) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    // Each line gives a command and, after a tab, its exit status. The line for sdc5 makes that
    // one wipe fail, and the star covers all the others.
    sb.WriteFile(vexotest::kMdadmScript, "--zero-superblock /dev/sdc5\t1\n*\t0\n");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(0, VEXOPartitionSuperblockClean("/dev/sdb", 3));
    // A bare name gets the /dev/ prefix, and the number is appended directly: sdga and 12 give
    // /dev/sdga12.
    EXPECT_EQ(0, VEXOPartitionSuperblockClean("sdga", 12));
    EXPECT_EQ(-1, VEXOPartitionSuperblockClean("/dev/sdc", 5));  // mdadm refuses
    // The refused wipe is in the list too, so its -1 comes from mdadm's exit status and not from a
    // check before the run.
    EXPECT_EQ((std::vector<std::string>{"[--zero-superblock][/dev/sdb3]", "[--zero-superblock][/dev/sdga12]",
                                        "[--zero-superblock][/dev/sdc5]"}),
              vexotest::TakeShimLog(vexotest::kMdadmArgsLog));
    // Nothing runs for a bad disk or number.
    EXPECT_EQ(-1, VEXOPartitionSuperblockClean(nullptr, 1));
    EXPECT_EQ(-1, VEXOPartitionSuperblockClean("/dev/sdb", 0));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
    // The path is not null and the number is valid, so here it is the device name itself that is
    // refused.
    EXPECT_EQ(-1, VEXOPartitionSuperblockClean("/dev/vexoboot1", 1));
    EXPECT_TRUE(vexotest::TakeShimLog(vexotest::kMdadmArgsLog).empty());
}

}  // namespace
