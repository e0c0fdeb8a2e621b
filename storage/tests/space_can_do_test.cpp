// The checks before a space task: the can-do table of device types and tasks on hand-built
// spaces, and, in the sandbox, the disk-limit check on loop disks, whether disks belong to a
// space of the map, and whether they span enclosures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "space_map_fixture.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_delete.h"
#include "vexo/space_map.h"
#include "vexo/space_raid_action.h"
#include "vlibc/szlist.h"

namespace {

// An array: level, status, designed count and the states of its members (in sync by default).
struct ArraySpec {
    // The defaults describe a healthy RAID 5 of three disks, so a test array names only the fields
    // in which it differs.
    uint32_t level = RAID_LEVEL_5;
    int status = RAID_STATUS_NORMAL;
    int designed = 3;
    std::vector<int> members = {RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC};
};

// Builds one array record from its spec. The caller takes over the returned record; Space hands it
// straight to its array list.
RAID_INFO *MakeArray(int md, const ArraySpec &s) {
    RAID_INFO *r = VEXORaidInfoAlloc();
    r->mdNum = md;
    snprintf(r->szDevPath, sizeof r->szDevPath, "/dev/md%d", md);
    r->level = s.level;
    r->status = s.status;
    r->raidDisks = s.designed;
    r->ullComponentSize = 1 << 20;
    // Members are pushed from the last to the first. The decrement sits in the condition so that
    // the unsigned index can reach 0 and then end the loop: three members give i = 2, 1, 0, that
    // is sdc5, sdb5, sda5.
    for (size_t i = s.members.size(); i-- > 0;) {
        RAID_DISK_LIST *d = VEXORaidDiskListAlloc();
        // Names start at sda5 in each array, so two arrays of one space list the same disk names.
        // The letter is computed from the index, which limits a spec to 26 members.
        snprintf(d->szDevPath, sizeof d->szDevPath, "/dev/sd%c5", char('a' + i));
        d->status = s.members[i];
        // A bit test, not a comparison: a state that carries other bits beside the in-sync one
        // still counts as active. The designed count is set apart from this, so a spec can
        // describe an array with disks missing.
        r->activeDisks += (s.members[i] & RAID_DISK_IN_SYNC) ? 1 : 0;
        VEXORaidDiskListPush(&r->pDisks, d);
    }
    return r;
}

// Holds a hand-built space for one table row and frees it when the row ends, whether or not the
// expectations passed.
struct Space {
    SPACE_INFO *p = VEXOSpaceInfoAlloc();
    Space(int deviceType, int flags, const std::vector<ArraySpec> &arrays) {
        p->deviceType = deviceType;
        p->status.flags = flags;
        // Arrays are numbered from md2 in the order given: {r1of2, r5} become /dev/md2 and
        // /dev/md3.
        int md = 2;
        for (const ArraySpec &a : arrays) {
            VEXORaidListPush(&p->pRaidList, MakeArray(md++, a));
        }
    }
    ~Space() { VEXOSpaceInfoFree(p); }
};

// A value that no row expects as a real limit. It tells a limit the call left alone from one it
// set to 0, as the multiple RAID rows for tasks 6 and 21 expect.
constexpr int32_t kUntouched = -7;

TEST(SpaceCanDo, DeviceTypesAndTasks) {
    const ArraySpec r5;
    // The designed count stays at its default of 3 while two members are listed, so one disk is
    // missing.
    const ArraySpec r5Missing1{.status = RAID_STATUS_DEGRADED, .members = {RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC}};
    // Four disks designed and two listed: two are missing, which RAID 6 can bear.
    const ArraySpec r6Missing2{.level = RAID_LEVEL_6,
                               .status = RAID_STATUS_DEGRADED,
                               .designed = 4,
                               .members = {RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC}};
    const ArraySpec r1of2{.level = RAID_LEVEL_1, .designed = 2, .members = {RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC}};
    const ArraySpec r1of1{.level = RAID_LEVEL_1, .designed = 1, .members = {RAID_DISK_IN_SYNC}};
    // Three entries for three designed disks, the last only a spare slot. Unlike r5Missing1 no
    // entry is absent, and the repair row that uses it expects a refusal.
    const ArraySpec rebuilding{.status = RAID_STATUS_DEGRADED,
                               .members = {RAID_DISK_IN_SYNC, RAID_DISK_IN_SYNC, RAID_DISK_SPARE_SLOT}};
    constexpr int kDegraded = SPACE_FLAG_DEGRADED;
    // One row of the table: 1 means the task may run, 0 that it may not. Repair limits show how
    // the kinds differ: with r5Missing1 (1 missing) and r6Missing2 (2 missing) a hybrid space
    // takes the larger number, 2, while the mixed kind adds them up to 1 + 2 = 3.
    struct Case {
        const char *what;
        int deviceType;
        int flags;
        std::vector<ArraySpec> arrays;
        SPACE_TASK task;
        int result;
        // A row that leaves out the limits demands that the call does not write them. That holds
        // for the refused rows, and also for hybrid tasks 3 and 21, which are allowed without a
        // limit.
        int32_t maxDisks = kUntouched;
        int32_t minDisks = kUntouched;
    } cases[] = {
        // A hybrid space: its own rules, the arrays asked only for task 21.
        {"FXR task 3", 1, 0, {r5}, 3, 1},
        {"FXR task 3 without arrays", 1, 0, {}, 3, 0},
        {"FXR task 3 crashed", 1, SPACE_FLAG_CRASHED, {r5}, 3, 0},
        {"FXR task 3 building", 1, SPACE_FLAG_BUILDING, {r5}, 3, 0},
        {"FXR repair of a healthy space", 1, 0, {r5}, 4, 0},
        {"FXR repair: the most disks an array misses", 1, kDegraded, {r5, r5Missing1}, 4, 1, 1, 1},
        {"FXR repair, two missing", 1, kDegraded, {r5Missing1, r6Missing2}, 4, 1, 2, 1},
        {"FXR expansion", 1, 0, {r5}, 5, 1, 9999, 1},
        {"FXR expansion while degraded", 1, kDegraded, {r5Missing1}, 5, 0},
        {"FXR task 21 on a RAID 5", 1, 0, {r1of2, r5}, 21, 1},
        {"FXR task 21 on RAID 1 only", 1, 0, {r1of2}, 21, 0},
        {"FXR migration is not its task", 1, 0, {r1of2}, 8, 0},
        // Customised RAID and old expansion-unit RAID: the first array that can, filling the limit.
        {"custom expansion", 2, 0, {r1of2, r5}, 5, 1, 9999, 1},
        {"custom repair", 2, kDegraded, {r5Missing1}, 4, 1, 1, 1},
        {"custom repair needs the flag", 2, 0, {r5Missing1}, 4, 0},
        {"custom expansion needs flags 0", 2, kDegraded, {r5}, 5, 0},
        {"custom migration", 2, 0, {r1of2}, 8, 1, 9999, 1},
        {"custom, rebuilding array", 2, kDegraded, {rebuilding}, 4, 0},
        {"custom, no arrays", 2, 0, {}, 5, 0},
        {"expansion unit Basic to RAID 1", 4, 0, {r1of1}, 7, 1, 3, 1},
        {"expansion unit crashed", 4, SPACE_FLAG_CRASHED | kDegraded, {r5Missing1}, 4, 0},
        // Mixed expansion-unit RAID: fixed limits, and a sum for repairs.
        {"mixed expansion", 5, 0, {r1of2, r5}, 5, 1, 9999, 1},
        {"mixed task 6", 5, 0, {r1of2}, 6, 1, 9999, 9999},
        {"mixed task 6 while degraded", 5, kDegraded, {r1of2}, 6, 0},
        {"mixed repair: the sum of what the arrays miss", 5, kDegraded, {r5Missing1, r5, r6Missing2}, 4, 1, 3, 1},
        {"mixed repair of healthy arrays", 5, 0, {r5}, 4, 0},
        {"mixed migration", 5, 0, {r1of2}, 8, 0},
        // Multiple RAID.
        {"multiple repair", 6, kDegraded, {r5, r5Missing1}, 4, 1, 1, 1},
        {"multiple repair needs the flag", 6, 0, {r5Missing1}, 4, 0},
        {"multiple task 6 whatever the flags", 6, kDegraded, {r1of2}, 6, 1, 0, 0},
        {"multiple task 21", 6, 0, {r5}, 21, 1, 0, 0},
        {"multiple expansion while degraded", 6, kDegraded, {r5}, 5, 0},
        {"multiple task 7", 6, 0, {r1of1}, 7, 0},
        // A single disk and unknown kinds.
        {"single disk", 3, 0, {r5}, 5, 0},
        {"unknown device type", 9, 0, {r5}, 5, 0},
    };
    for (const Case &c : cases) {
        Space s(c.deviceType, c.flags, c.arrays);
        // The limit is set afresh for each row, so a value written for one row cannot pass for the
        // answer of the next.
        SPACE_DISK_LIMIT limit{kUntouched, kUntouched, 77};
        EXPECT_EQ(c.result, VEXOSpaceCanDo(c.task, s.p, &limit)) << c.what;
        EXPECT_EQ(c.maxDisks, limit.maxDisks) << c.what;
        EXPECT_EQ(c.minDisks, limit.minDisks) << c.what;
        // Without a limit the answer is the same.
        EXPECT_EQ(c.result, VEXOSpaceCanDo(c.task, s.p, nullptr)) << c.what;
    }
    // A missing space is an error, -1, and not the 0 of a task that is refused.
    EXPECT_EQ(-1, VEXOSpaceCanDo(4, nullptr, nullptr));
}

// Push gets the address of the list pointer and may change it, so the pointer is returned only
// after the last push. No items give an allocated list without entries; the tests pass a null list
// separately.
VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(256);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}

