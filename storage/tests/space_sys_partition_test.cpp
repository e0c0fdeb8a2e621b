// The system partitions of a space's disks, end to end: arrays md0 and md1 from the md device
// stand-in and a fixture /sys, mdadm answering by script, the sfdisk stand-in writing the real
// table of a loop-backed disk.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/mdadm_standin.h"
#include "tools/sfdisk_standin.h"
#include "vexo/partition.h"
#include "vexo/space_sys_partition.h"
#include "vlibc/szlist.h"

namespace {

std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}

std::vector<std::string> TakeMdadm() { return vexotest::TakeShimLog(vexotest::kMdadmArgsLog); }
std::vector<std::string> TakeSfdisk() { return vexotest::TakeShimLog(vexotest::kSfdiskArgsLog); }

// The runs that name the disk.
std::vector<std::string> RunsOn(const std::vector<std::string> &runs, const std::string &disk) {
    std::vector<std::string> on;
    for (const std::string &r : runs) {
        if (r.find("[" + disk + "]") != std::string::npos) {
            on.push_back(r);
        }
    }
    return on;
}

// The size and type of a partition as the sfdisk stand-in lists it from the disk's table; size 0
// when it is not there.
std::pair<int64_t, int> PartitionOf(const char *disk, int n) {
    uint64_t start = 0;
    int type = 0;
    const int64_t size = RCPartitionConfigs(n, disk, &start, &type);
    return {size > 0 ? size : 0, type};
}

VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}

// The runs of both arrays' grows to the unit's six disks, which every call on a RAID unit starts with.
const std::vector<std::string> kGrows = {Rec({"--grow", "/dev/md0", "-n", "6"}), Rec({"--grow", "/dev/md1", "-n", "6"})};

// md0 and md1 of four slots: sdb a member of both, sdc a member whose partition 1 is faulty in md0,
// sdd only in md1, sdf only in md0; disks 1 to 4 assigned to swap; sdm a disk of an expansion unit.
void SystemArrays(vexotest::Sandbox &sb) {
    sb.WriteFile(disktest::kFactory, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    sb.PlaceProgram(vexotest::kGetKeyValuePath, vexotest::kGetKeyValueStandin);
    raidtest::Array md0;
    md0.md = 0;
    md0.level = 1;
    md0.members = raidtest::Members({"sdb1", "sdc1", "sdf1"});
    md0.members[1].state = "faulty\n";
    raidtest::Array md1 = md0;
    md1.md = 1;
    md1.members = raidtest::Members({"sdb2", "sdc2", "sdd2"});
    raidtest::PlaceArrays(sb, {md0, md1});
    disktest::EunitHost(sb, "host1", "/dev/sdm");
    sb.SetEnv("LD_PRELOAD", std::string(VEXO_MDSHIM) + " " + VEXO_SLEEPSHIM);  // the grows' 2 s waits
    sb.WriteFile("/etc/vexoinfo.conf", "swap_disks=\"1 2 3 4\"\n");
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, "*\t0\n");
    sb.AddDiskDevice("/dev/sda", 20ULL << 21);
}

TEST(SpaceSysPartition, NewInternalDiskJoinsBothArraysHealthyMemberIsLeftAlone) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    SystemArrays(sb);
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&disks, "/dev/sda");
    VLIBCSzListPush(&disks, "/dev/sdb");
    ASSERT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    std::vector<std::string> mdadm = TakeMdadm();
    // Both arrays grown to the unit's six disks, then sda's partitions 1 and 2 added.
    EXPECT_EQ((std::vector<std::string>{Rec({"--grow", "/dev/md0", "-n", "6"}), Rec({"--grow", "/dev/md1", "-n", "6"}),
                                        Rec({"/dev/md0", "-a", "/dev/sda1"}), Rec({"/dev/md1", "-a", "/dev/sda2"})}),
              mdadm);
    uint64_t start = 0;
    int type = 0;
    EXPECT_EQ(4980480, RCPartitionConfigs(1, "/dev/sda", &start, &type));
    EXPECT_EQ(256u, start);
    EXPECT_EQ(0xfd, type);
    EXPECT_EQ(4194304, RCPartitionConfigs(2, "/dev/sda", &start, &type));
    EXPECT_TRUE(sb.SyslogHas("[Info] Create system partition of disk path '/dev/sda', diskID.cnr=1"));

    // sdc's partition 1 is faulty in md0, not absent: left alone, as sdb.
    VLIBCSzListRemoveAll(disks);
    VLIBCSzListPush(&disks, "/dev/sdc");
    ASSERT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    EXPECT_EQ(kGrows, TakeMdadm());
    VLIBCSzListFree(disks);
    EXPECT_EQ(-1, VEXOSpaceDiskSysPartitionCreateJoin(nullptr));
}

