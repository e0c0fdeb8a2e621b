// Growing spaces in the sandbox: md arrays from the md device stand-in and a fixture /sys,
// mdadm and the LVM tools as recording stand-ins, super blocks on loop-backed disks, the
// volume-group lock as a real semaphore, the rebuild waits and the lock's limit cut short by
// the sleep shim.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "space_task_test_util.h"
#include "tools/sfdisk_standin.h"
#include "vexo/space_expand.h"
#include "vexo/space_lock.h"
#include "vlibc/err.h"

namespace {

using namespace spacetask;

// Child-process side of the lock test: takes the volume-group lock, reports the outcome as one
// byte on the first pipe, then blocks on the second, so the lock stays held until the parent
// writes.
int SemHolder(int pipeUp, int pipeDown) {
    const int sem = VEXOSpaceLock(SPACE_ACTION_LVM_VG, -1);
    // 'x' tells the parent that the lock was not obtained; its assertion on 'h' then ends the test
    // rather than letting it run without contention.
    char c = sem >= 0 ? 'h' : 'x';
    (void)!write(pipeUp, &c, 1);
    (void)!read(pipeDown, &c, 1);
    // Leaves without returning into the test runner and without running the exit handlers or
    // flushing the stdio buffers inherited from the parent.
    _exit(0);
}

// Both partitions are already members of the mirror, so the array can be re-created over its data
// without a sync, and the level change follows at once.
TEST(SpaceMigrateRaid1To5, TwoMembersInSyncAreTakenAsTheyAre) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // A script line holds a command pattern, an exit status and optionally an action, separated by
    // tabs. The closing "*" lets the remaining mdadm calls succeed.
    Unit(sb, {Raid1({"sdb5", "sdc5"})},
         "-S /dev/md2\t0\n-C /dev/md2 *\t0\t" + Recreation(false, "") + "\n*\t0\n");
    MigrationArrays(sb, {"sdb5", "sdc5"}, {"/dev/sdb5", "/dev/sdc5"});
    VEXO_SANDBOX_BODY(sb);

    // The second UUID belongs to no array of this space. It is there to show that the migration
    // replaces the old UUID in place and keeps foreign entries.
    PutBlock({"/dev/sdb", "/dev/sdc"}, {kOldUuid, kOtherUuid});
    SpacePtr space = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}}, "/dev/vg1");
    RAID_INFO *md2 = nullptr;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2));
    // Drops the mdadm calls recorded so far, so that the indices below count from the migration's
    // own first call.
    TakeMdadm();
    g_sent.clear();
    const SPACE_MIGRATE_RAID1_TO_5 req = {space.get(), md2, "/dev/sdb5", "/dev/sdc5", Record};
    ASSERT_EQ(0, VEXOSpaceMigrateRaid1To5(&req));

    std::vector<std::string> runs = TakeMdadm();
    // An assertion rather than an expectation, because runs[1] and runs[2] would be read out of
    // range if fewer calls were recorded. The first call is left unchecked.
    ASSERT_GE(runs.size(), 3u) << testing::PrintToString(runs);
    // The stop has to precede the creation: the name and the member partitions are in use while
    // the old array runs.
    EXPECT_EQ(Rec({"-S", "/dev/md2"}), runs[1]);
    // The array comes back as a two-disk RAID 1, not as RAID 5; the level is changed afterwards
    // through /sys. "--assume-clean" skips the initial sync, which is right here because both
    // halves already hold the same data.
    EXPECT_EQ(Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "--assume-clean", "-R", "-l1", "-n2", "-x0", "-z", "1000",
                   "/dev/sdb5", "/dev/sdc5"}),
              runs[2]);
    EXPECT_EQ(std::vector<std::string>{"semtimedop 10"}, Waits());  // the lock's limit; no rebuild pass
    EXPECT_EQ("raid5\n", coretest::ReadText("/sys/block/md2/md/level"));
    // The group is deactivated first because active logical volumes keep the array busy and it
    // could not be stopped. It is activated again once the array is back.
    EXPECT_EQ((std::vector<std::string>{Rec({"vgchange", "-an", "/dev/vg1"}), Rec({"vgchange", "-ay", "/dev/vg1"})}),
              TakeLvm());
    for (const char *d : {"/dev/sdb", "/dev/sdc"}) {
        EXPECT_EQ((std::vector<std::string>{kNewUuid, kOtherUuid}), BlockUuids(d)) << d;
    }
    // The messages nest: 8 and 9 enclose the run, 10 and 11 name the volume, and 5 names the array
    // between them.
    EXPECT_EQ((std::vector<Sent>{{8, {}, true}, {10, {"/volume1"}, true}, {5, {"/dev/md2"}, true},
                                 {11, {"/volume1"}, true}, {9, {}, true}}),
              g_sent);
    VEXORaidInfoFree(md2);
}

