// The data-partition plan: the arithmetic on hand-made size tables, then plans and their
// creation on sparse loop-backed disks with the sfdisk stand-in writing their real tables.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/ha_standin.h"
#include "tools/sfdisk_standin.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vexo/space_sys_partition.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// One element of a plan, flattened.
struct Elem {
    int num;
    uint64_t size;
    std::vector<std::string> disks;
    bool operator==(const Elem &o) const { return num == o.num && size == o.size && disks == o.disks; }
};
std::ostream &operator<<(std::ostream &os, const Elem &e) {
    os << "{" << e.num << ", " << e.size << ",";
    for (const std::string &d : e.disks) {
        os << " " << d;
    }
    return os << "}";
}

std::vector<Elem> Flat(const SPACE_PARTITION *p) {
    std::vector<Elem> v;
    for (; p; p = p->pNext) {
        Elem e{p->num, p->ullSize, {}};
        for (int i = 0; i < p->pDisks->nItem; ++i) {
            e.disks.emplace_back(VLIBCSzListGet(p->pDisks, i));
        }
        v.push_back(e);
    }
    return v;
}

SPACE_DISK_SIZE Disk(const char *name, uint64_t unalloc) {
    SPACE_DISK_SIZE d = {};
    snprintf(d.szName, sizeof d.szName, "%s", name);
    d.ullUnalloc = unalloc;
    return d;
}

// The plan SpaceDataPartitionPlanFree makes; rc its result.
std::vector<Elem> Slice(int first, int redundancy, std::vector<SPACE_DISK_SIZE> space,
                        std::vector<SPACE_DISK_SIZE> fresh, int *rc) {
    SPACE_PARTITION *plan = nullptr;
    const SPACE_FREE_PLAN_REQUEST req = {first,        redundancy,   int(space.size()), int(fresh.size()),
                                         space.data(), fresh.data(), &plan};
    *rc = SpaceDataPartitionPlanFree(&req);
    std::vector<Elem> v = Flat(plan);
    VEXOSpacePartitionListFree(plan);
    return v;
}

constexpr uint64_t kTB2 = 3906250000;  // 2 TB in sectors
constexpr uint64_t kTB2Slice = 3906220768;
constexpr uint64_t kTB1 = kTB2 / 2;
constexpr uint64_t kTB1Slice = 1953102336;  // ((R - R % 16065) & ~31) - 16096

TEST(SpaceDiskReservedSize, FlagsAndLayoutVersions) {
    const int v7 = 7, v2 = 2, v6 = 6, v1 = 1;
    struct {
        int flags;
        uint64_t size;
        const int *version;
        uint64_t want;
    } cases[] = {
        {SPACE_RESERVED_LAYOUT, 0, &v7, 9437184},
        {SPACE_RESERVED_LAYOUT | SPACE_RESERVED_LOGICAL_GAP, 0, &v7, 9453280},
        {SPACE_RESERVED_ALIGN, 1000, nullptr, 8},
        {SPACE_RESERVED_LAYOUT, 0, &v2, 6281415},
        {SPACE_RESERVED_LAYOUT, 0, &v6, 9430155},
        {SPACE_RESERVED_LAYOUT | SPACE_RESERVED_ALIGN, 3907029168, &v1, 2634660 + 16},
        {SPACE_RESERVED_LOGICAL_GAP, 0, nullptr, 16096},
        {SPACE_RESERVED_ALIGN, 0, nullptr, 0},  // the size is required
    };
    for (const auto &c : cases) {
        const SPACE_RESERVED_REQUEST req = {c.flags, c.size, c.version};
        EXPECT_EQ(c.want, VEXOSpaceDiskReservedSizeGet(&req)) << c.flags << " " << c.size;
    }
    EXPECT_EQ(0u, VEXOSpaceDiskReservedSizeGet(nullptr));
}

