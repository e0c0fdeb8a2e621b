// Changing md arrays: the mdadm command vectors, with the mdadm stand-in's scripted exit
// statuses, the md device stand-in and a fixture /sys for the arrays, loop devices for member
// sizes and the sleep shim for the waits.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "disk_test_util.h"
#include "raid_test_util.h"
#include "sandbox/sandbox.h"
#include "tools/device_shim.h"
#include "tools/mdadm_standin.h"
#include "vexo/raid.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"

namespace {

// Drives the calls that change md arrays and compares, argument by argument, the mdadm runs they
// cause. The arrays, the script and the shims are laid down before VEXO_SANDBOX_BODY, and the
// calls under test follow it. TakeMdadm and TakeShimLog drain their logs, so records a step leaves
// unread turn up in the next comparison. A script line pairs an argument pattern with an exit
// status and may add a shell command; special patterns stand before the catch-all "*". Several
// tests rewrite the script midway to make a call that worked before fail.
constexpr char kSleepLog[] = "/tmp/sleep.log";

std::string Rec(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r;
}

// The argument records since the last call; the log starts afresh.
std::vector<std::string> TakeMdadm() { return vexotest::TakeShimLog(vexotest::kMdadmArgsLog); }

// The stand-ins: arrays md2 (RAID 5 of four), md3 (RAID 0), md4 (linear); mdadm answering by
// script; the sleep shim beside the md device stand-in.
void Fixture(vexotest::Sandbox &sb, const std::string &script) {
    disktest::FactorySettings(sb, "maxdisks=4\nsupportraid=\"yes\"\n");
    // Number, level and disk count stay at the defaults of raidtest::Array, which the tests rely
    // on being md2, RAID 5 and four disks.
    raidtest::Array r5;
    r5.members = raidtest::Members({"sdb3", "sdc3", "sdd3", "sde3"});
    raidtest::Array r0;
    r0.md = 3;
    r0.level = 0;
    r0.raidDisks = r0.activeDisks = 2;
    r0.members = raidtest::Members({"sdb5", "sdc5"});
    // Copied from the RAID 0 array after its disk counts were set, so the linear array has two
    // disks as well.
    raidtest::Array lin = r0;
    lin.md = 4;
    // The md driver numbers its linear level -1.
    lin.level = -1;
    lin.members = raidtest::Members({"sdb6", "sdc6"});
    raidtest::PlaceArrays(sb, {r5, r0, lin});
    // Both shims go into one LD_PRELOAD value, parted by a space; setting the variable a second
    // time would drop the first shim.
    sb.SetEnv("LD_PRELOAD", std::string(VEXO_MDSHIM) + " " + VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_LOG", kSleepLog);
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, script);
}

// The caller frees the list. The push takes the address of the pointer, so l is returned only
// after the last push, when it has its final value.
VLIBC_SZLIST *List(const std::vector<std::string> &items) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    for (const std::string &i : items) {
        VLIBCSzListPush(&l, i.c_str());
    }
    return l;
}