// The mirror has a single member and sdd5 joins it, so the data must be copied to the new
// partition before the level may change.
TEST(SpaceMigrateRaid1To5, OneMemberIsSyncedBeforeTheLevelChange) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb, {Raid1({"sdb5"})}, "-S /dev/md2\t0\n-C /dev/md2 *\t0\t" + Recreation(true) + "\n*\t0\n");
    MigrationArrays(sb, {"sdb5"}, {"/dev/sdb5", "/dev/sdd5"});
    VEXO_SANDBOX_BODY(sb);

    // Only sdb has a block at the start; the one expected on sdd at the end must come from the
    // migration.
    PutBlock({"/dev/sdb"}, {kOldUuid});
    // A pool that holds only a LUN: no volume progress.
    SpacePtr space = Space(SPACE_DEVICE_FXR, SPACE_TYPE_POOL, {{"/dev/md2", {"/dev/sdb5"}}}, "/dev/vg1", {2});
    RAID_INFO *md2 = nullptr;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2));
    TakeMdadm();
    g_sent.clear();
    // The sync ends during the first pass; the level is looked at meanwhile.
    setenv("VEXO_SLEEPSHIM_HOOK",
           "cat /sys/block/md2/md/level > /tmp/level.during; echo idle > /sys/block/md2/md/sync_action", 1);
    const SPACE_MIGRATE_RAID1_TO_5 req = {space.get(), md2, "/dev/sdb5", "/dev/sdd5", Record};
    ASSERT_EQ(0, VEXOSpaceMigrateRaid1To5(&req));
    // The hook sits in the environment, so it would fire again in later sleeps of this process if
    // it were left set.
    unsetenv("VEXO_SLEEPSHIM_HOOK");

    std::vector<std::string> runs = TakeMdadm();
    ASSERT_GE(runs.size(), 3u) << testing::PrintToString(runs);
    // No "--assume-clean" this time: sdd5 holds no copy of the data yet, and skipping the sync
    // would leave the two halves different.
    EXPECT_EQ(Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l1", "-n2", "-x0", "-z", "1000", "/dev/sdb5",
                   "/dev/sdd5"}),
              runs[2]);
    // One sleep is enough: the hook writes "idle" during it, and the next look at sync_action ends
    // the wait.
    EXPECT_EQ((std::vector<std::string>{"semtimedop 10", "sleep 30"}), Waits());
    // The hook saves the level before it writes "idle", so this text shows the level while the
    // sync was still running. "raid5" here would mean that the change did not wait.
    EXPECT_EQ("raid1\n", coretest::ReadText("/tmp/level.during"));
    EXPECT_EQ("raid5\n", coretest::ReadText("/sys/block/md2/md/level"));
    // The new disk has the block too.
    for (const char *d : {"/dev/sdb", "/dev/sdd"}) {
        EXPECT_EQ(std::vector<std::string>{kNewUuid}, BlockUuids(d)) << d;
    }
    // Compared with a space that holds a volume, 8 and 9 are absent; the other three messages keep
    // their order.
    EXPECT_EQ((std::vector<Sent>{{10, {"/volume1"}, true}, {5, {"/dev/md2"}, true}, {11, {"/volume1"}, true}}),
              g_sent);
    VEXORaidInfoFree(md2);
}