TEST(SpaceDataPartitionPlanFree, SlicesTheSmallestRoomAcrossTheDisksInPlay) {
    const uint64_t big = 0x200000;  // just over the smallest room that takes part
    struct Case {
        const char *what;
        int first, redundancy;
        std::vector<SPACE_DISK_SIZE> space, fresh;
        std::vector<Elem> want;
    } cases[] = {
        {"one disk: its room cut to cylinders, 32 sectors, less the gap",
         5, 1, {}, {Disk("/dev/sda", 3897591984)}, {{5, 3897561728, {"/dev/sda"}}}},
        {"one disk whose room holds no partition",
         5, 1, {}, {Disk("/dev/sda", 2 * 16065 - 1)}, {}},
        {"one disk of two cylinders: 32128 sectors less the gap",
         5, 1, {}, {Disk("/dev/sda", 2 * 16065)}, {{5, 16032, {"/dev/sda"}}}},
        {"2 and 4 TB: the larger disk is left alone",
         5, 1, {}, {Disk("/dev/sda", kTB2), Disk("/dev/sdb", 2 * kTB2)}, {{5, kTB2Slice, {"/dev/sda", "/dev/sdb"}}}},
        {"1, 2 and 2 TB: a second slice on the larger two",
         5, 1, {}, {Disk("/dev/sda", kTB1), Disk("/dev/sdb", kTB2), Disk("/dev/sdc", kTB2)},
         {{5, kTB1Slice, {"/dev/sda", "/dev/sdb", "/dev/sdc"}}, {6, kTB1Slice, {"/dev/sdb", "/dev/sdc"}}}},
        {"a room of 0x1FFFFF sectors takes no part",
         5, 1, {}, {Disk("/dev/sda", 0x1FFFFF), Disk("/dev/sdb", kTB2), Disk("/dev/sdc", kTB2)},
         {{5, kTB2Slice, {"/dev/sdb", "/dev/sdc"}}}},
        {"one sector more does",
         5, 1, {}, {Disk("/dev/sda", big), Disk("/dev/sdb", big)},
         {{5, ((big - big % 16065) & ~uint64_t(31)) - 16096, {"/dev/sda", "/dev/sdb"}}}},
        {"redundancy 2 needs four disks",
         5, 2, {}, {Disk("/dev/sda", kTB2), Disk("/dev/sdb", kTB2), Disk("/dev/sdc", kTB2)}, {}},
        {"growing from partition 7: the space's disks first, empty rooms left out",
         7, 1, {Disk("/dev/sda", kTB1), Disk("/dev/sdb", 0)}, {Disk("/dev/sdc", kTB2)},
         {{7, kTB1Slice, {"/dev/sda", "/dev/sdc"}}}},
        {"no room at all", 5, 1, {Disk("/dev/sda", 0)}, {Disk("/dev/sdb", 0)}, {}},
    };
    for (const Case &c : cases) {
        int rc = -2;
        EXPECT_EQ(c.want, Slice(c.first, c.redundancy, c.space, c.fresh, &rc)) << c.what;
        EXPECT_EQ(0, rc) << c.what;
    }

    int rc = 0;
    EXPECT_TRUE(Slice(5, 3, {}, {Disk("/dev/sda", kTB2), Disk("/dev/sdb", kTB2)}, &rc).empty());
    EXPECT_EQ(-1, rc);  // no such redundancy
    EXPECT_TRUE(Slice(0, 1, {}, {Disk("/dev/sda", kTB2)}, &rc).empty());
    EXPECT_EQ(-1, rc);  // partition numbers start above 0

    // The new elements go behind what the list holds.
    SPACE_PARTITION *plan = VEXOSpacePartitionAlloc();
    plan->num = 5;
    std::vector<SPACE_DISK_SIZE> disks = {Disk("/dev/sda", kTB2), Disk("/dev/sdb", kTB2)};
    const SPACE_FREE_PLAN_REQUEST req = {6, 1, 0, 2, nullptr, disks.data(), &plan};
    ASSERT_EQ(0, SpaceDataPartitionPlanFree(&req));
    EXPECT_EQ((std::vector<Elem>{{5, 0, {}}, {6, kTB2Slice, {"/dev/sda", "/dev/sdb"}}}), Flat(plan));
    VEXOSpacePartitionListFree(plan);
}

