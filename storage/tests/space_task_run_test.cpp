// The space task runner in the sandbox: the RAID actions decided for a plan carried out on
// arrays of the md device stand-in, with mdadm and the LVM tools recording their vectors,
// super blocks on loop-backed disks and the waits cut short by the sleep shim.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "space_map_fixture.h"
#include "space_task_test_util.h"
#include "tools/sfdisk_standin.h"
#include "vexo/partition.h"
#include "vexo/space_map.h"
#include "vexo/space_partition.h"
#include "vexo/space_task.h"

namespace {

using namespace spacetask;

// An FXR space on /dev/vg1 whose arrays are read as the system has them (members in the
// order the decision and the runner both see).
SpacePtr LiveSpace(const std::vector<const char *> &mds, int redundancy = 1) {
    SpacePtr s = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {}, "/dev/vg1");
    s->fxrRedundancy = redundancy;
    for (const char *md : mds) {
        RAID_INFO *r = nullptr;
        EXPECT_EQ(1, VEXORaidInfoGet(md, &r)) << md;
        VEXORaidListPush(&s->pRaidList, r);
    }
    return s;
}

using PlanPtr = std::unique_ptr<SPACE_PARTITION, decltype(&VEXOSpacePartitionListFree)>;
PlanPtr Plan(const std::vector<std::pair<int, std::vector<std::string>>> &elements) {
    SPACE_PARTITION *plan = nullptr;
    for (const auto &[num, disks] : elements) {
        SPACE_PARTITION *e = VEXOSpacePartitionAlloc();
        e->num = num;
        e->ullSize = 1000;
        for (const std::string &d : disks) {
            VLIBCSzListPush(&e->pDisks, d.c_str());
        }
        VEXOSpacePartitionPush(&plan, e);
    }
    return PlanPtr(plan, VEXOSpacePartitionListFree);
}

// The mdadm runs but the superblock reads.
std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const std::string &r : TakeMdadm()) {
        if (r.rfind("[-E]", 0) != 0) {
            out.push_back(r);
        }
    }
    return out;
}

TEST(SpaceRaidTaskRun, MigrationThenTheAddedDisk) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb, {Raid1({"sdb5", "sdc5"})}, "-S /dev/md2\t0\n-C /dev/md2 *\t0\t" + Recreation(false, "") + "\n*\t0\n");
    MigrationArrays(sb, {"sdb5", "sdc5"}, {"/dev/sdb5", "/dev/sdc5"});
    VEXO_SANDBOX_BODY(sb);

    PutBlock({"/dev/sdb", "/dev/sdc"}, {kOldUuid});
    SpacePtr space = LiveSpace({"/dev/md2"});
    PlanPtr plan = Plan({{5, {"/dev/sdd"}}});
    VLIBC_SZLIST *disks = List({"/dev/sdd"});
    SPACE_RAID_TASK task = {space.get(), nullptr, disks, {}, nullptr, Record};
    TakeMdadm();
    Waits();
    g_sent.clear();
    ASSERT_EQ(0, VEXOSpaceRaidTaskRun(&task, plan.get()));

    // The record lists sdc5 first: the migration keeps it and takes in the second member; the
    // new disk joins the RAID 5 after the migration's rebuild.
    EXPECT_EQ((std::vector<std::string>{Rec({"-S", "/dev/md2"}),
                                        Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "--assume-clean", "-R", "-l1",
                                             "-n2", "-x0", "-z", "1000", "/dev/sdc5", "/dev/sdb5"}),
                                        Rec({"/dev/md2", "-a", "/dev/sdd5"}), Rec({"--grow", "/dev/md2", "-n", "3"})}),
              Changes());
    EXPECT_EQ((std::vector<std::string>{"semtimedop 10", "sleep 2"}), Waits());
    EXPECT_EQ("raid5\n", coretest::ReadText("/sys/block/md2/md/level"));
    EXPECT_EQ((std::vector<Sent>{{8, {}, true},
                                 {10, {"/volume1"}, true},
                                 {5, {"/dev/md2"}, true},
                                 {11, {"/volume1"}, true},
                                 {9, {}, true},
                                 {4, {"/dev/md2"}, true},
                                 {5, {"/dev/md2"}, true}}),
              g_sent);
    for (const char *d : {"/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
        EXPECT_EQ(std::vector<std::string>{kNewUuid}, BlockUuids(d)) << d;
    }
    EXPECT_TRUE(sb.SyslogHas("[Info] Success Dump map file"));
    EXPECT_TRUE(coretest::ReadText(SPACE_MAP_FILE).find("<spaces>") != std::string::npos);

    EXPECT_EQ(-1, VEXOSpaceRaidTaskRun(nullptr, plan.get()));
    task.pSpace = nullptr;
    EXPECT_EQ(-1, VEXOSpaceRaidTaskRun(&task, plan.get()));
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
    VLIBCSzListFree(disks);
}