// Owns a disk list for the length of a scope, so that a loop over cases can build one per row
// without freeing it by hand.
struct Disks {
    VLIBC_SZLIST *p;
    explicit Disks(const std::vector<std::string> &items) : p(List(items)) {}
    ~Disks() { VLIBCSzListFree(p); }
};

TEST(SpaceDiskCheckLimit, CountsTheDisksThatFit) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // Sizes are in sectors of 512 bytes: 2048 make 1 MiB, so sdb and sdc have exactly 1 MiB and
    // sdd has 2 MiB. The size cases below rest on these numbers.
    sb.AddDiskDevice("/dev/sdb", 2048);
    sb.AddDiskDevice("/dev/sdc", 2048);
    sb.AddDiskDevice("/dev/sdd", 4096);
    VEXO_SANDBOX_BODY(sb);

    Disks three({"/dev/sdb", "/dev/sdc", "/dev/sdd"});
    const uint64_t mib = 1 << 20;
    const struct {
        // The fields are the most disks, the fewest disks and the smallest size in bytes; -1
        // switches off a bound on the count. With a size of mib + 1 only sdd still fits, so the
        // count is 1 and a minimum of 2 fails.
        SPACE_DISK_LIMIT limit;
        int result;
        const char *log;
    } cases[] = {
        {{-1, 2, 0}, 0, nullptr},
        {{2, 1, 0}, -1, "Disks count is too much for building : diskCount=3, maximal: 2"},
        {{9999, 4, 0}, -1, "Disks is not enough for building : diskCount=3, minimal: 4"},
        {{3, 3, mib}, 0, nullptr},  // a disk of exactly the size fits
        {{-1, 2, mib + 1}, -1, "Disks is not enough for building : diskCount=1, minimal: 2"},
        {{0, -1, 4 * mib}, 0, nullptr},  // none fits, and none may
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result, VEXOSpaceDiskCheckLimit(three.p, &c.limit)) << c.limit.maxDisks << " " << c.limit.minDisks;
        if (c.log) {
            EXPECT_TRUE(sb.SyslogHas(c.log)) << c.log;
        }
    }
    // A disk that cannot be read does not count.
    Disks withMissing({"/dev/sdb", "/dev/sdz"});
    // At least two disks of any size. Of the list above only sdb can be read, so the count is 1:
    // the unreadable disk is logged and skipped, and the call fails through the minimum.
    const SPACE_DISK_LIMIT two{-1, 2, 0};
    EXPECT_EQ(-1, VEXOSpaceDiskCheckLimit(withMissing.p, &two));
    EXPECT_TRUE(sb.SyslogHas("Failed to get disk information '/dev/sdz'"));
    EXPECT_TRUE(sb.SyslogHas("Disks is not enough for building : diskCount=1, minimal: 2"));
    // No list counts none; a limit is required.
    const SPACE_DISK_LIMIT any{-1, -1, 0};
    // A null list counts as 0 disks: that passes when both bounds are off and fails against a
    // minimum of 2.
    EXPECT_EQ(0, VEXOSpaceDiskCheckLimit(nullptr, &any));
    EXPECT_EQ(-1, VEXOSpaceDiskCheckLimit(nullptr, &two));
    EXPECT_EQ(-1, VEXOSpaceDiskCheckLimit(three.p, nullptr));
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
}

