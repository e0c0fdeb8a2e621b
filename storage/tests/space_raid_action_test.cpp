// RAID actions of a hybrid space, in memory (the decisions in the sandbox for its port maps): hand-built spaces, arrays and plans against the
// actions decided, the can-do table of tasks against array states, and the level limits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vexo/space_raid_action.h"
#include "vexo/space_unused.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// An array with members named as given; every member in sync unless its state is given.
struct ArraySpec {
    // Becomes both the array's number and its path in MakeArray, so 2 gives /dev/md2.
    int md = 2;
    uint32_t level = RAID_LEVEL_5;
    int status = RAID_STATUS_NORMAL;
    int designed = 0;  // 0: the member count
    std::vector<std::string> members = {};
    // Matched to members by index and may be shorter: a member without an entry counts as in sync.
    std::vector<int> states = {};
    int syncState = RAID_SYNC_NONE;
    int spares = 0;
    uint64_t componentSize = 0;
};

// The caller owns the result: either a Space takes it into its list, or the test frees it with
// VEXORaidInfoFree. Status, spare count and sync state are copied as given and not derived from
// the members, so a spec has to set them consistently itself.
RAID_INFO *MakeArray(const ArraySpec &s) {
    RAID_INFO *r = VEXORaidInfoAlloc();
    r->mdNum = s.md;
    snprintf(r->szDevPath, sizeof r->szDevPath, "/dev/md%d", s.md);
    r->level = s.level;
    r->status = s.status;
    // A designed count above the member count describes an array with members missing: designed 3
    // with two members leaves one slot open. It does not make the array degraded; that takes the
    // status too.
    r->raidDisks = s.designed ? s.designed : int(s.members.size());
    r->spareDisks = s.spares;
    r->syncStatus.state = s.syncState;
    r->ullComponentSize = s.componentSize;
    // Appending through the tail pointer keeps the members in the order of the spec. The order
    // matters, because a migration of a two-disk RAID 1 is expected to name the second member.
    RAID_DISK_LIST **tail = &r->pDisks;
    for (size_t i = 0; i < s.members.size(); ++i) {
        // Zeroed memory leaves pNext null, so the last node ends the list without further work.
        auto *d = static_cast<RAID_DISK_LIST *>(calloc(1, sizeof(RAID_DISK_LIST)));
        snprintf(d->szDevPath, sizeof d->szDevPath, "%s", s.members[i].c_str());
        d->status = i < s.states.size() ? s.states[i] : RAID_DISK_IN_SYNC;
        d->slot = int(i);
        *tail = d;
        tail = &d->pNext;
    }
    return r;
}

// A space of a device type and redundancy with its arrays; freed at the end of the test.
struct Space {
    // Allocated by the member initializer, so p is already set when the constructor body fills it
    // in.
    SPACE_INFO *p = VEXOSpaceInfoAlloc();
    Space(int deviceType, int redundancy, const std::vector<ArraySpec> &arrays = {}) {
        p->deviceType = deviceType;
        p->fxrRedundancy = redundancy;
        for (const ArraySpec &a : arrays) {
            // From here the array belongs to the space; nothing else in the test frees it.
            VEXORaidListPush(&p->pRaidList, MakeArray(a));
        }
    }
    ~Space() { VEXOSpaceInfoFree(p); }
};

// A plan: per element its partition number and disks.
struct Plan {
    SPACE_PARTITION *p = nullptr;
    Plan(const std::vector<std::pair<int, std::vector<std::string>>> &elements) {
        // Elements stay in the order written. The order shows in the expected actions, since the
        // action for the first element becomes the head of the result.
        SPACE_PARTITION **tail = &p;
        for (const auto &[num, disks] : elements) {
            auto *e = static_cast<SPACE_PARTITION *>(calloc(1, sizeof(SPACE_PARTITION)));
            e->num = num;
            // The size follows from the partition number, so an action's size tells which element
            // it came from: number 6 gives 6000.
            e->ullSize = 1000u * unsigned(num);
            e->pDisks = VLIBCSzListAlloc(128);
            for (const std::string &d : disks) {
                VLIBCSzListPush(&e->pDisks, d.c_str());
            }
            *tail = e;
            tail = &e->pNext;
        }
    }
    ~Plan() { VEXOSpacePartitionListFree(p); }
    // Sums the disks still listed over all elements. Comparing this before and after a decision
    // shows whether it took disks out of the plan; elements that have lost all their disks still
    // exist and count 0.
    int DisksLeft() const {
        int n = 0;
        for (const SPACE_PARTITION *e = p; e; e = e->pNext) {
            n += e->pDisks->nItem;
        }
        return n;
    }
};