TEST(SpaceRaidTaskRun, NewArraysAtTheirOwnPaths) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // md3 and md4 are what the creations make: unknown to the md stand-in until mdadm made
    // them.  md3 comes out degraded, md4 resynchronising.
    raidtest::Array md3 = Raid5(3, {"sdb6"}, 2);
    md3.level = 1;
    raidtest::Array md4 = Raid1({"sdb7", "sdc7"});
    md4.md = 4;
    md4.syncAction = "resync\n";
    md4.syncCompleted = "10 / 100\n";
    raidtest::PlaceArrays(sb, {md3, md4});
    const std::string later = *sb.ReadFile(raidtest::kShimAnswers);
    Unit(sb, {Raid5(2, {"sdb5", "sdc5", "sdd5"}, 3)},
         "-C /dev/md3 *\t0\tgrep '^md3[.]' /tmp/md.later >> /tmp/md.answers\n"
         "-C /dev/md4 *\t0\tgrep '^md4[.]' /tmp/md.later >> /tmp/md.answers\n*\t0\n");
    sb.WriteFile("/tmp/md.later", later);
    VEXO_SANDBOX_BODY(sb);

    SpacePtr space = LiveSpace({"/dev/md2"});
    VLIBC_SZLIST *disks = List({"/dev/sdb", "/dev/sdc"});
    SPACE_RAID_TASK task = {space.get(), nullptr, disks, {}, nullptr, Record};

    // A plan without an action (one disk is no new array): progress and the map all the same.
    PlanPtr none = Plan({{6, {"/dev/sdb"}}});
    g_sent.clear();
    ASSERT_EQ(0, VEXOSpaceRaidTaskRun(&task, none.get()));
    EXPECT_EQ((std::vector<Sent>{{4, {}, true}, {5, {}, true}}), g_sent);
    EXPECT_TRUE(sb.SyslogHas("[Info] Success Dump map file"));
    EXPECT_TRUE(Changes().empty());

    // Both new arrays were decided at /dev/md3, the one free then; the second is made at md4.
    PlanPtr plan = Plan({{6, {"/dev/sdb", "/dev/sdc"}}, {7, {"/dev/sdb", "/dev/sdc"}}});
    g_sent.clear();
    Waits();
    ASSERT_EQ(0, VEXOSpaceRaidTaskRun(&task, plan.get()));
    EXPECT_EQ((std::vector<std::string>{Rec({"-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-l1", "-n2", "-x0",
                                             "/dev/sdb6", "/dev/sdc6"}),
                                        Rec({"-C", "/dev/md4", "-e", "1.2", "-amd", "-R", "-l1", "-n2", "-x0",
                                             "/dev/sdb7", "/dev/sdc7"})}),
              Changes());
    EXPECT_EQ((std::vector<Sent>{{4, {}, true}, {5, {"/dev/md3", "/dev/md4"}, true}}), g_sent);
    // Remapping on for both during the run, off again at its end.
    for (const char *md : {"/dev/md3", "/dev/md4"}) {
        EXPECT_TRUE(sb.SyslogHas(std::string("open bad sector of RAID: ") + md)) << md;
        EXPECT_TRUE(sb.SyslogHas(std::string("close bad sector of RAID: ") + md)) << md;
    }
    EXPECT_EQ("0\n", coretest::ReadText("/sys/block/md3/md/auto_remap"));
    EXPECT_EQ("0\n", coretest::ReadText("/sys/block/md4/md/auto_remap"));
    // md3 ends degraded: the waiting ends there (md4 is not waited for), the run succeeds.
    EXPECT_TRUE(sb.SyslogHas("RAID '/dev/md3' rebuilding err. Stop waiting"));
    EXPECT_TRUE(Waits().empty());
    VLIBCSzListFree(disks);
}