// Covers how a create call turns its parameters into one mdadm line, how the volume size hint
// becomes -z, and which parameters are refused before mdadm runs. The order matters: the table
// runs while no hint file has been written, so its lines carry -z only where a size is given.
TEST(RaidCreate, CommandVectors) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    Fixture(sb, "*\t0\n");
    // The sizes are chosen around a 2 GiB hint of 2097152 KiB. Taken as 512-byte sectors, 5000000
    // is 2500000 KiB and lies above it, while 3000000 is 1500000 KiB and lies below.
    sb.AddDiskDevice("/dev/sdb3", 5000000);
    sb.AddDiskDevice("/dev/sdc3", 5000000);
    sb.AddDiskDevice("/dev/sdd3", 3000000);
    VEXO_SANDBOX_BODY(sb);

    // The two numbers are major and minor of the metadata version and come out as "0.90"; a null
    // pointer gives "1.2".
    const int32_t v090[2] = {0, 90};
    // Active disks are the listed devices less the spares, and "missing" fills up to the count:
    // four wanted, three listed and no spare gives one "missing". RAID 1, 5 and 10 get
    // --assume-clean unless notClean is set. RAID 0, linear and RAID 10 get no -x, and RAID 1 with
    // a single disk needs -f. A size is given in bytes and passed on in KiB: 10 << 20 is 10485760
    // bytes, so -z 10240.
    struct {
        const char *what;
        uint32_t level;
        int spares, count;
        uint64_t size;
        std::vector<std::string> devs;
        int notClean;
        const int32_t *meta;
        std::string want;
    } cases[] = {
        {"RAID 5 of 4 from 3", RAID_LEVEL_5, 0, 4, 0, {"/dev/sdb3", "/dev/sdc3", "/dev/sde3"}, 0, nullptr,
         Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "--assume-clean", "-R", "-l5", "-n4", "-x0", "/dev/sdb3",
              "/dev/sdc3", "/dev/sde3", "missing"})},
        {"RAID 1 of one", RAID_LEVEL_1, 0, 1, 0, {"/dev/sdb3"}, 0, nullptr,
         Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "--assume-clean", "-R", "-l1", "-f", "-n1", "-x0", "/dev/sdb3"})},
        {"RAID 0", RAID_LEVEL_0, 0, 2, 0, {"/dev/sdb3", "/dev/sde3"}, 0, nullptr,
         Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l0", "-n2", "/dev/sdb3", "/dev/sde3"})},
        {"linear", RAID_LEVEL_LINEAR, 0, 2, 0, {"/dev/sdb3", "/dev/sde3"}, 0, nullptr,
         Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-llinear", "-n2", "/dev/sdb3", "/dev/sde3"})},
        {"RAID 10 with a spare", RAID_LEVEL_10, 1, 4, 0, {"/dev/sda3", "/dev/sdb3", "/dev/sde3", "/dev/sdf3", "/dev/sdg3"},
         0, nullptr,
         Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "--assume-clean", "-R", "-l10", "-n4", "-pn2", "/dev/sda3",
              "/dev/sdb3", "/dev/sde3", "/dev/sdf3", "/dev/sdg3"})},
        {"RAID 6, 0.90, size, not clean", RAID_LEVEL_6, 1, 4, 10 << 20,
         {"/dev/sda3", "/dev/sdb3", "/dev/sde3", "/dev/sdf3", "/dev/sdg3"}, 1, v090,
         Rec({"-C", "/dev/md2", "-e", "0.90", "-amd", "-R", "-l6", "-n4", "-x1", "-z", "10240", "/dev/sda3",
              "/dev/sdb3", "/dev/sde3", "/dev/sdf3", "/dev/sdg3"})},
        {"unknown level", 64, 0, 2, 0, {"/dev/sdb3", "/dev/sde3"}, 0, nullptr,
         Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l", "-n2", "/dev/sdb3", "/dev/sde3"})},
    };
    for (const auto &c : cases) {
        VLIBC_SZLIST *devs = List(c.devs);
        RAID_CREATE_PARAM p{"/dev/md2", c.meta, c.level, c.spares, c.count, c.size, devs, c.notClean};
        EXPECT_EQ(0, VEXORaidCreate(&p)) << c.what;
        // A create call runs mdadm exactly once, and taking the log here empties it for the next
        // case.
        EXPECT_EQ(std::vector<std::string>{c.want}, TakeMdadm()) << c.what;
        // The create call leaves the list with its caller, who frees it.
        VLIBCSzListFree(devs);
    }

    // The size hint against the smallest member.
    sb.WriteFile("/tmp/volume.2", "");
    uint64_t hint = 0;
    EXPECT_EQ(1, RaidVolumeSizeHintGet(&hint));
    // The hint comes from the file's name: volume.2 means 2 GiB, and 2 << 20 is 2097152 KiB.
    EXPECT_EQ(2097152u, hint);
    VLIBC_SZLIST *big = List({"/dev/sdb3", "/dev/sdc3", "/dev/sdz3"});  // sdz3 cannot be read: skipped
    RAID_CREATE_PARAM p{"/dev/md2", nullptr, RAID_LEVEL_1, 0, 3, 0, big, 1};
    EXPECT_EQ(0, VEXORaidCreate(&p));
    EXPECT_EQ(std::vector<std::string>{Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l1", "-n3", "-x0", "-z",
                                            "2097152", "/dev/sdb3", "/dev/sdc3", "/dev/sdz3"})},
              TakeMdadm());
    // With sdd3 in the list the smallest member is below the hint, so -z is left out.
    VLIBC_SZLIST *small = List({"/dev/sdb3", "/dev/sdd3"});
    p = {"/dev/md2", nullptr, RAID_LEVEL_1, 0, 2, 0, small, 1};
    EXPECT_EQ(0, VEXORaidCreate(&p));
    EXPECT_EQ(std::vector<std::string>{Rec({"-C", "/dev/md2", "-e", "1.2", "-amd", "-R", "-l1", "-n2", "-x0",
                                            "/dev/sdb3", "/dev/sdd3"})},
              TakeMdadm());
    // 64 bits: 4096 GiB and more does not wrap.
    unlink("/tmp/volume.2");
    sb.WriteFile("/tmp/volume.4096", "");
    EXPECT_EQ(1, RaidVolumeSizeHintGet(&hint));
    // 4096 << 20 is 2 to the power of 32, which a 32-bit value would hold as 0. The ULL keeps the
    // wanted value itself from wrapping.
    EXPECT_EQ(4096ULL << 20, hint);

    // Refused: no more listed than spares, more active than devices, a line too long to run.
    p = {"/dev/md2", nullptr, RAID_LEVEL_1, 2, 2, 0, small, 1};
    // Two devices listed less two spares leaves no active disk.
    EXPECT_EQ(-1, VEXORaidCreate(&p));
    p = {"/dev/md2", nullptr, RAID_LEVEL_1, 0, 1, 0, small, 1};
    // Two devices listed and no spares makes two active disks, more than the count of one.
    EXPECT_EQ(-1, VEXORaidCreate(&p));
    VLIBC_SZLIST *longList = List({"/dev/" + std::string(600, 'x')});
    p = {"/dev/md2", nullptr, RAID_LEVEL_1, 0, 1, 0, longList, 1};
    EXPECT_EQ(-1, VEXORaidCreate(&p));
    // All three refusals come before mdadm is started, so nothing was logged.
    EXPECT_TRUE(TakeMdadm().empty());
    // A failing mdadm.
    sb.WriteFile(vexotest::kMdadmScript, "*\t1\n");
    p = {"/dev/md2", nullptr, RAID_LEVEL_1, 0, 2, 0, small, 1};
    // The exit status of a create run is looked at, unlike that of an assemble run.
    EXPECT_EQ(-1, VEXORaidCreate(&p));
    EXPECT_TRUE(sb.SyslogHas("Failed to do '/sbin/mdadm -C /dev/md2 -e 1.2 -amd  -R -l1  -n2  -x0 -z 4294967296 "
                             "/dev/sdb3 /dev/sdd3 > /dev/null 2>&1'") ||
                sb.SyslogHas("Failed to do '/sbin/mdadm -C /dev/md2 -e 1.2 -amd  -R -l1  -n2  -x0   /dev/sdb3 "
                             "/dev/sdd3 > /dev/null 2>&1'"));
    VLIBCSzListFree(big);
    VLIBCSzListFree(small);
    VLIBCSzListFree(longList);
}