TEST(SpaceSysPartition, ExpansionUnitDiskGetsItsPartitionsButJoinsNoArray) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    SystemArrays(sb);
    sb.AddDiskDevice("/dev/sdm", 20ULL << 21);
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = List({"/dev/sdm"});
    ASSERT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    VLIBCSzListFree(disks);
    EXPECT_EQ(kGrows, TakeMdadm());
    EXPECT_EQ((std::pair<int64_t, int>{4980480, 0xfd}), PartitionOf("/dev/sdm", 1));
    EXPECT_EQ((std::pair<int64_t, int>{4194304, 0xfd}), PartitionOf("/dev/sdm", 2));
    EXPECT_TRUE(sb.SyslogHas("[Info] Create system partition of disk path '/dev/sdm', diskID.cnr=2"));
}

TEST(SpaceSysPartition, DroppedMemberGetsOnlyItsMissingPartitionBack) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    SystemArrays(sb);
    VEXO_SANDBOX_BODY(sb);

    struct {
        const char *disk;
        const char *swapDisks;  // the /tmp copy of the swap list
        std::vector<std::string> adds;
    } cases[] = {
        // In md1 only: partition 1 goes back into md0, md1 is not touched.
        {"/dev/sdd", "1 2 3 4", {Rec({"/dev/md0", "-a", "/dev/sdd1"})}},
        // In md0 only: partition 2 goes back into md1 when the disk is assigned to swap ...
        {"/dev/sdf", "1 2 3 4 6", {Rec({"/dev/md1", "-a", "/dev/sdf2"})}},
        // ... and a disk that is not stays out of it.
        {"/dev/sdf", "1 2 3 4", {}},
    };
    for (const auto &c : cases) {
        sb.WriteFile("/tmp/swap_disks", c.swapDisks);
        VLIBC_SZLIST *disks = List({c.disk});
        EXPECT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks)) << c.disk << " " << c.swapDisks;
        VLIBCSzListFree(disks);
        std::vector<std::string> want = kGrows;
        want.insert(want.end(), c.adds.begin(), c.adds.end());
        EXPECT_EQ(want, TakeMdadm()) << c.disk << " " << c.swapDisks;
    }
    // A member's partitions are never made afresh.
    EXPECT_TRUE(TakeSfdisk().empty());

    // A refused add fails the call.
    sb.WriteFile("/tmp/swap_disks", "1 2 3 4");
    sb.WriteFile(vexotest::kMdadmScript, "/dev/md0 -a *\t1\n*\t0\n");
    VLIBC_SZLIST *disks = List({"/dev/sdd"});
    EXPECT_EQ(-1, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    VLIBCSzListFree(disks);
    EXPECT_TRUE(sb.SyslogHas("Failed to add /dev/sdd1 into /dev/md0"));
}

TEST(SpaceSysPartition, UnitWithoutRaidSkipsTheSystemDiskAndStopsAtAFailure) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, disktest::kPortMaps);
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.AddDiskDevice("/dev/sda", 20ULL << 21);
    sb.AddDiskDevice("/dev/sdb", 20ULL << 21);
    sb.AddDiskDevice("/dev/sdd", 20ULL << 21);
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = List({"/dev/sda", "/dev/sdb"});
    ASSERT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    VLIBCSzListFree(disks);
    // sda holds the running system on its partition 1: left as it is.
    std::vector<std::string> runs = TakeSfdisk();
    EXPECT_TRUE(RunsOn(runs, "/dev/sda").empty());
    EXPECT_EQ(Rec({"--fast-delete", "-1", "/dev/sdb"}), runs.at(0));
    EXPECT_EQ((std::pair<int64_t, int>{0, 0}), PartitionOf("/dev/sda", 1));
    EXPECT_EQ((std::pair<int64_t, int>{4980480, 0x83}), PartitionOf("/dev/sdb", 1));
    EXPECT_EQ((std::pair<int64_t, int>{4194304, 0x82}), PartitionOf("/dev/sdb", 2));
    EXPECT_TRUE(TakeMdadm().empty());  // no system arrays here

    // sdc is not there: the call ends with it, sdd after it is never touched.
    TakeSfdisk();
    disks = List({"/dev/sdc", "/dev/sdd"});
    EXPECT_EQ(-1, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    VLIBCSzListFree(disks);
    EXPECT_TRUE(RunsOn(TakeSfdisk(), "/dev/sdd").empty());
    EXPECT_EQ((std::pair<int64_t, int>{0, 0}), PartitionOf("/dev/sdd", 1));
    bool logged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        logged = logged || t.rfind("Failed to create system partition of disk path '/dev/sdc', errno=0x", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