TEST(SpaceRaidTaskRun, FirstPhaseRebuildsMustEndNormal) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    raidtest::Array basic = Raid1({"sdb8"});
    basic.md = 5;
    Unit(sb, {Raid5(2, {"sdb5", "sdc5"}, 3), basic}, "*\t0\n");
    VEXO_SANDBOX_BODY(sb);

    PutBlock({"/dev/sdb", "/dev/sdc"}, {kOldUuid});
    VLIBC_SZLIST *disks = List({"/dev/sdd"});
    PlanPtr plan = Plan({{5, {"/dev/sdd"}}});

    // A repair that leaves md2 degraded fails a space of one redundant disk after progress 4.
    SpacePtr space = LiveSpace({"/dev/md2"});
    SPACE_RAID_TASK task = {space.get(), nullptr, disks, {}, nullptr, Record};
    g_sent.clear();
    TakeMdadm();
    EXPECT_EQ(-1, VEXOSpaceRaidTaskRun(&task, plan.get()));
    EXPECT_EQ(std::vector<std::string>{Rec({"/dev/md2", "-a", "/dev/sdd5"})}, Changes());
    EXPECT_EQ((std::vector<Sent>{{4, {"/dev/md2"}, true}}), g_sent);
    EXPECT_TRUE(sb.SyslogHas("RAID '/dev/md2' rebuilding err. Stop waiting"));
    EXPECT_NE(0, access(SPACE_MAP_FILE, F_OK));  // the map is not rewritten
    EXPECT_EQ(std::vector<std::string>{kOldUuid}, BlockUuids("/dev/sdd"));  // the added disk has the block
    // With two redundant disks a degraded end is good enough.
    SpacePtr raid6 = LiveSpace({"/dev/md2"}, 2);
    task.pSpace = raid6.get();
    PlanPtr again = Plan({{5, {"/dev/sdd"}}});
    EXPECT_EQ(0, VEXOSpaceRaidTaskRun(&task, again.get()));

    // A one-disk RAID 1 takes the disk and grows to two.
    SpacePtr one = LiveSpace({"/dev/md5"});
    task.pSpace = one.get();
    PlanPtr eight = Plan({{8, {"/dev/sdd"}}});
    g_sent.clear();
    TakeMdadm();
    Waits();
    ASSERT_EQ(0, VEXOSpaceRaidTaskRun(&task, eight.get()));
    EXPECT_EQ((std::vector<std::string>{Rec({"/dev/md5", "-a", "/dev/sdd8"}), Rec({"--grow", "/dev/md5", "-n", "2"})}),
              Changes());
    EXPECT_EQ(std::vector<std::string>{"sleep 2"}, Waits());
    EXPECT_EQ((std::vector<Sent>{{4, {"/dev/md5"}, true}, {5, {}, true}}), g_sent);

    // A refused add fails the run at once.
    coretest::WriteText(vexotest::kMdadmScript, "/dev/md5 -a *\t1\n*\t0\n");
    PlanPtr refused = Plan({{8, {"/dev/sdd"}}});
    g_sent.clear();
    EXPECT_EQ(-1, VEXOSpaceRaidTaskRun(&task, refused.get()));
    EXPECT_TRUE(sb.SyslogHas("Failed to add /dev/sdd8 into /dev/md5"));
    EXPECT_TRUE(sb.SyslogHas("Failed to migrate Basic to RAID 1: [/dev/md5]"));
    EXPECT_TRUE(g_sent.empty());
    VLIBCSzListFree(disks);
}

TEST(SpaceRaidAddDisk, TheGroupsDisksGetTheBlock) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb, {Raid5(2, {"sdb5"}, 3)}, "* -a /dev/sdd9\t1\n*\t0\n");
    VEXO_SANDBOX_BODY(sb);

    PutBlock({"/dev/sdb"}, {kOldUuid});
    SpacePtr space = LiveSpace({"/dev/md2"});
    VLIBC_SZLIST *c = List({"/dev/sdc"});
    VLIBC_SZLIST *d = List({"/dev/sdd"});
    SPACE_DISK_GROUP second = {d, nullptr, nullptr};
    SPACE_DISK_GROUP first = {c, nullptr, &second};
    VLIBC_SZLIST *ignored = List({"/dev/sde"});
    SPACE_RAID_TASK task = {space.get(), nullptr, ignored, {}, &first, nullptr};
    SPACE_RAID_ACTION action = {};
    snprintf(action.szMdPath, sizeof action.szMdPath, "/dev/md2");
    VLIBC_SZLIST *devs = List({"/dev/sdc5", "/dev/sdd5"});
    TakeMdadm();
    ASSERT_EQ(0, VEXOSpaceRaidAddDisk(&task, &action, devs));
    EXPECT_EQ((std::vector<std::string>{Rec({"/dev/md2", "-a", "/dev/sdc5"}), Rec({"/dev/md2", "-a", "/dev/sdd5"})}),
              Changes());
    for (const char *disk : {"/dev/sdc", "/dev/sdd"}) {
        EXPECT_EQ(std::vector<std::string>{kOldUuid}, BlockUuids(disk)) << disk;
    }
    // The first refused device ends the adds.
    VLIBC_SZLIST *refused = List({"/dev/sdd9", "/dev/sdc9"});
    EXPECT_EQ(-1, VEXOSpaceRaidAddDisk(&task, &action, refused));
    EXPECT_EQ(std::vector<std::string>{Rec({"/dev/md2", "-a", "/dev/sdd9"})}, Changes());
    EXPECT_EQ(-1, VEXOSpaceRaidAddDisk(&task, nullptr, devs));
    for (VLIBC_SZLIST *l : {c, d, ignored, devs, refused}) {
        VLIBCSzListFree(l);
    }
}