// The way a disk is added depends on the level: RAID 0 is refused, linear goes through --grow with
// -a, and RAID 5 takes a plain -a. The script fails only --grow on md2, so adding to md2 still
// works while enlarging it does not.
TEST(RaidAdd, ByLevelAndGrowth) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "--grow /dev/md2 *\t1\n*\t0\n");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(-1, VEXORaidAdd("/dev/md3", "/dev/sdf5"));
    EXPECT_TRUE(sb.SyslogHas("Bad raid level to add disk: 1"));
    EXPECT_EQ(0, VEXORaidAdd("/dev/md4", "/dev/sdf6"));
    EXPECT_EQ(0, VEXORaidAdd("/dev/md2", "/dev/sdf3"));
    // Only two runs are logged, so the refused add to md3 never reached mdadm.
    EXPECT_EQ((std::vector<std::string>{Rec({"--grow", "/dev/md4", "-a", "/dev/sdf6"}),
                                        Rec({"/dev/md2", "-a", "/dev/sdf3"})}),
              TakeMdadm());
    EXPECT_TRUE(sb.Exists("/tmp/raid_add.log"));
    EXPECT_EQ(-1, VEXORaidAdd("/dev/md9", "/dev/sdf3"));
    EXPECT_TRUE(sb.SyslogHas("Failed to get RAID '/dev/md9' info. Can not add disk into it. "));

    // Growing: RAID 5 with a reshape backup file, refused by the script; RAID 0 without, then 2 s.
    vexotest::TakeShimLog(kSleepLog);
    EXPECT_EQ(-1, VEXORaidDevCountChange("/dev/md2", 1));
    std::vector<std::string> runs = TakeMdadm();
    ASSERT_EQ(1u, runs.size());
    // The second argument of the call is how many disks to add, so four and one more gives -n 5.
    // The digits in the backup file's name are not known beforehand, hence a pattern instead of a
    // fixed text.
    EXPECT_TRUE(std::regex_match(
        runs[0], std::regex(R"(\[--grow\]\[/dev/md2\]\[-n\]\[5\]\[--backup-file=/etc/raid/bkp_reshape/md2_\d{8}_\d{6}\])")))
        << runs[0];
    EXPECT_TRUE(sb.Exists("/etc/raid/bkp_reshape"));
    // The 2 s wait follows a successful grow only, so the refused one leaves the sleep log empty.
    EXPECT_TRUE(vexotest::TakeShimLog(kSleepLog).empty());
    EXPECT_EQ(0, VEXORaidDevCountChange("/dev/md3", 2));
    // Two disks and two more gives -n 4.
    EXPECT_EQ(std::vector<std::string>{Rec({"--grow", "/dev/md3", "-n", "4"})}, TakeMdadm());
    std::vector<std::string> waits = vexotest::TakeShimLog(kSleepLog);
    ASSERT_EQ(1u, waits.size());
    EXPECT_NE(std::string::npos, waits[0].find(" sleep 2"));
    // Growing by no disks is an error.
    EXPECT_EQ(-1, VEXORaidDevCountChange("/dev/md3", 0));
}