// A customised RAID without a volume group: its virtual-space layers follow the re-created
// array's new UUID, also when the level change then fails.
TEST(SpaceMigrateRaid1To5, LayersOfACustomisedRaidFollowTheNewUuid) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb, {Raid1({"sdb5", "sdc5"})},
         "-S /dev/md2\t0\n-C /dev/md2 *\t0\t" + Recreation(false, "") + "\n*\t0\n");
    MigrationArrays(sb, {"sdb5", "sdc5"}, {"/dev/sdb5", "/dev/sdc5"});
    VEXO_SANDBOX_BODY(sb);

    // The text behind the UUID in a status record. The UUID is the key, so the checks below expect
    // a new key in front of unchanged layers.
    const std::string layers = "=\"SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev_0,REFERENCE:/volume1\"\n";
    const char *const status = "/tmp/vspace_layer.status";
    // The failing round must come second, because it puts a directory in place of the level file
    // and nothing restores the file.
    for (bool levelFails : {false, true}) {
        SCOPED_TRACE(levelFails);
        // Starts each round from the old UUID; otherwise the second round would pass on the text
        // the first one left behind.
        coretest::WriteText(status, std::string(kOldUuid) + layers);
        SpacePtr space = Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}});
        // Gives the array record the UUID with which the status record begins, the link between
        // the two.
        snprintf(space->pRaidList->pInfo->szUuid, sizeof space->pRaidList->pInfo->szUuid, "%s", kOldUuid);
        if (levelFails) {
            // A directory at the path of the level file makes opening it for writing fail even for
            // root, whom plain permission bits would not stop.
            ASSERT_EQ(0, unlink("/sys/block/md2/md/level"));
            ASSERT_EQ(0, mkdir("/sys/block/md2/md/level", 0755));
        }
        RAID_INFO *md2 = nullptr;
        ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2));
        // The progress callback may be null; the migration then runs without reporting.
        const SPACE_MIGRATE_RAID1_TO_5 req = {space.get(), md2, "/dev/sdb5", "/dev/sdc5", nullptr};
        EXPECT_EQ(levelFails ? -1 : 0, VEXOSpaceMigrateRaid1To5(&req));
        // Expected in both rounds: once the array is re-created its old UUID is gone, so the
        // layers must follow even if the level change fails afterwards.
        EXPECT_EQ(std::string(kNewUuid) + layers, coretest::ReadText(status));
        EXPECT_TRUE(TakeLvm().empty());
        VEXORaidInfoFree(md2);
    }
}

// With the lock held by another process the migration gives up after its timed wait, before it
// touches the group or the array, yet it still sends its closing messages.
TEST(SpaceMigrateRaid1To5, LockHeldElsewhere) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Unit(sb, {Raid1({"sdb5", "sdc5"})}, "*\t0\n");
    MigrationArrays(sb, {"sdb5", "sdc5"}, {"/dev/sdb5", "/dev/sdc5"});
    VEXO_SANDBOX_BODY(sb);

    // One pipe for each direction: "up" carries the child's report, "down" the parent's permission
    // to end.
    int up[2], down[2];
    ASSERT_EQ(0, pipe(up));
    ASSERT_EQ(0, pipe(down));
    // Empties the stdio buffers before the fork, so the child does not start with a copy of
    // pending output.
    fflush(nullptr);
    const pid_t holder = fork();
    if (holder == 0) {
        SemHolder(up[1], down[0]);
    }
    char c = 0;
    // Blocks until the child has tried the lock. Without this the parent could reach the semaphore
    // first and the migration would succeed.
    ASSERT_EQ(1, read(up[0], &c, 1));
    ASSERT_EQ('h', c);

    // A pool that holds a volume.
    SpacePtr space = Space(SPACE_DEVICE_FXR, SPACE_TYPE_POOL, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}}, "/dev/vg1",
                           {2, 1});
    RAID_INFO *md2 = nullptr;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2));
    TakeMdadm();
    // Clears the recorded waits, so that the check below sees those of the migration alone.
    Waits();
    g_sent.clear();
    VLIBCErrCodeSet(0);
    const SPACE_MIGRATE_RAID1_TO_5 req = {space.get(), md2, "/dev/sdb5", "/dev/sdc5", Record};
    EXPECT_EQ(-1, VEXOSpaceMigrateRaid1To5(&req));
    // The lock's own error, 0x2E00, shows in the log record checked below; the release that
    // follows overwrites the current code with the argument error.
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());  // the release after the failed lock
    EXPECT_EQ(std::vector<std::string>{"semtimedop 10"}, Waits());
    EXPECT_TRUE(TakeMdadm().empty());
    EXPECT_TRUE(TakeLvm().empty());
    // The pool has a volume besides its LUN, so 8 and 9 are sent. Message 5, which names the
    // array, is missing because the array was never reached.
    EXPECT_EQ((std::vector<Sent>{{8, {}, true}, {10, {"/volume1"}, true}, {11, {"/volume1"}, true}, {9, {}, true}}),
              g_sent);
    EXPECT_TRUE(sb.SyslogStarts("lock 'storage manager failed, vexoerr=[0x2E00 space_lock:"));
    EXPECT_EQ("raid1\n", coretest::ReadText("/sys/block/md2/md/level"));

    c = 'q';
    // The child ignores the value; the arrival of a byte is what ends its read. It must come
    // before waitpid, or both processes would wait forever.
    ASSERT_EQ(1, write(down[1], &c, 1));
    int status = 0;
    waitpid(holder, &status, 0);
    VEXORaidInfoFree(md2);
}