TEST(SpaceTaskDiskInit, ByKindOfSpace) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // A unit without RAID support whose system is partition 1 of sda; sdb of 20 GiB on the
    // sfdisk stand-in that writes real tables.
    disktest::FactorySettings(sb, disktest::kPortMaps);
    sb.WriteFile("/tmp/.ha.not.running", "");
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sda", 3ULL << 21);
    sb.AddDiskDevice("/dev/sdb", 20ULL << 21);
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = List({"/dev/sdb"});
    // A customised RAID 1: partition 3, laid out for the array's level.
    SpacePtr custom = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdc3"}}});
    VLIBC_SZLIST *devices = nullptr;
    ASSERT_EQ(0, VEXOSpaceTaskDiskInit(custom.get(), disks, custom->pRaidList->pInfo, &devices));
    EXPECT_EQ(std::vector<std::string>{"/dev/sdb3"}, Items(devices));
    uint64_t start = 0;
    int type = 0;
    EXPECT_GT(RCPartitionConfigs(3, "/dev/sdb", &start, &type), 0);
    VLIBCSzListFree(devices);

    // An SSD cache's disks go to the SSD preparation, which needs the system arrays this unit
    // lacks; other kinds need nothing.
    SpacePtr cache = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_SSD_CACHE, {{"/dev/md3", {"/dev/sdy1"}}});
    devices = List({"stale"});
    VLIBC_SZLIST *keep = devices;
    EXPECT_EQ(-1, VEXOSpaceTaskDiskInit(cache.get(), disks, nullptr, &devices));
    EXPECT_EQ(nullptr, devices);
    EXPECT_TRUE(sb.SyslogHas("failed to init disks"));
    SpacePtr other = Space(SPACE_DEVICE_CUSTOM_RAID, 32, {{"/dev/md3", {"/dev/sdc3"}}});
    devices = keep;
    EXPECT_EQ(0, VEXOSpaceTaskDiskInit(other.get(), disks, nullptr, &devices));
    EXPECT_EQ(nullptr, devices);
    VLIBCSzListFree(keep);
    EXPECT_EQ(-1, VEXOSpaceTaskDiskInit(custom.get(), nullptr, nullptr, &devices));
    EXPECT_EQ(-1, VEXOSpaceTaskDiskInit(custom.get(), disks, nullptr, nullptr));
    VLIBCSzListFree(disks);
}

// Another space: /volume2 on md3, whose member is sdd3.
const std::string kOtherSpaceMap =
    maptest::Map(maptest::VolumeSpace("/dev/md3", "R3", "raid1", "/volume2"));