// With the last argument set, the member is failed with -f, its state in /sys is read until it
// says faulty, and only then is it removed with -r. The script's third column plays the kernel's
// part: it writes "faulty" for sdb3 and for no other member.
TEST(RaidRemoveDisk, WaitsForTheKernelToFailTheMember) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "/dev/md2 -f /dev/sdb3\t0\techo faulty > /sys/block/md2/md/dev-sdb3/state\n*\t0\n");
    VEXO_SANDBOX_BODY(sb);

    vexotest::TakeShimLog(kSleepLog);
    EXPECT_EQ(0, VEXORaidRemoveDisk("/dev/md2", "/dev/sdb3", 1));
    EXPECT_EQ((std::vector<std::string>{Rec({"/dev/md2", "-f", "/dev/sdb3"}), Rec({"/dev/md2", "-r", "/dev/sdb3"})}),
              TakeMdadm());
    // The state is already faulty at the first read, so there is no wait.
    EXPECT_TRUE(vexotest::TakeShimLog(kSleepLog).empty());

    // sdc3 stays in sync: five rereads a second apart, then the removal fails.
    EXPECT_EQ(-1, VEXORaidRemoveDisk("/dev/md2", "/dev/sdc3", 1));
    // No -r is logged: a member that does not turn faulty is not removed.
    EXPECT_EQ(std::vector<std::string>{Rec({"/dev/md2", "-f", "/dev/sdc3"})}, TakeMdadm());
    std::vector<std::string> waits = vexotest::TakeShimLog(kSleepLog);
    EXPECT_EQ(5u, waits.size());
    // Severity 7 is LOG_DEBUG, so giving up on the member is logged as a debug line.
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Failed to fault dev /dev/sdc3, errno=0X0"));

    // Without failing first; a refused removal.
    EXPECT_EQ(0, VEXORaidRemoveDisk("/dev/md2", "/dev/sdd3", 0));
    EXPECT_EQ(std::vector<std::string>{Rec({"/dev/md2", "-r", "/dev/sdd3"})}, TakeMdadm());
    sb.WriteFile(vexotest::kMdadmScript, "*\t2\n");
    EXPECT_EQ(-1, VEXORaidRemoveDisk("/dev/md2", "/dev/sdd3", 0));
    // The raw wait status holds the exit status in its second byte: 2 << 8 is 512, and WEXITSTATUS
    // turns it back into 2.
    EXPECT_TRUE(sb.SyslogHas("Failed to remove '/dev/sdd3' from '/dev/md2', WEXITSTATUS(err) = 2, err = 512"));
    EXPECT_EQ(-1, VEXORaidRemoveDisk(nullptr, "/dev/sdd3", 0));
}