// One request is run into three failures in turn: creation, level change, deactivation. The order
// matters, as the second part relies on the first having left the old UUID in the blocks.
TEST(SpaceMigrateRaid1To5, FailuresReactivateTheGroup) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // Creation fails while everything else succeeds, so the stop before it and the assembly after
    // it both work.
    Unit(sb, {Raid1({"sdb5", "sdc5"})}, "-S /dev/md2\t0\n-C *\t1\n*\t0\n");
    MigrationArrays(sb, {"sdb5", "sdc5"}, {"/dev/sdb5", "/dev/sdc5"});
    VEXO_SANDBOX_BODY(sb);

    PutBlock({"/dev/sdb", "/dev/sdc"}, {kOldUuid});
    SpacePtr space = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}}, "/dev/vg1");
    RAID_INFO *md2 = nullptr;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2));
    const SPACE_MIGRATE_RAID1_TO_5 req = {space.get(), md2, "/dev/sdb5", "/dev/sdc5", nullptr};

    // The re-creation fails: the stopped array is assembled again, the blocks stay.
    TakeMdadm();
    EXPECT_EQ(-1, VEXOSpaceMigrateRaid1To5(&req));
    std::vector<std::string> runs = TakeMdadm();
    // Exactly four calls: an unchecked first one, then stop, failed creation and assembly.
    ASSERT_EQ(4u, runs.size()) << testing::PrintToString(runs);
    EXPECT_EQ(Rec({"-S", "/dev/md2"}), runs[1]);
    // rfind with position 0 tests for a prefix, so the remaining arguments of the call are left
    // open.
    EXPECT_EQ(0u, runs[2].rfind("[-C][/dev/md2]", 0)) << runs[2];
    EXPECT_EQ(0u, runs[3].rfind("[/dev/md2][-A]", 0)) << runs[3];
    EXPECT_TRUE(sb.SyslogHas("Failed to create /dev/md2 (RAID-1): designed: 2, spare: 0"));
    EXPECT_TRUE(sb.SyslogHas("failed to migrate RAID /dev/md2"));
    EXPECT_EQ((std::vector<std::string>{Rec({"vgchange", "-an", "/dev/vg1"}), Rec({"vgchange", "-ay", "/dev/vg1"})}),
              TakeLvm());
    // The assembled array is still the old one, so its old UUID must remain in the block.
    EXPECT_EQ(std::vector<std::string>{kOldUuid}, BlockUuids("/dev/sdc"));
    EXPECT_EQ("raid1\n", coretest::ReadText("/sys/block/md2/md/level"));

    // The level cannot be changed: the array was made anew, so the blocks carry its new UUID;
    // the group is active again.
    coretest::WriteText(vexotest::kMdadmScript,
                        "-S /dev/md2\t0\n-C /dev/md2 *\t0\t" + Recreation(false, "") + "\n*\t0\n");
    ASSERT_EQ(0, unlink("/sys/block/md2/md/level"));
    ASSERT_EQ(0, mkdir("/sys/block/md2/md/level", 0755));
    EXPECT_EQ(-1, VEXOSpaceMigrateRaid1To5(&req));
    EXPECT_TRUE(sb.SyslogStarts("Failed to change '/dev/md2' (RAID-1) to (RAID-5), errno="));
    EXPECT_EQ((std::vector<std::string>{Rec({"vgchange", "-an", "/dev/vg1"}), Rec({"vgchange", "-ay", "/dev/vg1"})}),
              TakeLvm());
    for (const char *d : {"/dev/sdb", "/dev/sdc"}) {
        EXPECT_EQ(std::vector<std::string>{kNewUuid}, BlockUuids(d)) << d;
    }

    // A group that cannot be deactivated: nothing else is done.
    coretest::WriteText(vexotest::kLvmScript, "vgchange -an *\t5\n");
    // Empties the record so that the check after the call proves that mdadm was not run at all.
    TakeMdadm();
    EXPECT_EQ(-1, VEXOSpaceMigrateRaid1To5(&req));
    EXPECT_TRUE(TakeMdadm().empty());
    EXPECT_TRUE(sb.SyslogHas("Failed to deactivate /dev/vg1"));
    // No "-ay" follows: the deactivation failed, so there is nothing to bring back.
    EXPECT_EQ(std::vector<std::string>{Rec({"vgchange", "-an", "/dev/vg1"})}, TakeLvm());

    // The script still makes the deactivation fail, so -1 alone would prove little. The "bad
    // parameters" message shows that the null partition was what got refused.
    const SPACE_MIGRATE_RAID1_TO_5 bad = {space.get(), md2, nullptr, "/dev/sdc5", nullptr};
    EXPECT_EQ(-1, VEXOSpaceMigrateRaid1To5(&bad));
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
    VEXORaidInfoFree(md2);
}