// A volume on md2 (sda3, sdb3), unused disks on md4 (sdd3) and an SSD cache on md5 (sde3).
const std::string kMap =
    maptest::Map(maptest::VolumeSpace("/dev/md2", "R2", "raid1", "/volume1") +
                 maptest::ArraySpace("/dev/md4", "@unused", "R4", "raid1") +
                 maptest::ArraySpace("/dev/md5", "@ssd_cache:R2", "R5", "raid1"));

// The arrays placed here must match the map in kMap, since the answer joins both: the map says
// what an array is used for, the array says which disks it lies on.
TEST(SpaceDiskIsInUse, DisksOfVolumesLunsAndPools) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    raidtest::Array md2;
    md2.level = 1;
    md2.raidDisks = md2.activeDisks = 2;
    md2.members = raidtest::Members({"sda3", "sdb3"});
    // The other arrays start as copies, so level 1 carries over and only the number, the disk
    // counts and the members are changed.
    raidtest::Array md4 = md2;
    md4.md = 4;
    md4.raidDisks = md4.activeDisks = 1;
    md4.members = raidtest::Members({"sdd3"});
    raidtest::Array md5 = md4;
    md5.md = 5;
    md5.members = raidtest::Members({"sde3"});
    raidtest::PlaceArrays(sb, {md2, md4, md5});
    sb.WriteFile(SPACE_MAP_FILE, kMap);
    VEXO_SANDBOX_BODY(sb);

    // Whole disks are asked about while the arrays hold partitions: sdb is in use through sdb3 in
    // md2. One such disk is enough for 1, even beside the free sdc.
    const struct {
        std::vector<std::string> disks;
        int result;
    } cases[] = {
        {{"/dev/sdc"}, 0},
        {{"/dev/sdc", "/dev/sdb"}, 1},
        {{"/dev/sdd", "/dev/sde"}, 0},  // unused disks and SSD caches do not hold them
        {{}, 0},
    };
    for (const auto &c : cases) {
        Disks d(c.disks);
        EXPECT_EQ(c.result, VEXOSpaceDiskIsInUse(d.p)) << testing::PrintToString(c.disks);
    }
    EXPECT_EQ(0, VEXOSpaceDiskIsInUse(nullptr));
    // Spaces that cannot be read.
    coretest::WriteText(SPACE_MAP_FILE, "<spaces><space");
    Disks one({"/dev/sdc"});
    // The same disk gave 0 while the map was readable. An unreadable map must answer -1, so that a
    // caller does not take the disk for free.
    EXPECT_EQ(-1, VEXOSpaceDiskIsInUse(one.p));
    EXPECT_TRUE(sb.SyslogHas("Failed to enum spaces'"));
}