// Three calls share one fixture. Assembling ignores mdadm's exit status, stopping does not, and
// the wipe goes through /proc/partitions and clears only the members whose superblock carries the
// given UUID.
TEST(RaidAssembleStopWipe, VectorsAndTheWipeByUuid) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "-S /dev/md3\t1\n* -A *\t1\n*\t0\n");
    sb.WriteProcFile("/proc/partitions", "major minor  #blocks  name\n\n"
                                         "   8        0  1000000 sda\n"
                                         "   8        3   100000 sda3\n"
                                         "   8       19   100000 sdb3\n"
                                         "   9        2   300000 md2\n"
                                         "   8       35   100000 sdc3\n");
    // The UUID is left at the default of MdadmMember, which has to equal the one given to the wipe
    // below. The same object is used for both files, since only the device name differs.
    vexotest::MdadmMember ours;
    ours.device = "/dev/sda3";
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sda3"), vexotest::MdadmExamine12(ours));
    ours.device = "/dev/sdc3";
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdc3"), vexotest::MdadmExamine12(ours));
    // sdb3 gets a foreign UUID, so the wipe must examine it but leave its superblock alone.
    vexotest::MdadmMember other;
    other.device = "/dev/sdb3";
    other.uuid = "11111111:22222222:33333333:44444444";
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdb3"), vexotest::MdadmExamine12(other));
    VEXO_SANDBOX_BODY(sb);

    VLIBC_SZLIST *devs = List({"/dev/sdb3", "/dev/sdc3"});
    // The fourth field set to 1 adds -f, and a UUID adds -u; the next call has neither and loses
    // both options.
    RAID_ASSEMBLE_PARAM a{"/dev/md2", "8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d", 0, 1, devs};
    EXPECT_EQ(0, VEXORaidAssemble(&a));  // the script fails it: not looked at
    a = {"/dev/md2", nullptr, 0, 0, devs};
    EXPECT_EQ(0, VEXORaidAssemble(&a));
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"/dev/md2", "-A", "-f", "-u", "8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d", "--run", "/dev/sdb3",
                       "/dev/sdc3"}),
                  Rec({"/dev/md2", "-A", "--run", "/dev/sdb3", "/dev/sdc3"})}),
              TakeMdadm());
    EXPECT_EQ(7, disktest::SeverityOf(sb, "Do cmd: '/sbin/mdadm /dev/md2 -A   --run /dev/sdb3 /dev/sdc3 > /dev/null 2>&1'"));
    // An assemble call with an empty device list is refused.
    VLIBCSzListRemoveAll(devs);
    a = {"/dev/md2", nullptr, 0, 0, devs};
    EXPECT_EQ(-1, VEXORaidAssemble(&a));
    VLIBCSzListFree(devs);

    EXPECT_EQ(-1, VEXORaidStop("/dev/md3"));
    EXPECT_TRUE(sb.SyslogHas("Failed to mdadm stop '/dev/md3'"));
    // Drops the record of the stop, so that the list below begins with the wipe.
    TakeMdadm();

    RAID_INFO *info = VEXORaidInfoAlloc();
    EXPECT_EQ(0, VEXORaidCleanSuperblockByUuid(info, "8a7b6c5d:4e3f2a1b:0c9d8e7f:6a5b4c3d"));
    std::vector<std::string> runs = TakeMdadm();
    // The order is that of /proc/partitions. sda is examined but has no superblock text and is
    // passed over, md2 is no sd device and is not examined at all, and sda3 and sdc3 are each
    // cleared right after their match.
    EXPECT_EQ((std::vector<std::string>{Rec({"-E", "/dev/sda"}), Rec({"-E", "/dev/sda3"}),
                                        Rec({"--zero-superblock", "/dev/sda3"}), Rec({"-E", "/dev/sdb3"}),
                                        Rec({"-E", "/dev/sdc3"}), Rec({"--zero-superblock", "/dev/sdc3"})}),
              runs);
    EXPECT_TRUE(sb.SyslogHas("[Info] Clean RAID superblock on '/dev/sdc3'"));
    VEXORaidInfoFree(info);
}

// The waits asked for since the last call, each checked to be one pass of 30 s.
size_t RebuildPasses() {
    std::vector<std::string> waits = vexotest::TakeShimLog(kSleepLog);
    for (const std::string &w : waits) {
        EXPECT_NE(std::string::npos, w.find(" sleep 30")) << w;
    }
    return waits.size();
}