// An action as text: "<action> <md path> <level> <size>: <device> ...".
std::string Text(const SPACE_RAID_ACTION *a) {
    // One string per action lets a failed comparison show the whole action at once. The level is
    // printed as the number behind its constant, so expected texts must build it from the same
    // constant.
    std::string t = std::to_string(a->action) + " " + a->szMdPath + " " + std::to_string(a->level) + " " +
                    std::to_string(a->ullSize) + ":";
    for (int i = 0; i < a->pDevices->nItem; ++i) {
        t += std::string(" ") + VLIBCSzListGet(a->pDevices, i);
    }
    return t;
}

// A null list gives an empty vector, which is what the cases without any action compare against.
std::vector<std::string> Texts(const SPACE_RAID_ACTION *l) {
    std::vector<std::string> v;
    for (; l; l = l->pNext) {
        v.push_back(Text(l));
    }
    return v;
}

// The md path a new array gets now.
std::string FirstUnusedMd() {
    // Only one path is asked for. The check is an EXPECT because gtest's fatal ASSERT macros
    // cannot be used in a function that returns a value.
    VLIBC_SZLIST *l = VLIBCSzListAlloc(128);
    EXPECT_EQ(VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 1, &l), 0);
    // The text is copied into a std::string before the list that holds it is freed.
    std::string path = l->nItem ? VLIBCSzListGet(l, 0) : "";
    VLIBCSzListFree(l);
    return path;
}

// The first action stays the head and each later one goes directly behind it, so the rest ends up
// reversed: 2, then 2 3, then 2 4 3, then 2 5 4 3. Code that reads the list must not expect
// insertion order.
TEST(SpaceRaidAction, InsertPutsEveryLaterActionBehindTheHead) {
    SPACE_RAID_ACTION *list = nullptr;
    for (const char *name : {"/dev/md2", "/dev/md3", "/dev/md4", "/dev/md5"}) {
        SPACE_RAID_ACTION *a = VEXOSpaceRaidActionAlloc();
        ASSERT_NE(a, nullptr);
        snprintf(a->szMdPath, sizeof a->szMdPath, "%s", name);
        SpaceRaidActionInsert(&list, a);
    }
    std::vector<std::string> order;
    for (const SPACE_RAID_ACTION *a = list; a; a = a->pNext) {
        order.emplace_back(a->szMdPath);
        // A newly allocated action already has a device list, empty but not null.
        EXPECT_EQ(a->pDevices->nItem, 0);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"/dev/md2", "/dev/md5", "/dev/md4", "/dev/md3"}));
    // Freeing the head releases the whole chain, and a null list is accepted as well.
    VEXOSpaceRaidActionFree(list);
    VEXOSpaceRaidActionFree(nullptr);
}