TEST(SpacePartition, PushAppendsAndRefusesNull) {
    SPACE_PARTITION *list = nullptr;
    for (int n : {5, 6, 7}) {
        SPACE_PARTITION *p = VEXOSpacePartitionAlloc();
        ASSERT_NE(nullptr, p);
        p->num = n;
        ASSERT_EQ(0, VEXOSpacePartitionPush(&list, p));
    }
    EXPECT_EQ((std::vector<Elem>{{5, 0, {}}, {6, 0, {}}, {7, 0, {}}}), Flat(list));
    VLIBCErrSet(0, "", 0);
    EXPECT_EQ(-1, VEXOSpacePartitionPush(&list, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    VEXOSpacePartitionListFree(list);

    SPACE_DATA_LAYOUT layout = 0;
    RAID_INFO md = {};
    struct {
        int devType;
        int mdNum;  // -1: no array
        SPACE_DATA_LAYOUT want;
    } cases[] = {{1, -1, 2}, {4, -1, 3}, {5, 101, 3}, {5, 2, 1}, {2, -1, 1}, {3, -1, 1}, {6, -1, 1}};
    for (const auto &c : cases) {
        md.mdNum = c.mdNum;
        ASSERT_EQ(0, VEXOSpaceDiskDataPartitionTypeGet(c.devType, c.mdNum < 0 ? nullptr : &md, &layout)) << c.devType;
        EXPECT_EQ(c.want, layout) << c.devType << " md" << c.mdNum;
    }
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionTypeGet(5, nullptr, &layout));
}

// Disks by size in sectors (GiB * 2^21).
constexpr uint64_t kGiB = 1ULL << 21;
constexpr uint64_t kReserve = 9437184;  // layout version 7

// A unit without RAID support (partition 1 of sda is its system); HA does not run; the sfdisk
// stand-in on the real tables of sda (3 GiB, smaller than the reserve), sdb (20 GiB), sdc
// (22 GiB) and sdd (21 GiB).
void Unit(vexotest::Sandbox &sb) {
    disktest::FactorySettings(sb, disktest::kPortMaps);
    sb.WriteFile("/tmp/.ha.not.running", "");
    vexotest::PlaceSfdiskDiskStandin(sb);
    sb.AddDiskDevice("/dev/sda", 3 * kGiB);
    sb.AddDiskDevice("/dev/sdb", 20 * kGiB);
    sb.AddDiskDevice("/dev/sdc", 22 * kGiB);
    sb.AddDiskDevice("/dev/sdd", 21 * kGiB);
}

VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}

std::vector<std::string> Items(const VLIBC_SZLIST *l) {
    std::vector<std::string> v;
    for (int i = 0; l && i < l->nItem; ++i) {
        v.emplace_back(VLIBCSzListGet(l, i));
    }
    return v;
}

int64_t PartSize(const char *disk, int n) {
    uint64_t start = 0;
    int type = 0;
    return RCPartitionConfigs(n, disk, &start, &type);
}

std::vector<std::string> TakeSfdisk() { return vexotest::TakeShimLog(vexotest::kSfdiskArgsLog); }

// The sfdisk runs that delete data partitions of the disk.
int Cleans(const std::vector<std::string> &runs, const std::string &disk) {
    int n = 0;
    for (const std::string &r : runs) {
        n += r == "[--fast-delete][3:128][" + disk + "]";
    }
    return n;
}