// Tells apart the cases in which waiting makes sense: a rebuild that runs, one that may still
// begin, one that cannot begin, and an array that cannot be read. The arrays are built as copies
// of each other, so a change to an earlier one carries over to the later ones.
TEST(RaidRebuildWait, PassesOfThirtySecondsAndRetries) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, "maxdisks=4\nsupportraid=\"yes\"\n");
    // md2 resynchronising; md5 degraded with every member active, its resynchronisation not yet
    // begun; md6 degraded with a member gone; md7 not running.
    raidtest::Array resync;
    resync.members = raidtest::Members({"sdb3", "sdc3", "sdd3", "sde3"});
    resync.syncAction = "resync\n";
    resync.syncCompleted = "100 / 2000\n";
    raidtest::Array notStarted = resync;
    notStarted.md = 5;
    // A spare is there to rebuild onto while the sync action is idle: this is what makes the call
    // wait for a start.
    notStarted.members[3].state = "spare\n";
    notStarted.syncAction = "idle\n";
    notStarted.syncCompleted = "none\n";
    raidtest::Array missing = notStarted;
    missing.md = 6;
    missing.activeDisks = 3;
    // The member is taken away as well as the active count lowered, so no spare is left and a
    // rebuild cannot start.
    missing.members.pop_back();
    raidtest::Array stopped;
    stopped.md = 7;
    // 19 is ENODEV on Linux.
    stopped.infoErrno = 19;
    raidtest::PlaceArrays(sb, {resync, notStarted, missing, stopped});
    sb.SetEnv("LD_PRELOAD", std::string(VEXO_MDSHIM) + " " + VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_LOG", kSleepLog);
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "0");
    VEXO_SANDBOX_BODY(sb);

    // A running resynchronisation is waited for as long as it runs: here it ends during the first pass.
    setenv("VEXO_SLEEPSHIM_HOOK", "echo idle > /sys/block/md2/md/sync_action", 1);
    EXPECT_EQ(0, VEXORaidRebuildWait("/dev/md2", RAID_STATUS_NORMAL));
    unsetenv("VEXO_SLEEPSHIM_HOOK");
    EXPECT_EQ(1u, RebuildPasses());

    // The mask names the statuses that count as success, and 0 accepts whatever status is found.
    // So md5, which stays degraded, gives -1 for NORMAL alone but 0 for NORMAL | DEGRADED. A read
    // error is not covered by the mask: md7 fails even with 0. Its six reads have five waits
    // between them.
    struct {
        const char *md;
        int mask;
        int rc;
        size_t passes;
    } cases[] = {
        {"/dev/md5", RAID_STATUS_NORMAL, -1, 6},  // six passes for the start, then the status counts
        {"/dev/md5", 0, 0, 6},
        {"/dev/md5", RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED, 0, 6},
        {"/dev/md6", RAID_STATUS_NORMAL, -1, 0},  // nothing to wait for
        {"/dev/md6", RAID_STATUS_DEGRADED, 0, 0},
        {"/dev/md7", 0, -1, 5},  // the sixth failed read ends the wait
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.rc, VEXORaidRebuildWait(c.md, c.mask)) << c.md << " " << c.mask;
        EXPECT_EQ(c.passes, RebuildPasses()) << c.md << " " << c.mask;
    }
    EXPECT_EQ(7, disktest::SeverityOf(sb, "/dev/md5 build error, status is 2, rebuilding: 0"));
    // Severity 3 is LOG_ERR; the array with the wrong status above is only logged at debug level.
    EXPECT_EQ(3, disktest::SeverityOf(sb, "Failed to get /dev/md7 info, error=[0x600], return=0, retry=6"));
    EXPECT_EQ(-1, VEXORaidRebuildWait(nullptr, 0));
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
    EXPECT_EQ(0u, RebuildPasses());
}