TEST(SpaceIsCrossEbox, InternalDisksBesideAnExpansionUnit) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    disktest::FactorySettings(sb, disktest::kPortMaps);
    // One expansion unit (m) with two disks, another (n) with one.
    disktest::EunitHost(sb, "host1", "/dev/sdma,/dev/sdmb,/dev/sdna");
    VEXO_SANDBOX_BODY(sb);

    // The answer is 1 as soon as two disks sit in different enclosures, be it the host and a unit
    // or two units. Disks that share one enclosure give 0.
    const struct {
        std::vector<std::string> disks;
        int result;
    } cases[] = {
        {{"/dev/sda", "/dev/sdb"}, 0},
        {{"/dev/sdma", "/dev/sdmb"}, 0},  // one unit
        {{"/dev/sda", "/dev/sdma"}, 1},
        {{"/dev/sdma", "/dev/sdna"}, 1},
    };
    for (const auto &c : cases) {
        Disks d(c.disks);
        EXPECT_EQ(c.result, VEXOSpaceIsCrossEbox(d.p)) << testing::PrintToString(c.disks);
    }
    EXPECT_EQ(0, VEXOSpaceIsCrossEbox(nullptr));
    Disks none({"/dev/sdq"});  // a USB disk is in no enclosure
    // A disk whose container cannot be found is logged, yet the answer for this list is 0 and not
    // an error.
    EXPECT_EQ(0, VEXOSpaceIsCrossEbox(none.p));
    EXPECT_TRUE(sb.SyslogHas("Failed to get disk container type"));
}

}  // namespace