TEST(SpaceDiskDataPartitionPlan, SizeTablesAndPlansOfWholeDisksAndPartition3) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb);
    VEXO_SANDBOX_BODY(sb);

    // A disk smaller than its reserve has no room (rather than a room wrapped past 2^64).
    VLIBC_SZLIST *disks = List({"/dev/sda", "/dev/sdb"});
    SPACE_DISK_SIZE *sizes = nullptr;
    ASSERT_EQ(2, VEXOSpaceDiskSizeEnum(disks, nullptr, &sizes));
    EXPECT_STREQ("/dev/sda", sizes[0].szName);
    EXPECT_EQ(3 * kGiB, sizes[0].ullSize);
    EXPECT_EQ(3 * kGiB, sizes[0].ullAligned);
    EXPECT_EQ(0u, sizes[0].ullUnalloc);
    EXPECT_EQ(20 * kGiB - kReserve, sizes[1].ullUnalloc);
    EXPECT_EQ(-1, VEXOSpaceDiskSizeEnum(disks, nullptr, &sizes));  // the result must hold null
    free(sizes);
    VLIBCSzListFree(disks);

    int32_t raid1 = RAID_LEVEL_1, raid0 = RAID_LEVEL_0;
    disks = List({"/dev/sdb", "/dev/sdc", "/dev/sdd"});
    struct {
        int devType;
        int32_t *level;
        SPACE_DATA_LAYOUT layout;
        std::vector<Elem> want;
    } cases[] = {
        // Partition 3 on all disks, sized by the smallest room.
        {2, &raid1, 1, {{3, 20 * kGiB - kReserve, {"/dev/sdb", "/dev/sdc", "/dev/sdd"}}}},
        // One element per disk without redundancy.
        {2, &raid0, 1,
         {{3, 20 * kGiB - kReserve, {"/dev/sdb"}},
          {3, 22 * kGiB - kReserve, {"/dev/sdc"}},
          {3, 21 * kGiB - kReserve, {"/dev/sdd"}}}},
        // Whole disks: the smallest disk, not the 21 GiB the first-below rule would take.
        {4, &raid1, 3, {{-1, 20 * kGiB, {"/dev/sdb", "/dev/sdc", "/dev/sdd"}}}},
    };
    for (const auto &c : cases) {
        SPACE_DISK_INIT req = {1, c.devType, disks, 0, nullptr, nullptr, c.level};
        SPACE_PARTITION *plan = nullptr;
        SPACE_DATA_LAYOUT layout = 0;
        ASSERT_EQ(0, VEXOSpaceDiskDataPartitionPlan(&req, &plan, &layout)) << c.devType;
        EXPECT_EQ(c.layout, layout);
        EXPECT_EQ(c.want, Flat(plan)) << c.devType;
        VEXOSpacePartitionListFree(plan);
    }
    SPACE_DISK_INIT noLevel = {1, 2, disks, 0, nullptr, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    SPACE_DATA_LAYOUT layout = 0;
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionPlan(&noLevel, &plan, &layout));
    EXPECT_TRUE(sb.SyslogHas("failed to decide partition layout: 1"));
    VLIBCSzListFree(disks);
    // A disk that is not there fails the size table.
    disks = List({"/dev/sdb", "/dev/sde"});
    SPACE_DISK_INIT missing = {1, 2, disks, 0, nullptr, nullptr, &raid1};
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionPlan(&missing, &plan, &layout));
    EXPECT_TRUE(sb.SyslogHas("failed to get disk '/dev/sde' size"));
    VLIBCSzListFree(disks);
}

TEST(SpaceDiskSizeEnum, WhileHaRunsTheHaLibrarysSmallerSizeCounts) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, disktest::kPortMaps);
    sb.AddDiskDevice("/dev/sdb", 20 * kGiB);
    vexotest::PlaceHaStandin(sb, VEXO_HA_STANDIN, "VEXOHAGetPartitionSize=20971521\n");
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = List({"/dev/sdb"});
    const int v7 = 7;
    SPACE_DISK_SIZE *sizes = nullptr;
    ASSERT_EQ(1, VEXOSpaceDiskSizeEnum(disks, &v7, &sizes));
    EXPECT_EQ(20971521u, sizes[0].ullSize);
    EXPECT_EQ(20971520u, sizes[0].ullAligned);
    EXPECT_EQ(20971520u - kReserve, sizes[0].ullUnalloc);
    EXPECT_TRUE(sb.SyslogHas("Change the ullDiskSize from 41943040 => 20971521."));
    // The size of the whole disk (partition 0) is asked for.
    int asked = 0;
    for (const std::string &c : vexotest::TakeHaCalls()) {
        if (c.rfind("VEXOHAGetPartitionSize", 0) == 0) {
            EXPECT_EQ(0u, c.rfind("VEXOHAGetPartitionSize [/dev/sdb] 0", 0)) << c;
            ++asked;
        }
    }
    EXPECT_EQ(1, asked);
    free(sizes);
    sizes = nullptr;
    // A larger answer, or none, leaves the disk's own size.
    for (const char *answer : {"VEXOHAGetPartitionSize=50000000\n", "VEXOHAGetPartitionSize=0\n"}) {
        coretest::WriteText(vexotest::kHaScript, answer);
        ASSERT_EQ(1, VEXOSpaceDiskSizeEnum(disks, &v7, &sizes));
        EXPECT_EQ(20 * kGiB, sizes[0].ullSize) << answer;
        free(sizes);
        sizes = nullptr;
    }
    VLIBCSzListFree(disks);
}