TEST(SpaceTaskCheck, CodesOfTheRefusals) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    raidtest::Array md3 = Raid1({"sdd3"});
    md3.md = 3;
    Unit(sb, {md3}, "*\t0\n");
    sb.WriteFile(SPACE_MAP_FILE, kOtherSpaceMap);
    sb.AddDiskDevice("/dev/sde", 1024);
    sb.AddDiskDevice("/dev/sdf", 2048);
    // The space's highest partition ends at sector 1100: disks of 2048 sectors are large enough.
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin({{"/dev/sdb", 5, 100, 1000, 0xfd}}));
    VEXO_SANDBOX_BODY(sb);

    // An FXR space, healthy, and one that lost sdc5.
    SpacePtr healthy =
        Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}}, "/dev/vg1");
    SpacePtr degraded = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME,
                              {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}, 0, RAID_STATUS_DEGRADED,
                                {RAID_DISK_IN_SYNC, RAID_DISK_FAULTY}}},
                              "/dev/vg1");
    degraded->status.flags = SPACE_FLAG_DEGRADED;
    degraded->pRaidList->pInfo->activeDisks = 1;
    healthy->pRaidList->pInfo->activeDisks = 2;
    struct {
        const char *what;
        SPACE_INFO *space;
        int task;
        std::vector<std::string> disks;
        int result;
        int code;  // the error state afterwards (0: not looked at)
        const char *log;
    } cases[] = {
        {"a disk of another space", healthy.get(), SPACE_TASK_EXPAND, {"/dev/sdf", "/dev/sdd"}, 0,
         VEXO_SPACE_E_DISK_IN_USE, "stop expanding space, because 1 of disk is in used."},
        {"a disk too small", healthy.get(), SPACE_TASK_EXPAND, {"/dev/sde"}, 0, 0, "disk size is not enough."},
        {"a repair of a healthy space", healthy.get(), SPACE_TASK_REPAIR, {"/dev/sdf"}, 0, VLIBC_E_NOTSUPPORTED,
         nullptr},
        {"more disks than are missing", degraded.get(), SPACE_TASK_REPAIR, {"/dev/sdf", "/dev/sdb"}, 0, 0,
         "disk count is not enough."},
        {"a repair", degraded.get(), SPACE_TASK_REPAIR, {"/dev/sdf"}, 1, 0, nullptr},
        {"an expansion", healthy.get(), SPACE_TASK_EXPAND, {"/dev/sdf"}, 1, 0, nullptr},
        {"no disks", healthy.get(), SPACE_TASK_EXPAND, {}, 0, 0, "bad parameters"},
    };
    for (const auto &c : cases) {
        VLIBC_SZLIST *disks = List(c.disks);
        SPACE_RAID_TASK task = {c.space, nullptr, disks, {}, nullptr, nullptr};
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.result, VEXOSpaceTaskCheck(c.task, &task)) << c.what;
        if (c.code) {
            EXPECT_EQ(c.code, VLIBCErrGet()) << c.what;
        }
        if (c.log) {
            EXPECT_TRUE(sb.SyslogHas(c.log)) << c.what;
        }
        VLIBCSzListFree(disks);
    }

    // A customised RAID with disk groups: md2 is a RAID 5 of three that lost one.
    SpacePtr custom = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME,
                            {{"/dev/md2", {"/dev/sdb3", "/dev/sdc3"}, 100000, RAID_STATUS_DEGRADED}});
    custom->pRaidList->pInfo->level = RAID_LEVEL_5;
    custom->pRaidList->pInfo->raidDisks = 3;
    SPACE_DISK_GROUP_TARGET existing = {0, "/dev/md2"}, fresh = {1, ""}, elsewhere = {0, "/dev/md9"};
    struct {
        const char *what;
        int task;
        std::vector<std::string> disks;
        SPACE_DISK_GROUP_TARGET *target;
        int result;
        const char *log;
    } groups[] = {
        {"one disk into the degraded array", SPACE_TASK_REPAIR, {"/dev/sdf"}, &existing, 1, nullptr},
        {"a disk of another space", SPACE_TASK_REPAIR, {"/dev/sdd"}, &existing, 0,
         "stop repairing space, because 1 of disk is in used."},
        {"a new RAID 5 of one disk", SPACE_TASK_REPAIR, {"/dev/sdf"}, &fresh, 0,
         "disk count does not meet the RAID level's limits."},
        {"an expansion of a degraded array", SPACE_TASK_EXPAND, {"/dev/sdf"}, &existing, 0,
         "RAID [/dev/md2] can NOT be [5]"},
        {"two disks for one missing", SPACE_TASK_REPAIR, {"/dev/sdf", "/dev/sdb"}, &existing, 0,
         "disk size or count is not enough."},
        {"an array the space does not have", SPACE_TASK_EXPAND, {"/dev/sdf"}, &elsewhere, 1, nullptr},
    };
    for (const auto &g : groups) {
        VLIBC_SZLIST *disks = List(g.disks);
        SPACE_DISK_GROUP group = {disks, g.target, nullptr};
        SPACE_RAID_TASK task = {custom.get(), nullptr, nullptr, {}, &group, nullptr};
        EXPECT_EQ(g.result, VEXOSpaceTaskCheck(g.task, &task)) << g.what;
        if (g.log) {
            EXPECT_TRUE(sb.SyslogHas(g.log)) << g.what;
        }
        VLIBCSzListFree(disks);
    }
    EXPECT_EQ(0, VEXOSpaceTaskCheck(SPACE_TASK_EXPAND, nullptr));
}

}  // namespace