// Follows a removal through its order: read the UUID, stop the array, wipe. The UUID has to be
// known before the stop, because the wipe finds the members by it. A failed wipe does not fail the
// call, a failed stop does.
TEST(RaidRemove, StopsThenWipesTheMembersOfItsUuid) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "*\t0\n");
    sb.WriteProcFile("/proc/partitions", "major minor  #blocks  name\n\n"
                                         "   8        0  1000000 sda\n"
                                         "   8       19   100000 sdb3\n"
                                         "   8       35   100000 sdc3\n"
                                         "   8       51   100000 sdd3\n"
                                         "   8       67   100000 sde3\n"
                                         "   8       83   100000 sdf3\n");
    vexotest::MdadmMember m;
    for (const char *dev : {"/dev/sdb3", "/dev/sdc3", "/dev/sdd3", "/dev/sde3"}) {
        m.device = dev;
        sb.WriteFile(vexotest::MdadmExaminePath(dev), vexotest::MdadmExamine12(m));
    }
    m.device = "/dev/sdf3";  // a member of another array
    m.uuid = "11111111:22222222:33333333:44444444";
    sb.WriteFile(vexotest::MdadmExaminePath("/dev/sdf3"), vexotest::MdadmExamine12(m));
    VEXO_SANDBOX_BODY(sb);

    // The removal does not free the info, so md2 serves for three removals and is freed at the
    // end.
    RAID_INFO *md2 = nullptr, *md3 = nullptr;
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md2", &md2));
    ASSERT_EQ(1, VEXORaidInfoGet("/dev/md3", &md3));
    TakeMdadm();

    // The UUID from the first member's superblock, the stop, then the wipe of every sd device
    // carrying that UUID.
    EXPECT_EQ(0, VEXORaidRemove(md2));
    // sde3 is examined twice, first for the UUID and again when the scan reaches it. sdf3 is
    // examined but keeps its superblock, as its UUID differs.
    EXPECT_EQ((std::vector<std::string>{
                  Rec({"-E", "/dev/sde3"}), Rec({"-S", "/dev/md2"}), Rec({"-E", "/dev/sda"}), Rec({"-E", "/dev/sdb3"}),
                  Rec({"--zero-superblock", "/dev/sdb3"}), Rec({"-E", "/dev/sdc3"}),
                  Rec({"--zero-superblock", "/dev/sdc3"}), Rec({"-E", "/dev/sdd3"}),
                  Rec({"--zero-superblock", "/dev/sdd3"}), Rec({"-E", "/dev/sde3"}),
                  Rec({"--zero-superblock", "/dev/sde3"}), Rec({"-E", "/dev/sdf3"})}),
              TakeMdadm());
    EXPECT_TRUE(sb.SyslogHas("[Info] clean RAID superblock of /dev/md2"));
    EXPECT_TRUE(sb.SyslogHas("[Info] Clean RAID superblock on '/dev/sde3'"));

    // A wipe that fails ends the scan; the removal is still done.
    sb.WriteFile(vexotest::kMdadmScript, "--zero-superblock /dev/sdc3\t1\n*\t0\n");
    EXPECT_EQ(0, VEXORaidRemove(md2));
    std::vector<std::string> runs = TakeMdadm();
    ASSERT_FALSE(runs.empty());
    // Being the last record, the failed wipe of sdc3 shows that sdd3 and sde3 were not even
    // examined. The examine texts are fixture files that outlast the first wipe, which is why the
    // scan matches sdb3 and sdc3 again.
    EXPECT_EQ(Rec({"--zero-superblock", "/dev/sdc3"}), runs.back());
    EXPECT_TRUE(sb.SyslogHas("Failed to clean suerblock of '/dev/sdc3'"));

    // No superblock on the first member: stopped, nothing wiped.
    EXPECT_EQ(0, VEXORaidRemove(md3));
    EXPECT_EQ((std::vector<std::string>{Rec({"-E", "/dev/sdc5"}), Rec({"-S", "/dev/md3"})}), TakeMdadm());
    // A stop that fails ends the removal before any wipe.
    sb.WriteFile(vexotest::kMdadmScript, "-S /dev/md2\t1\n*\t0\n");
    EXPECT_EQ(-1, VEXORaidRemove(md2));
    EXPECT_EQ((std::vector<std::string>{Rec({"-E", "/dev/sde3"}), Rec({"-S", "/dev/md2"})}), TakeMdadm());
    EXPECT_TRUE(sb.SyslogHas("Failed to mdadm stop '/dev/md2'"));
    EXPECT_EQ(-1, VEXORaidRemove(nullptr));
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
    VEXORaidInfoFree(md2);
    VEXORaidInfoFree(md3);
}