TEST(SpaceDiskInit, NewFxrSpaceGetsLogicalPartition5OnEveryDisk) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb);
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *disks = List({"/dev/sdb", "/dev/sdc", "/dev/sdd"});
    SPACE_DISK_INIT req = {1, 1, disks, 0, nullptr, nullptr, nullptr};
    VLIBC_SZLIST *devices = nullptr;
    SPACE_PARTITION *plan = nullptr;
    ASSERT_EQ(0, VEXOSpaceDiskInit(&req, &devices, &plan));
    // The room of sdb (20 GiB less the reserve) cut to whole cylinders and a multiple of 32, less
    // the gap, on all three; then the 1 GiB (0x200000 sectors) left on sdd on sdd and sdc; sdc
    // is then alone with its last GiB.
    const uint64_t slice5 = 32483392, slice6 = 2072352;
    EXPECT_EQ((std::vector<Elem>{{5, slice5, {"/dev/sdb", "/dev/sdc", "/dev/sdd"}}, {6, slice6, {"/dev/sdc", "/dev/sdd"}}}),
              Flat(plan));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdb5", "/dev/sdc5", "/dev/sdd5", "/dev/sdc6", "/dev/sdd6"}),
              Items(devices));
    for (const char *d : {"/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
        EXPECT_EQ(int64_t(slice5), PartSize(d, 5)) << d;
        EXPECT_GT(PartSize(d, 1), 0) << d;  // the system partitions first
        EXPECT_TRUE(sb.SyslogHas(std::string("[Info] Create multiple logical partition on ") + d + ", partNo: 5"));
    }
    EXPECT_EQ(-1, PartSize("/dev/sdb", 6));
    EXPECT_EQ(int64_t(slice6), PartSize("/dev/sdc", 6));
    EXPECT_EQ(int64_t(slice6), PartSize("/dev/sdd", 6));
    VLIBCSzListFree(devices);
    VEXOSpacePartitionListFree(plan);

    // Partition 3 of a customised RAID, with only the device list asked for.
    int32_t raid1 = RAID_LEVEL_1;
    VLIBCSzListRemoveAll(disks);
    VLIBCSzListPush(&disks, "/dev/sdb");
    VLIBCSzListPush(&disks, "/dev/sdc");
    SPACE_DISK_INIT primary = {0, 2, disks, 0, nullptr, nullptr, &raid1};
    ASSERT_EQ(0, VEXOSpaceDiskInit(&primary, &devices, nullptr));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdb3", "/dev/sdc3"}), Items(devices));
    EXPECT_EQ(-1, PartSize("/dev/sdb", 5));
    EXPECT_GT(PartSize("/dev/sdb", 3), 0);
    VLIBCSzListFree(devices);
    EXPECT_EQ(-1, VEXOSpaceDiskInit(&primary, nullptr, nullptr));
    VLIBCSzListFree(disks);
}

TEST(SpaceDiskDataPartitionCreate, FirstElementAbove5KeepsThePartitionsBeforeIt) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb);
    VEXO_SANDBOX_BODY(sb);

    // sdb with its system partitions and logical partitions 5 and 6.
    VLIBC_SZLIST *disks = List({"/dev/sdb"});
    ASSERT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    VLIBCSzListFree(disks);
    auto element = [](int num, uint64_t size) {
        SPACE_PARTITION *p = VEXOSpacePartitionAlloc();
        p->num = num;
        p->ullSize = size;
        VLIBCSzListPush(&p->pDisks, "/dev/sdb");
        return p;
    };
    SPACE_PARTITION *plan = element(5, 4 * kGiB);
    plan->pNext = element(6, 4 * kGiB);
    ASSERT_EQ(0, VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT_LOGICAL, plan));
    VEXOSpacePartitionListFree(plan);
    EXPECT_EQ(2, Cleans(TakeSfdisk(), "/dev/sdb"));  // the plan's first element, and partition 5's own

    // A plan that starts at 7 (the slice behind a growing space's partitions) deletes nothing
    // in front of it; numbers above 15 are not made.
    plan = element(7, 2 * kGiB);
    plan->pNext = element(16, 1 * kGiB);
    ASSERT_EQ(0, VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT_LOGICAL, plan));
    VEXOSpacePartitionListFree(plan);
    EXPECT_EQ(0, Cleans(TakeSfdisk(), "/dev/sdb"));
    EXPECT_EQ(int64_t(4 * kGiB), PartSize("/dev/sdb", 5));
    EXPECT_EQ(int64_t(4 * kGiB), PartSize("/dev/sdb", 6));
    EXPECT_EQ(int64_t(2 * kGiB), PartSize("/dev/sdb", 7));
    EXPECT_EQ(-1, PartSize("/dev/sdb", 16));
    TakeSfdisk();

    VLIBCErrSet(0, "", 0);
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT_LOGICAL, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionClean(nullptr));
    // Whole disks: nothing to make.
    plan = element(-1, 0);
    EXPECT_EQ(0, VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT_WHOLE_DISK, plan));
    VEXOSpacePartitionListFree(plan);
    EXPECT_TRUE(TakeSfdisk().empty());
}