// The arrays are found by the partition number of their members, which takes the port maps.
TEST(SpaceRaidAction, DecisionsOverArraysAndPlans) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::PortFixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // Read once before the cases, because the expected text of every new array contains this path.
    const std::string md = FirstUnusedMd();
    ASSERT_FALSE(md.empty());
    // The 5 in the member names ties the array to plan elements with number 5; the arrays below
    // use 6 and 7 to match other elements.
    const ArraySpec raid1of2{.md = 3, .level = RAID_LEVEL_1, .members = {"/dev/sda5", "/dev/sdb5"}};
    const ArraySpec raid1of1{.md = 3, .level = RAID_LEVEL_1, .members = {"/dev/sda5"}};
    // Has the same single member as raid1of1 but is designed for two and degraded. That changes
    // the answer for one new disk: action 4 here, action 7 for raid1of1.
    const ArraySpec raid1Degraded{
        .md = 3, .level = RAID_LEVEL_1, .status = RAID_STATUS_DEGRADED, .designed = 2, .members = {"/dev/sda5"}};
    // One member short of three, so the first new disk goes to the repair and only what is left
    // can expand the array.
    const ArraySpec raid5Degraded{.md = 4,
                                  .level = RAID_LEVEL_5,
                                  .status = RAID_STATUS_DEGRADED,
                                  .designed = 3,
                                  .members = {"/dev/sda6", "/dev/sdb6"}};
    const ArraySpec raid6{.md = 5, .level = RAID_LEVEL_6, .members = {"/dev/sda7", "/dev/sdb7", "/dev/sdc7", "/dev/sdd7"}};
    const ArraySpec raid0{.md = 6, .level = RAID_LEVEL_0, .members = {"/dev/sda5", "/dev/sdb5"}};
    // Shares partition number 5 with the failing plan element below, so the decision meets this
    // array there.
    const ArraySpec crashed{.md = 3, .level = RAID_LEVEL_5, .status = RAID_STATUS_CRASHED, .members = {"/dev/sda5"}};
    const std::string r1 = std::to_string(RAID_LEVEL_1), r5 = std::to_string(RAID_LEVEL_5),
                      r6 = std::to_string(RAID_LEVEL_6);
    struct Case {
        const char *what;
        int redundancy;
        std::vector<ArraySpec> arrays;
        // Each pair is a partition number and whole disks; the expected devices join the two, so 5
        // with /dev/sdc becomes /dev/sdc5.
        std::vector<std::pair<int, std::vector<std::string>>> plan;
        std::vector<std::string> actions;
        // In the last case the plan starts with 1 + 2 + 2 = 5 disks. The repair of md4 takes one
        // and the two new arrays take none, which leaves 4. Its list grows as 4, then 4 8000, then
        // 4 9000 8000, since later actions go right behind the head.
        int disksLeft;
    } cases[] = {
        {"two new disks, redundancy 1: RAID 1", 1, {}, {{5, {"/dev/sdc", "/dev/sdd"}}},
         {"1 " + md + " " + r1 + " 5000: /dev/sdc5 /dev/sdd5"}, 2},
        {"three new disks: RAID 5", 1, {}, {{5, {"/dev/sdc", "/dev/sdd", "/dev/sde"}}},
         {"1 " + md + " " + r5 + " 5000: /dev/sdc5 /dev/sdd5 /dev/sde5"}, 3},
        {"redundancy 2 needs four", 2, {}, {{5, {"/dev/sdc", "/dev/sdd", "/dev/sde"}}}, {}, 3},
        {"redundancy 2, four disks: RAID 6", 2, {}, {{6, {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"}}},
         {"1 " + md + " " + r6 + " 6000: /dev/sda6 /dev/sdb6 /dev/sdc6 /dev/sdd6"}, 4},
        {"one disk never makes an array", 1, {}, {{5, {"/dev/sdc"}}}, {}, 1},
        {"two-disk RAID 1 and one disk: migration over its second member, then the expansion", 1, {raid1of2},
         {{5, {"/dev/sdc"}}},
         {"8 /dev/md3 " + r1 + " 5000: /dev/sdb5", "5 /dev/md3 " + r1 + " 5000: /dev/sdc5"}, 0},
        {"one-disk RAID 1 and one disk: two-disk RAID 1", 1, {raid1of1}, {{5, {"/dev/sdb"}}},
         {"7 /dev/md3 " + r1 + " 5000: /dev/sdb5"}, 0},
        {"one-disk RAID 1 and two disks: migration with the first, expansion with the second", 1, {raid1of1},
         {{5, {"/dev/sdb", "/dev/sdc"}}},
         {"8 /dev/md3 " + r1 + " 5000: /dev/sdb5", "5 /dev/md3 " + r1 + " 5000: /dev/sdc5"}, 0},
        {"degraded RAID 1 of one member and two disks", 1, {raid1Degraded}, {{5, {"/dev/sdb", "/dev/sdc"}}},
         {"8 /dev/md3 " + r1 + " 5000: /dev/sdb5", "5 /dev/md3 " + r1 + " 5000: /dev/sdc5"}, 0},
        {"degraded RAID 1 and one disk: a repair", 1, {raid1Degraded}, {{5, {"/dev/sdb"}}},
         {"4 /dev/md3 " + r1 + " 5000: /dev/sdb5"}, 0},
        {"degraded RAID 5 and two disks: repair, then expansion", 1, {raid5Degraded},
         {{6, {"/dev/sdc", "/dev/sdd"}}},
         {"4 /dev/md4 " + r5 + " 6000: /dev/sdc6", "5 /dev/md4 " + r5 + " 6000: /dev/sdd6"}, 0},
        {"RAID 6 takes every disk in one expansion", 2, {raid6}, {{7, {"/dev/sde", "/dev/sdf"}}},
         {"5 /dev/md5 " + r6 + " 7000: /dev/sde7 /dev/sdf7"}, 0},
        {"several elements: later actions go behind the first, new arrays share the first free md path", 1,
         {raid5Degraded},
         {{6, {"/dev/sdc"}}, {8, {"/dev/sdc", "/dev/sdd"}}, {9, {"/dev/sdc", "/dev/sdd"}}},
         {"4 /dev/md4 " + r5 + " 6000: /dev/sdc6", "1 " + md + " " + r1 + " 9000: /dev/sdc9 /dev/sdd9",
          "1 " + md + " " + r1 + " 8000: /dev/sdc8 /dev/sdd8"}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Space and plan are built afresh for each case, because a decision changes the plan it is
        // given.
        Space space(SPACE_DEVICE_FXR, c.redundancy, c.arrays);
        Plan plan(c.plan);
        // Must start as null: the cases that decide nothing still return 0, and their result is
        // read as an empty list.
        SPACE_RAID_ACTION *result = nullptr;
        ASSERT_EQ(VEXOSpaceRaidActionDecide(SPACE_TASK_EXPAND, space.p, plan.p, &result), 0);
        EXPECT_EQ(Texts(result), c.actions);
        // Actions on existing arrays take their disks out of the plan; new arrays leave them.
        EXPECT_EQ(plan.DisksLeft(), c.disksLeft);
        VEXOSpaceRaidActionFree(result);
    }

    // Failures leave no list behind.
    struct Failure {
        const char *what;
        std::vector<ArraySpec> arrays;
        std::vector<std::pair<int, std::vector<std::string>>> plan;
        // Defaults to 1 so that only the case about redundancy has to give it.
        int redundancy = 1;
    } failures[] = {
        {"a crashed array fails the whole decision", {raid6, crashed}, {{7, {"/dev/sde"}}, {5, {"/dev/sde"}}}},
        {"an FXR array of another level", {raid0}, {{5, {"/dev/sdc"}}}},
        {"an unknown redundancy", {}, {{5, {"/dev/sdc", "/dev/sdd"}}}, 3},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.what);
        Space space(SPACE_DEVICE_FXR, f.redundancy, f.arrays);
        Plan plan(f.plan);
        SPACE_RAID_ACTION *result = nullptr;
        EXPECT_EQ(VEXOSpaceRaidActionDecide(SPACE_TASK_REPAIR, space.p, plan.p, &result), -1);
        // In the first case the element for the RAID 6 comes before the crashed array, so an
        // action may already exist when the failure is met. The caller must still get null and has
        // nothing to free.
        EXPECT_EQ(result, nullptr);
    }
}

// A return of 0 does not mean that a result was set: device types 0 and 7 succeed without writing
// one. Callers therefore have to initialise the result pointer themselves.
TEST(SpaceRaidAction, DecisionBySpaceKindAndTask) {
    Plan plan({{5, {"/dev/sdc", "/dev/sdd"}}});
    struct Case {
        int deviceType;
        SPACE_TASK task;
        int rc;
    } cases[] = {
        {SPACE_DEVICE_CUSTOM_RAID, SPACE_TASK_EXPAND, -1}, {SPACE_DEVICE_MULTI_RAID, SPACE_TASK_EXPAND, -1},
        {SPACE_DEVICE_SINGLE, SPACE_TASK_EXPAND, -1},      {SPACE_DEVICE_EUNIT_RAID, SPACE_TASK_EXPAND, -1},
        {SPACE_DEVICE_EUNIT_MIXED, SPACE_TASK_EXPAND, -1}, {0, SPACE_TASK_EXPAND, 0},
        {7, SPACE_TASK_EXPAND, 0},                         {SPACE_DEVICE_FXR, SPACE_TASK_BASIC_TO_RAID1, -1},
        {SPACE_DEVICE_FXR, SPACE_ACTION_CREATE_RAID, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "device type " << c.deviceType << ", task " << c.task);
        Space space(c.deviceType, 1);
        // An address that is only compared, never followed. Unlike null, it tells a result left
        // alone from one that was set to null.
        SPACE_RAID_ACTION *sentinel = reinterpret_cast<SPACE_RAID_ACTION *>(0x1);
        SPACE_RAID_ACTION *result = sentinel;
        EXPECT_EQ(VEXOSpaceRaidActionDecide(c.task, space.p, plan.p, &result), c.rc);
        EXPECT_EQ(result, sentinel);
    }
    // One plan serves all the cases, so this also shows that none of those calls took a disk from
    // it.
    EXPECT_EQ(plan.DisksLeft(), 2);

    Space fxr(SPACE_DEVICE_FXR, 1);
    SPACE_RAID_ACTION *result = nullptr;
    // Cleared first so that the argument error read afterwards must come from the call with the
    // null space.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOSpaceRaidActionDecide(SPACE_TASK_EXPAND, nullptr, plan.p, &result), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VEXOSpaceRaidActionDecide(SPACE_TASK_EXPAND, fxr.p, nullptr, &result), -1);
    EXPECT_EQ(VEXOSpaceRaidActionDecide(SPACE_TASK_EXPAND, fxr.p, plan.p, nullptr), -1);
}

// Calls the two deciding functions directly, without a space, so each refusal comes from the
// function itself and not from the lookup of arrays by partition number.
TEST(SpaceRaidAction, Raid1AndAddDisksRefuseWhatTheyCannotDo) {
    SPACE_RAID_ACTION *result = nullptr;
    Plan one({{5, {"/dev/sdc"}}});
    // The element exists but has no disks, which is a different case from the null plan further
    // down.
    Plan none({{5, std::vector<std::string>{}}});
    RAID_INFO *raid5 = MakeArray({.level = RAID_LEVEL_5, .members = {"/dev/sda5"}});
    RAID_INFO *raid1of3 = MakeArray({.level = RAID_LEVEL_1, .members = {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}});
    // The status stays at its default of normal. The same shape marked degraded is accepted in the
    // decision cases, so the status decides here, not the missing member.
    RAID_INFO *raid1Lonely = MakeArray({.level = RAID_LEVEL_1, .designed = 2, .members = {"/dev/sda5"}});
    RAID_INFO *raid1 = MakeArray({.level = RAID_LEVEL_1, .members = {"/dev/sda5"}});
    EXPECT_EQ(SpaceRaidActionDecideRaid1(raid5, one.p, &result), -1);
    EXPECT_EQ(SpaceRaidActionDecideRaid1(raid1, none.p, &result), -1);
    EXPECT_EQ(SpaceRaidActionDecideRaid1(raid1, one.p, nullptr), -1);
    EXPECT_EQ(SpaceRaidActionDecideRaid1(raid1of3, one.p, &result), -1);
    // Designed for two, one member seen and not degraded: nothing says which disk is missing.
    EXPECT_EQ(SpaceRaidActionDecideRaid1(raid1Lonely, one.p, &result), -1);
    EXPECT_EQ(SpaceRaidActionDecideAddDisks(nullptr, one.p, &result), -1);
    EXPECT_EQ(SpaceRaidActionDecideAddDisks(raid5, nullptr, &result), -1);
    EXPECT_EQ(result, nullptr);
    // Refusals must leave the plan whole, because the same one-disk plan is passed to several
    // calls in a row.
    EXPECT_EQ(one.DisksLeft(), 1);
    // These arrays were never put into a space, so they are freed by hand.
    for (RAID_INFO *r : {raid5, raid1of3, raid1Lonely, raid1}) {
        VEXORaidInfoFree(r);
    }
}

// Checks the yes or no answer together with the disk limits. A refusal can leave the limits alone,
// set them to zero, or, for task 10 on a one-member RAID 1, fill in a maximum of 3; a caller has
// to go by the return value and not by the limits.
TEST(SpaceRaidAction, CanDoTableOfTasksAgainstArrays) {
    constexpr uint64_t kComponent = 512ULL << 20;
    const ArraySpec raid1of1{.level = RAID_LEVEL_1, .members = {"/dev/sda5"}, .componentSize = kComponent};
    const ArraySpec raid1of2{.level = RAID_LEVEL_1, .members = {"/dev/sda5", "/dev/sdb5"}, .componentSize = kComponent};
    const ArraySpec raid1of4{.level = RAID_LEVEL_1,
                             .members = {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"},
                             .componentSize = kComponent};
    const ArraySpec raid5{.level = RAID_LEVEL_5, .members = {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"},
                          .componentSize = kComponent};
    ArraySpec raid5Spare = raid5;
    raid5Spare.members.push_back("/dev/sdd5");
    raid5Spare.states = {1, 1, 1, RAID_DISK_SPARE};
    // The spare count is a field of its own; marking the fourth member as a spare does not raise
    // it.
    raid5Spare.spares = 1;
    ArraySpec raid5Degraded = raid5;
    raid5Degraded.status = RAID_STATUS_DEGRADED;
    // Three members of four: one is missing, which is why task 4 allows exactly one disk.
    raid5Degraded.designed = 4;
    const ArraySpec raid6{.level = RAID_LEVEL_6, .members = {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"},
                          .componentSize = kComponent};
    const ArraySpec raid0{.level = RAID_LEVEL_0, .members = {"/dev/sda5", "/dev/sdb5"}};
    const ArraySpec linear{.level = RAID_LEVEL_LINEAR, .members = {"/dev/sda5", "/dev/sdb5"}};
    const ArraySpec raid10{.level = RAID_LEVEL_10, .members = {"/dev/sda5", "/dev/sdb5", "/dev/sdc5", "/dev/sdd5"}};
    ArraySpec rebuilding = raid5;
    // The status remains normal and only the sync state differs, so the refusals of tasks 4 and 5
    // come from the running sync.
    rebuilding.syncState = RAID_SYNC_RUNNING;
    ArraySpec withError = raid5;
    withError.states = {1, RAID_DISK_ERROR, 1};
    // Starts from the degraded array, which task 4 accepts. The added member in state
    // RAID_DISK_SPARE_SLOT is what turns the answer into a refusal.
    ArraySpec spareInSlot = raid5Degraded;
    spareInSlot.members.push_back("/dev/sdd5");
    spareInSlot.states = {1, 1, 1, RAID_DISK_SPARE_SLOT};

    // Differs from every real limit in the table, zero included, so a limit that was never written
    // can be told from one set to 0.
    constexpr int kUntouched = -7;
    // Several limits agree with the level limits tested below, less the members already there.
    // Task 7 on a one-member RAID 1 allows 4 - 1 = 3 disks, task 8 on it needs 3 - 1 = 2, and task
    // 11 on a two-member RAID 1 needs 4 - 2 = 2.
    struct Case {
        SPACE_TASK task;
        const ArraySpec *array;
        int can;
        int max;  // kUntouched: the limit is left alone
        int min;
    } cases[] = {
        {4, &raid5Degraded, 1, 1, 1},   {4, &raid5, 0, 0, 0},        {5, &raid5, 1, 9999, 1},
        {5, &raid6, 1, 9999, 1},        {5, &linear, 1, 9999, 1},    {5, &raid1of2, 0, 0, 0},
        {5, &raid5Degraded, 0, kUntouched, kUntouched},             {6, &raid1of2, 1, 0, 0},
        {6, &raid5, 1, 0, 0},           {6, &raid0, 0, 0, 0},        {6, &raid10, 0, 0, 0},
        {6, &linear, 0, 0, 0},          {7, &raid1of1, 1, 3, 1},     {7, &raid1of2, 0, 0, 0},
        {8, &raid1of1, 1, 9999, 2},     {8, &raid1of2, 1, 9999, 1},  {8, &raid1of4, 1, 9999, 0},
        {8, &raid5, 0, 0, 0},           {9, &raid5, 1, 9999, 1},     {9, &raid5Spare, 1, 9999, 0},
        {9, &raid6, 0, 0, 0},           {10, &raid1of2, 1, 2, 1},    {10, &raid1of4, 0, 0, 0},
        {10, &raid1of1, 0, 3, 0},       {11, &raid1of2, 1, 9999, 2}, {11, &raid5, 1, 1, 1},
        {11, &raid5Spare, 0, 0, 0},     {11, &raid6, 0, 0, 0},       {21, &raid5, 1, 0, 0},
        {21, &raid6, 1, 0, 0},          {21, &raid1of2, 0, 0, 0},    {3, &raid5, 0, 0, 0},
        {4, &rebuilding, 0, kUntouched, kUntouched},                 {5, &rebuilding, 0, kUntouched, kUntouched},
        {5, &withError, 0, kUntouched, kUntouched},                  {4, &spareInSlot, 0, kUntouched, kUntouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "task " << c.task << ", level " << c.array->level << ", status "
                                        << c.array->status << ", " << c.array->members.size() << " members");
        RAID_INFO *raid = MakeArray(*c.array);
        SPACE_DISK_LIMIT limit = {kUntouched, kUntouched, 7};
        EXPECT_EQ(VEXOSpaceIsRaidCanDo(c.task, raid, &limit), c.can);
        EXPECT_EQ(limit.maxDisks, c.max);
        EXPECT_EQ(limit.minDisks, c.min);
        // The size is written whenever the counts are, even on a refusal. Arrays built without a
        // component size expect 0, and untouched limits keep the initial 7.
        EXPECT_EQ(limit.ullMinSize, c.max == kUntouched ? 7 : c.array->componentSize);
        // The limit is optional; leaving it out must not change the answer.
        EXPECT_EQ(VEXOSpaceIsRaidCanDo(c.task, raid, nullptr), c.can);
        VEXORaidInfoFree(raid);
    }
    EXPECT_EQ(VEXOSpaceIsRaidCanDo(5, nullptr, nullptr), 0);
}

// RAID 1 is the only level here with a real maximum, 4. The values 0 and 64 are not refused: they
// get -1 and 0 like any other result, as the function reports no error.
TEST(SpaceRaidAction, LevelDiskLimits) {
    struct Case {
        uint32_t level;
        int max, min;
    } cases[] = {
        {RAID_LEVEL_0, -1, 2}, {RAID_LEVEL_LINEAR, -1, 2}, {RAID_LEVEL_1, 4, 1}, {RAID_LEVEL_5, -1, 3},
        {RAID_LEVEL_6, -1, 4}, {RAID_LEVEL_10, -1, 4},     {0, -1, 0},           {64, -1, 0},
    };
    for (const Case &c : cases) {
        // No case expects a 5, so a count that was not written fails the test. The 123 has to
        // survive, because this function sets only the two counts and leaves the size to its
        // caller.
        SPACE_DISK_LIMIT limit = {5, 5, 123};
        SpaceRaidLevelDiskLimitGet(c.level, &limit);
        EXPECT_EQ(limit.maxDisks, c.max) << c.level;
        EXPECT_EQ(limit.minDisks, c.min) << c.level;
        EXPECT_EQ(limit.ullMinSize, 123u);
    }
    // Nothing to compare: the call passes by returning with a null limit.
    SpaceRaidLevelDiskLimitGet(RAID_LEVEL_1, nullptr);
}

}  // namespace