// Partition 1 of a new disk goes into md0 and partition 2 into md1, the latter only if the disk is
// in the swap list or there is no list. md0 comes first, and its failure keeps md1 from being
// tried.
TEST(RaidSystemAdd, PartitionTwoOnlyForSwapDisks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    disktest::FactorySettings(sb, std::string(disktest::kPortMaps) + "supportraid=\"yes\"\n");
    raidtest::Array md0;
    md0.md = 0;
    md0.level = 1;
    md0.members = raidtest::Members({"sda1"});
    raidtest::Array md1 = md0;
    md1.md = 1;
    md1.members = raidtest::Members({"sda2"});
    raidtest::PlaceArrays(sb, {md0, md1});
    sb.PlaceProgram(vexotest::kMdadmPath, vexotest::MdadmStandin());
    sb.WriteFile(vexotest::kMdadmScript, "/dev/md0 -a /dev/sdf1\t1\n*\t0\n");
    sb.WriteFile("/etc/vexoinfo.conf", "swap_disks=\"1 2\"\n");
    VEXO_SANDBOX_BODY(sb);

    const std::string md0sdb = Rec({"/dev/md0", "-a", "/dev/sdb1"}), md1sdb = Rec({"/dev/md1", "-a", "/dev/sdb2"});
    EXPECT_EQ(0, VEXORaidSystemAdd("/dev/sdb"));  // in the swap list
    EXPECT_EQ(0, VEXORaidSystemAdd("/dev/sdc"));  // not in it
    EXPECT_EQ((std::vector<std::string>{md0sdb, md1sdb, Rec({"/dev/md0", "-a", "/dev/sdc1"})}), TakeMdadm());
    // No swap list: every disk goes into both arrays.
    unlink("/tmp/swap_disks");
    EXPECT_EQ(0, VEXORaidSystemAdd("/dev/sdc"));
    EXPECT_EQ((std::vector<std::string>{Rec({"/dev/md0", "-a", "/dev/sdc1"}), Rec({"/dev/md1", "-a", "/dev/sdc2"})}),
              TakeMdadm());
    // A refused add to md0 ends the call.
    EXPECT_EQ(-1, VEXORaidSystemAdd("/dev/sdf"));
    // There is no swap list by now, so partition 2 would have been next; its absence from the log
    // shows that the call stopped at md0.
    EXPECT_EQ(std::vector<std::string>{Rec({"/dev/md0", "-a", "/dev/sdf1"})}, TakeMdadm());
    EXPECT_TRUE(sb.SyslogHas("Failed to add /dev/sdf1 into /dev/md0"));
    EXPECT_EQ(-1, VEXORaidSystemAdd(nullptr));
}

// The flag is written to the array's auto_remap attribute as a line of text, without mdadm, so the
// script can be empty. A device that is no md array is refused.
TEST(RaidBadSectorRemap, WritesTheAttribute) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb, "");
    VEXO_SANDBOX_BODY(sb);

    EXPECT_EQ(0, VEXORaidBadSectorRemap("/dev/md2", 1));
    EXPECT_EQ("1\n", coretest::ReadText("/sys/block/md2/md/auto_remap"));
    EXPECT_EQ(0, VEXORaidBadSectorRemap("/dev/md2", 0));
    EXPECT_EQ("0\n", coretest::ReadText("/sys/block/md2/md/auto_remap"));
    EXPECT_EQ(-1, VEXORaidBadSectorRemap("/dev/sda", 1));
    EXPECT_EQ(-1, VEXORaidBadSectorRemap("/dev/md77", 1));  // no such array folder
}

// A leading "dev" or "devices" is dropped, and the other path parts are joined with dots. Repeated
// and trailing slashes add nothing, so "//volume2//x/" gives "volume2.x". "dev" further on is
// kept, as in "/md2/dev".
TEST(RaidDataScrubbing, MarkerPaths) {
    struct {
        const char *space;
        const char *want;
    } cases[] = {{"/dev/md2", "/.scrubbing.md2"},
                 {"/dev/vg1/lv", "/.scrubbing.vg1.lv"},
                 {"/volume1", "/.scrubbing.volume1"},
                 {"//volume2//x/", "/.scrubbing.volume2.x"},
                 {"devices/md2", "/.scrubbing.md2"},
                 {"/md2/dev", "/.scrubbing.md2.dev"}};
    for (const auto &c : cases) {
        char buf[64] = "";
        EXPECT_EQ(0, VEXORaidGenDataScrubbingFilePath(c.space, buf, sizeof buf)) << c.space;
        EXPECT_STREQ(c.want, buf) << c.space;
    }
    // The text has 15 characters, so the missing byte is the one for the closing zero: a path that
    // does not fit is refused.
    char small[15];  // "/.scrubbing.md2" needs 16 bytes
    EXPECT_EQ(-1, VEXORaidGenDataScrubbingFilePath("/dev/md2", small, sizeof small));
    char buf[64];
    // Slashes alone leave no part to build a name from, which counts as a bad argument.
    EXPECT_EQ(-1, VEXORaidGenDataScrubbingFilePath("///", buf, sizeof buf));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXORaidGenDataScrubbingFilePath(nullptr, buf, sizeof buf));
}

}  // namespace