// A growing FXR space: sdb and sdc carry logical partitions 5 and 6 (8 and 4 GiB), arrays md2
// and md3 over them.
SPACE_INFO *FxrSpace() {
    SPACE_INFO *s = VEXOSpaceInfoAlloc();
    s->deviceType = SPACE_DEVICE_FXR;
    s->spaceType = 1;
    s->fxrRedundancy = 1;
    strcpy(s->szSpacePath, "/dev/vg1/lv");
    strcpy(s->szDevicePath, "/dev/vg1/lv");
    strcpy(s->szReferencePath, "/volume1");
    for (int part : {5, 6}) {
        RAID_INFO *r = VEXORaidInfoAlloc();
        r->mdNum = part - 3;
        snprintf(r->szDevPath, sizeof r->szDevPath, "/dev/md%d", part - 3);
        for (const char *d : {"/dev/sdc", "/dev/sdb"}) {
            RAID_DISK_LIST *m = VEXORaidDiskListAlloc();
            snprintf(m->szDevPath, sizeof m->szDevPath, "%s%d", d, part);
            VEXORaidDiskListPush(&r->pDisks, m);
        }
        VEXORaidListPush(&s->pRaidList, r);
    }
    return s;
}

// Partitions 5 and 6 on sdb and sdc.
void SpacePartitions() {
    VLIBC_SZLIST *disks = List({"/dev/sdb", "/dev/sdc"});
    ASSERT_EQ(0, VEXOSpaceDiskSysPartitionCreateJoin(disks));
    SPACE_PARTITION *plan = VEXOSpacePartitionAlloc();
    plan->num = 5;
    plan->ullSize = 8 * kGiB;
    plan->pNext = VEXOSpacePartitionAlloc();
    plan->pNext->num = 6;
    plan->pNext->ullSize = 4 * kGiB;
    for (SPACE_PARTITION *p = plan; p; p = p->pNext) {
        VLIBCSzListPush(&p->pDisks, "/dev/sdb");
        VLIBCSzListPush(&p->pDisks, "/dev/sdc");
    }
    ASSERT_EQ(0, VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT_LOGICAL, plan));
    VEXOSpacePartitionListFree(plan);
    VLIBCSzListFree(disks);
}

// The sector after partition n of the disk, from its table.
uint64_t EndOf(const char *disk, int n) {
    uint64_t start = 0;
    int type = 0;
    const int64_t size = RCPartitionConfigs(n, disk, &start, &type);
    return start + uint64_t(size);
}

uint64_t SliceOf(uint64_t room) { return ((room - room % 16065) & ~uint64_t(31)) - 16096; }