// md2, the array of the space; md3, the array the expansion creates; md4 one that is not
// active (clean) once made.
void ExpansionUnit(vexotest::Sandbox &sb) {
    raidtest::Array md2;
    md2.members = raidtest::Members({"sdb5", "sdc5"});
    raidtest::Array md3;
    md3.md = 3;
    md3.members = raidtest::Members({"sdb6", "sdc6", "sdd6"});
    raidtest::Array md4 = md3;
    md4.md = 4;
    md4.members = raidtest::Members({"sdb7", "sdc7", "sdd7"});
    md4.arrayState = "read-auto\n";  // it runs, but is not clean
    // The arrays exist in the fixture from the start and mdadm merely reports success, so the
    // state check after a creation finds whatever was set up here.
    Unit(sb, {md2, md3, md4}, "*\t0\n");
    Examine(sb, {"/dev/sdb5", "/dev/sdc5"}, kOldUuid);
    // The UUID in these superblocks is the one the expansion is expected to add to the disks'
    // blocks.
    Examine(sb, {"/dev/sdb6", "/dev/sdc6", "/dev/sdd6"}, kNewUuid);
    Examine(sb, {"/dev/sdb7", "/dev/sdc7", "/dev/sdd7"}, kOtherUuid);
}

TEST(SpaceExpandByCreateRaid, ANewArrayJoinsTheGroup) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    ExpansionUnit(sb);
    VEXO_SANDBOX_BODY(sb);

    // sdd gets no block here, so the one found on it later was written by the expansion.
    PutBlock({"/dev/sdb", "/dev/sdc"}, {kOldUuid});
    VLIBC_SZLIST *md3devs = List({"/dev/sdb6", "/dev/sdc6", "/dev/sdd6"});
    const std::string create = Rec({"-C", "/dev/md3", "-e", "1.2", "-amd", "-R", "-l5", "-n3", "-x0", "/dev/sdb6",
                                    "/dev/sdc6", "/dev/sdd6"});
    // "-ff" and "-y" make pvcreate overwrite old signatures without asking, since nobody is there
    // to answer a prompt.
    const std::string pvcreate = Rec({"pvcreate", "-ff", "-y", "--metadatasize", "512K", "/dev/md3"});
    const std::string vgextend = Rec({"vgextend", "/dev/vg1", "/dev/md3"});
    struct {
        int spaceType;
        std::vector<std::string> lvm;
    } cases[] = {
        {SPACE_TYPE_POOL, {pvcreate, vgextend}},  // a pool stops at the group
        {SPACE_TYPE_VOLUME, {pvcreate, vgextend, Rec({"lvextend", "--alloc", "inherit", "/dev/vg1/lv", "-l100%VG"})}},
    };
    for (const auto &c : cases) {
        SpacePtr space = Space(SPACE_DEVICE_FXR, c.spaceType, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}}, "/dev/vg1");
        TakeMdadm();
        TakeLvm();
        ASSERT_EQ(0, VEXOSpaceExpandByCreateRaid(space.get(), "/dev/md3", RAID_LEVEL_5, md3devs)) << c.spaceType;
        std::vector<std::string> runs = TakeMdadm();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(create, runs[0]) << c.spaceType;  // a full initial sync: no "--assume-clean"
        EXPECT_EQ(c.lvm, TakeLvm()) << c.spaceType;
        // The space's disks and the new one carry the block with the new array.
        for (const char *d : {"/dev/sdb", "/dev/sdc", "/dev/sdd"}) {
            EXPECT_EQ((std::vector<std::string>{kOldUuid, kNewUuid}), BlockUuids(d)) << d << " " << c.spaceType;
        }
        // Undoes the round: blocks that already list the new array would let the second case pass
        // without being written.
        PutBlock({"/dev/sdb", "/dev/sdc"}, {kOldUuid});
        PutBlock({"/dev/sdd"}, {});
    }

    // An array that is not active right away is removed again.
    SpacePtr space = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}}, "/dev/vg1");
    VLIBC_SZLIST *md4devs = List({"/dev/sdb7", "/dev/sdc7", "/dev/sdd7"});
    TakeMdadm();
    TakeLvm();
    // mdadm reports success here; it is the array's "read-auto" state that fails the expansion,
    // before any LVM tool runs.
    EXPECT_EQ(-1, VEXOSpaceExpandByCreateRaid(space.get(), "/dev/md4", RAID_LEVEL_5, md4devs));
    std::vector<std::string> runs = TakeMdadm();
    // Searched for anywhere in the record, as the position of the stop among the other calls is
    // not part of the check.
    EXPECT_NE(runs.end(), std::find(runs.begin(), runs.end(), Rec({"-S", "/dev/md4"}))) << testing::PrintToString(runs);
    EXPECT_TRUE(TakeLvm().empty());
    const std::string inactive =
        "Chech RAID [/dev/md4] state result is [0], not active right after creation, stop it.";
    EXPECT_TRUE(sb.SyslogStarts(inactive));

    // A failing mdadm, a failing vgextend, no arrays.
    coretest::WriteText(vexotest::kMdadmScript, "*\t1\n");
    EXPECT_EQ(-1, VEXOSpaceExpandByCreateRaid(space.get(), "/dev/md3", RAID_LEVEL_5, md3devs));
    EXPECT_TRUE(sb.SyslogHas("Failed to create RAID on '/dev/md3'. Device count=3"));
    coretest::WriteText(vexotest::kMdadmScript, "*\t0\n");
    coretest::WriteText(vexotest::kLvmScript, "vgextend *\t5\n");
    TakeLvm();
    EXPECT_EQ(-1, VEXOSpaceExpandByCreateRaid(space.get(), "/dev/md3", RAID_LEVEL_5, md3devs));
    EXPECT_TRUE(sb.SyslogHas("Failed to add /dev/md3 into /dev/vg1 "));
    // The order of the steps shows in the failure: the physical volume is made first, and the
    // volume is not grown when the group did not take the array.
    EXPECT_EQ((std::vector<std::string>{pvcreate, vgextend}), TakeLvm());  // no lvextend
    SpacePtr bare = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {}, "/dev/vg1");
    EXPECT_EQ(-1, VEXOSpaceExpandByCreateRaid(bare.get(), "/dev/md3", RAID_LEVEL_5, md3devs));
    EXPECT_TRUE(sb.SyslogHas("bad parameters type"));
    VLIBCSzListFree(md3devs);
    VLIBCSzListFree(md4devs);
}

