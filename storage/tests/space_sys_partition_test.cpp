// The system partitions of a space's disks, end to end: arrays md0 and md1 from the md device
// stand-in and a fixture /sys, mdadm answering by script, the sfdisk stand-in writing the real
// table of a loop-backed disk.
#include <string>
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

// md0 and md1 of four slots with sdb as their member, sdc a member whose partition 1 left md0.
void SystemArrays(vexotest::Sandbox &sb) {
    sb.WriteFile(disktest::kFactory, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    sb.PlaceProgram(vexotest::kGetKeyValuePath, vexotest::kGetKeyValueStandin);
    raidtest::Array md0;
    md0.md = 0;
    md0.level = 1;
    md0.members = raidtest::Members({"sdb1", "sdc1"});
    md0.members[1].state = "faulty\n";
    raidtest::Array md1 = md0;
    md1.md = 1;
    md1.members = raidtest::Members({"sdb2", "sdc2"});
    raidtest::PlaceArrays(sb, {md0, md1});
    sb.SetEnv("LD_PRELOAD", std::string(VEXO_MDSHIM) + " " + VEXO_SLEEPSHIM);  // the grows' 2 s waits
    sb.WriteFile("/etc/vexoinfo.conf", "swap_disks=\"1 2 3\"\n");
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
    std::vector<std::string> mdadm = vexotest::TakeShimLog(vexotest::kMdadmArgsLog);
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
    mdadm = vexotest::TakeShimLog(vexotest::kMdadmArgsLog);
    EXPECT_EQ(2u, mdadm.size());  // the two grows only
    VLIBCSzListFree(disks);
    EXPECT_EQ(-1, VEXOSpaceDiskSysPartitionCreateJoin(nullptr));
}

}  // namespace