TEST(SpaceDiskDataPartitionPlan, GrowingFxrSpaceJoinsItsPartitionsThenSlicesFrom7) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb);
    VEXO_SANDBOX_BODY(sb);
    SpacePartitions();
    std::unique_ptr<SPACE_INFO, decltype(&VEXOSpaceInfoFree)> space(FxrSpace(), VEXOSpaceInfoFree);

    // The new disk sdd (21 GiB) holds both partitions; the room behind partition 6 of the
    // space's disks and of sdd is sliced from partition 7 on: the room of sdb on all three, then
    // the 1 GiB left on sdd on sdc and sdd.
    VLIBC_SZLIST *disks = List({"/dev/sdd"});
    SPACE_DISK_INIT req = {0, 1, disks, 0, space.get(), nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    SPACE_DATA_LAYOUT layout = 0;
    ASSERT_EQ(0, VEXOSpaceDiskDataPartitionPlan(&req, &plan, &layout));
    const uint64_t end6 = EndOf("/dev/sdc", 6);
    const uint64_t room = std::min({20 * kGiB, 22 * kGiB, 21 * kGiB}) - end6;
    EXPECT_EQ((std::vector<Elem>{{5, 8 * kGiB, {"/dev/sdd"}},
                                 {6, 4 * kGiB, {"/dev/sdd"}},
                                 {7, SliceOf(room), {"/dev/sdb", "/dev/sdc", "/dev/sdd"}},
                                 {8, SliceOf(kGiB), {"/dev/sdc", "/dev/sdd"}}}),
              Flat(plan));
    VEXOSpacePartitionListFree(plan);
    VLIBCSzListFree(disks);
}

TEST(SpaceDiskInit, NewDiskTooSmallForPartition5LeavesTheSpacesPartitionsAlone) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb);
    VEXO_SANDBOX_BODY(sb);
    SpacePartitions();
    std::unique_ptr<SPACE_INFO, decltype(&VEXOSpaceInfoFree)> space(FxrSpace(), VEXOSpaceInfoFree);
    TakeSfdisk();

    // sda (3 GiB) holds neither partition: the plan starts with partition 7 on the space's
    // own disks, whose data partitions must not be deleted first.
    VLIBC_SZLIST *disks = List({"/dev/sda"});
    SPACE_DISK_INIT req = {0, 1, disks, 0, space.get(), nullptr, nullptr};
    VLIBC_SZLIST *devices = nullptr;
    ASSERT_EQ(0, VEXOSpaceDiskInit(&req, &devices, nullptr));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdb7", "/dev/sdc7"}), Items(devices));
    const std::vector<std::string> runs = TakeSfdisk();
    EXPECT_EQ(0, Cleans(runs, "/dev/sdb"));
    EXPECT_EQ(0, Cleans(runs, "/dev/sdc"));
    for (const char *d : {"/dev/sdb", "/dev/sdc"}) {
        EXPECT_EQ(int64_t(8 * kGiB), PartSize(d, 5)) << d;
        EXPECT_EQ(int64_t(4 * kGiB), PartSize(d, 6)) << d;
        EXPECT_GT(PartSize(d, 7), 0) << d;
    }
    VLIBCSzListFree(devices);
    VLIBCSzListFree(disks);
}

TEST(SpaceDiskEnum, DistinctDisksOfTheArraysSorted) {
    std::unique_ptr<SPACE_INFO, decltype(&VEXOSpaceInfoFree)> space(FxrSpace(), VEXOSpaceInfoFree);
    VLIBC_SZLIST *disks = VLIBCSzListAlloc(128);
    ASSERT_EQ(2, VEXOSpaceDiskEnum(space.get(), &disks));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdb", "/dev/sdc"}), Items(disks));
    // A single disk: the disk of the space path.
    VLIBCSzListRemoveAll(disks);
    space->deviceType = SPACE_DEVICE_SINGLE;
    strcpy(space->szSpacePath, "/dev/sdd3");
    ASSERT_EQ(1, VEXOSpaceDiskEnum(space.get(), &disks));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdd"}), Items(disks));
    EXPECT_EQ(-1, VEXOSpaceDiskEnum(nullptr, &disks));
    VLIBCSzListFree(disks);

    // The data partitions of a space's arrays: partition 3 or 5 and up only.
    space->deviceType = SPACE_DEVICE_FXR;
    strcpy(space->pRaidList->pInfo->pDisks->szDevPath, "/dev/sdb2");
    SPACE_DATA_PARTITION *parts = nullptr;
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionLayoutGet(space.get(), &parts));
    std::unique_ptr<SPACE_INFO, decltype(&VEXOSpaceInfoFree)> bare(VEXOSpaceInfoAlloc(), VEXOSpaceInfoFree);
    EXPECT_EQ(-1, VEXOSpaceDiskDataPartitionLayoutGet(bare.get(), &parts));
    EXPECT_EQ(nullptr, parts);
}

}  // namespace