// Takes over the space and hands it back flagged as degraded, so a table entry can wrap Space(...)
// in place.
SpacePtr Degraded(SpacePtr s) {
    s->status.flags = SPACE_FLAG_DEGRADED;
    return s;
}

// First the smallest usable disk size for each kind of space, then offered disks compared with
// that bound.
TEST(SpaceMinimalDiskSize, BySpaceKind) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // md2 runs degraded without sdd5, whose superblock still names it.
    Unit(sb, {Raid5(2, {"sdb5"}, 2)}, "*\t0\n");
    // sdd5 carries the same array UUID as sdb5 although md2 does not list it, which is how the
    // missing disk can be found.
    Examine(sb, {"/dev/sdb5", "/dev/sdd5"}, kOldUuid);
    sb.AddDiskDevice("/dev/sde", 1024);
    // Entries give disk, partition number, start and length in sectors: partition 5 ends at 15000,
    // 6 at 23000 and 7 at 31000. They need not fit the 2048 sectors of the real loop device.
    sb.PlaceProgram(raidtest::kSfdisk, vexotest::SfdiskStandin({{"/dev/sdb", 5, 10000, 5000, 0xfd},
                                                                 {"/dev/sdb", 6, 20000, 3000, 0xfd},
                                                                 {"/dev/sdb", 7, 30000, 1000, 0xfd}}));
    VEXO_SANDBOX_BODY(sb);

    int32_t version = 7;
    // 0x900000 sectors are 9437184, or 4831838208 bytes (4.5 GiB).
    constexpr uint64_t kReserve7 = 0x900000ULL * 512;  // the sectors in front of the data of layout 7
    // A healthy FXR space goes by its highest partition number: with 5 and 6 that is 23000
    // sectors, 11776000 bytes. A degraded one counts just the arrays of the failed disk: sdc is in
    // md2 alone, giving 15000 sectors. In the third case sdd is also in md3 but not in md4, so
    // partition 6 decides, not 7.
    struct {
        const char *what;
        SpacePtr space;
        // Null asks about the whole space; a path selects one array, and then the layout's reserve
        // is added: 1000000 + 65536 + 4831838208 = 4832903744.
        const char *md;
        // A space without a bound, such as a single disk or an unknown device type, is a success
        // with 0 bytes, not an error.
        int rc;
        // For custom RAID the smallest component size counts, plus 65536: 500000 gives 565536. md5
        // has no size recorded and is passed over; counting it as 0 would pull the result down to
        // 65536.
        uint64_t bytes;
    } cases[] = {
        {"FXR: the end of the highest partition",
         Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME,
               {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}, {"/dev/md3", {"/dev/sdb6", "/dev/sdc6"}}}, "/dev/vg1"),
         nullptr, 0, (20000 + 3000) * 512ULL},
        {"FXR degraded: the arrays of the failed disk",
         Degraded(Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME,
                        {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}, 0, RAID_STATUS_DEGRADED,
                          {RAID_DISK_IN_SYNC, RAID_DISK_FAULTY}},
                         {"/dev/md3", {"/dev/sdb6", "/dev/sdd6"}}},
                        "/dev/vg1")),
         nullptr, 0, (10000 + 5000) * 512ULL},
        {"FXR degraded: the failed disk found by its superblock",
         Degraded(Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME,
                        {{"/dev/md2", {"/dev/sdb5"}, 0, RAID_STATUS_DEGRADED},
                         {"/dev/md3", {"/dev/sdb6", "/dev/sdd6"}},
                         {"/dev/md4", {"/dev/sdb7", "/dev/sdc7"}}},
                        "/dev/vg1")),
         nullptr, 0, (20000 + 3000) * 512ULL},
        {"FXR: a partition that cannot be read",
         Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {{"/dev/md5", {"/dev/sdb8"}}}, "/dev/vg1"), nullptr, -1, 0},
        {"FXR: no partition number",
         Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {{"/dev/md4", {"/dev/xyz"}}}, "/dev/vg1"),
         nullptr, -1, 0},
        {"FXR without arrays", Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME, {}, "/dev/vg1"), nullptr, 0, 0},
        {"custom RAID: the smallest array's need",
         Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME,
               {{"/dev/md2", {"/dev/sdb3"}, 1000000},
                {"/dev/md101", {"/dev/sdm3"}, 500000},
                {"/dev/md5", {"/dev/sdc3"}}}),
         nullptr, 0, 500000 + 65536},
        {"custom RAID: the array asked for, with the layout's reserve",
         Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME,
               {{"/dev/md2", {"/dev/sdb3"}, 1000000}, {"/dev/md101", {"/dev/sdm3"}, 500000}}),
         "/dev/md2", 0, 1000000 + 65536 + kReserve7},
        {"SSD cache", Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_SSD_CACHE, {{"/dev/md6", {"/dev/sdy1"}, 1000000}}),
         nullptr, 0, 1000000 + 256 + 65536},
        {"single disk", Space(SPACE_DEVICE_SINGLE, SPACE_TYPE_VOLUME, {{"/dev/sdb3", {}}}), nullptr, 0, 0},
        {"unknown device type", Space(9, SPACE_TYPE_VOLUME, {{"/dev/md2", {"/dev/sdb3"}, 1000000}}), nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        const SPACE_MIN_SIZE_REQUEST req = {c.space.get(), c.md, &version};
        // A value that no case expects, so a result of 0 proves that the output was written.
        uint64_t bytes = 12345;
        EXPECT_EQ(c.rc, VEXOSpaceMinimalDiskSizeGet(&req, &bytes)) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(c.bytes, bytes) << c.what;
        }
    }
    EXPECT_TRUE(sb.SyslogHas("Failed to get partition info of [/dev/sdb8]"));
    // "/dev/xyz" ends in no digits, so no partition number is found and the maximum stays 0.
    EXPECT_TRUE(sb.SyslogHas("Failed to get max partition num of space [/dev/vg1/lv], maxPartNo=0"));
    uint64_t bytes = 0;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOSpaceMinimalDiskSizeGet(nullptr, &bytes));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());

    // The offered disks against the bound: sdb, sdc, sdd have 2048 sectors, sde 1024.
    SpacePtr fxr = Space(SPACE_DEVICE_FXR, SPACE_TYPE_VOLUME,
                         {{"/dev/md2", {"/dev/sdb5", "/dev/sdc5"}}, {"/dev/md3", {"/dev/sdb6", "/dev/sdc6"}}},
                         "/dev/vg1");
    // 1048576 bytes: the 2048 sectors of sdd.
    SpacePtr fits =
        Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME, {{"/dev/md101", {"/dev/sdm3"}, 1048576 - 65536}});
    // The need is 1048576 - 65535 + 65536 = 1048577 bytes, one more than the 2048 sectors of sdd
    // hold.
    SpacePtr tight =
        Space(SPACE_DEVICE_CUSTOM_RAID, SPACE_TYPE_VOLUME, {{"/dev/md101", {"/dev/sdm3"}, 1048576 - 65535}});
    // Despite the function's name, 0 means the disks are large enough, 1 that one is too small,
    // and -1 an error.
    struct {
        const char *what;
        SPACE_INFO *space;
        // The task changes the rule for FXR. A repair needs the full 23000 sectors, which the 2048
        // of sdd miss. An expansion accepts a disk as large as one in the space, so sdd passes
        // beside the equally large sdb, while sde with 1024 fails the whole list.
        int task;
        std::vector<std::string> disks;
        int rc;
    } offers[] = {
        {"FXR expansion: as large as a disk of the space", fxr.get(), SPACE_TASK_EXPAND, {"/dev/sdd"}, 0},
        {"FXR repair: the bound holds", fxr.get(), SPACE_TASK_REPAIR, {"/dev/sdd"}, 1},
        {"FXR expansion: smaller than every disk", fxr.get(), SPACE_TASK_EXPAND, {"/dev/sdd", "/dev/sde"}, 1},
        {"component + superblock room fits exactly", fits.get(), SPACE_TASK_EXPAND, {"/dev/sdd"}, 0},
        {"one byte more", tight.get(), SPACE_TASK_EXPAND, {"/dev/sdd"}, 1},
        {"a disk that cannot be read", fits.get(), SPACE_TASK_EXPAND, {"/dev/sdd", "/dev/sdz"}, -1},
    };
    for (const auto &o : offers) {
        VLIBC_SZLIST *disks = List(o.disks);
        EXPECT_EQ(o.rc, VEXOSpaceDiskIsSizeEnoughForAction(o.task, o.space, disks)) << o.what;
        VLIBCSzListFree(disks);
    }
    EXPECT_TRUE(sb.SyslogHas("Failed to get disk size: [/dev/sdz]"));
    // A missing disk list is an error, not an empty offer that would count as large enough.
    EXPECT_EQ(-1, VEXOSpaceDiskIsSizeEnoughForAction(SPACE_TASK_EXPAND, fxr.get(), nullptr));
}

}  // namespace
