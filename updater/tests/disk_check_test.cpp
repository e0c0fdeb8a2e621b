// Room for a patch (system partition, data volumes), the whole analysis, and
// the disk check of the command run as the real binary.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/sfdisk_standin.h"
#include "vexo/updater.h"

namespace {

using vexotest::Sandbox;
using vexotest::SfdiskPartition;

const std::string kBin = VEXO_UPDATER_BIN;

// Creates missing parent directories first, so a test can write /etc.defaults/VERSION without
// having made the folder. The temporary stream closes at the end of its statement, so the text is
// in the file when the next call reads it.
void Write(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

// A missing file reads as "", just like an empty one; where the difference matters, pair this with
// Exists.
std::string Read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// How many times something is mounted on the path, from inside the sandbox.
int MountCount(const std::string &path) {
    // Stacked mounts have a line each in this table, so a file system mounted over another on the
    // same path counts as 2. The comparison is on the whole second word, so /tmp/a does not count
    // /tmp/a/root.
    std::istringstream in(Read("/proc/self/mounts"));
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string dev, dir;
        words >> dev >> dir;
        n += dir == path;
    }
    return n;
}

// The sfdisk the code runs hands over to a script the body rewrites per case.
void PlaceSfdiskHandOver(Sandbox &sb) {
    // This has to be placed before the sandbox body starts, while /tmp/sfdisk.sh can be replaced
    // at any time after that. "$@" passes the arguments on unchanged and exec makes the script's
    // exit status that of sfdisk.
    sb.PlaceProgram("/usr/sbin/sfdisk", "#!/bin/sh\nexec /bin/sh /tmp/sfdisk.sh \"$@\"\n");
}

void SetSfdisk(const std::vector<SfdiskPartition> &parts) {
    Write("/tmp/sfdisk.sh", vexotest::SfdiskStandin(parts));
    // Dropping the old record lets a later comparison cover only the runs made with the new
    // partition table.
    unlink(vexotest::kSfdiskArgsLog);
}

// The record expected from one query of one partition. Several queries are expected as these
// records joined in call order, as in SfdiskRun(1) + SfdiskRun(3).
std::string SfdiskRun(int part) {
    return vexotest::SfdiskArgsRecord({"-l", "-uS", "-N" + std::to_string(part), "/dev/hda"});
}

// Writes files of at most 12 KB (direct blocks only) into a file system of 1 KB blocks until
// exactly kb KB are available to users.
bool FillTo(const std::string &dir, uint64_t kb) {
    for (int i = 0;; ++i) {
        struct statvfs st;
        // The count of free blocks is used as a number of KB below, which holds only with blocks
        // of 1024 bytes; another block size ends the fill with false.
        if (statvfs(dir.c_str(), &st) != 0 || st.f_bsize != 1024) {
            return false;
        }
        const uint64_t avail = st.f_bavail;
        if (avail == kb) {
            return true;
        }
        if (avail < kb) {
            // Less is free than asked for and nothing here deletes files, so the target can't be
            // reached.
            return false;
        }
        // The last file takes just the remainder: with 805 KB free and a target of 801 it is 4 KB.
        // The stream is closed before the next pass measures the free space again.
        std::ofstream(dir + "/fill" + std::to_string(i)) << std::string(std::min<uint64_t>(avail - kb, 12) * 1024, 'f');
    }
}

const char kRoomSentence[] =
    "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory default.";

// The message file as the analysis leaves it for an extramsg text ("": not written).
std::string ExtraMsg(const std::string &text) { return text.empty() ? "" : "extramsg=\"" + text + "\"\n"; }
// No file and an empty file both give "", which is also what ExtraMsg returns for no text, so one
// comparison covers both the written and the unwritten case.
std::string MessageFile() { return Exists(UPDT_MESSAGE_FILE) ? Read(UPDT_MESSAGE_FILE) : ""; }

std::string Capacity(const char *mb) {
    return std::string("Insufficient capacity for update. Please make sure the volume has at least ") + mb +
           " MB available.";
}

TEST(DiskCheckSysPart, ResizeableLayoutsAndRoom) {
    // The plain requirement is enough here because the partition tables come from the sfdisk
    // script; tests that add a block device image ask for the LOOP variant.
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    PlaceSfdiskHandOver(sb);
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *name;
        std::vector<SfdiskPartition> parts;
        int64_t part1;           // sectors given to SysPartResizeable
        int resizeable;
        const char *message;     // of SysPartResizeable, nullptr: none
        int64_t room;            // KB; -1: partition 1 cannot be read
    };
    // The cases sit on both sides of the limits: a start of 1333332 for partition 3 is resizeable
    // and 1333331 is not, and partition 1 must have one of the listed sizes. If not resizeable,
    // the room is partition 1's own size, two sectors to the KB: 273042 / 2 = 136521, and 273043
    // gives 136521 too, as the odd sector is dropped.
    const std::vector<Case> cases = {
        {"after 1333331, 273042 sectors",
         {{"hda", 1, 63, 273042, 0x83}, {"hda", 3, 1333332, 1000000, 0x83}}, 273042, 1, nullptr, 361431},
        {"after 1333331, 530082 sectors",
         {{"hda", 1, 63, 530082, 0x83}, {"hda", 3, 2000000, 1000000, 0x83}}, 530082, 1, nullptr, 361431},
        {"at 1333331: half of 273042",
         {{"hda", 1, 63, 273042, 0x83}, {"hda", 3, 1333331, 1000000, 0x83}}, 273042, 0,
         "System Partition is not resizeable. (1333331)", 136521},
        {"another size",
         {{"hda", 1, 63, 273043, 0x83}, {"hda", 3, 1333332, 1000000, 0x83}}, 273043, 0, nullptr, 136521},
        {"no partition 3", {{"hda", 1, 63, 273042, 0x83}}, 273042, 0, "RCPartitionConfigs(/dev/hda3) failed",
         136521},
        {"no partition 1", {{"hda", 3, 1333332, 1000000, 0x83}}, 273042, 1, nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetSfdisk(c.parts);
        size_t logged = sb.SyslogTexts().size();
        EXPECT_EQ(SysPartResizeable(c.part1), c.resizeable);
        std::vector<std::string> texts = sb.SyslogTexts();
        // Comparing the count as well as the text catches an extra line, and shows that a wrong
        // size is turned down without a message.
        ASSERT_EQ(texts.size(), logged + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_EQ(texts.back(), c.message);
        }
        // SysPartResizeable looks up partition 3 only; the size of partition 1 comes from its
        // argument.
        EXPECT_EQ(Read(vexotest::kSfdiskArgsLog), SfdiskRun(3));

        // Clears the query made by SysPartResizeable, so the records below belong to
        // SysPartRoomCheck alone.
        unlink(vexotest::kSfdiskArgsLog);
        if (c.room < 0) {
            EXPECT_EQ(SysPartRoomCheck(0), 0);
            EXPECT_TRUE(sb.SyslogHas("RCPartitionConfigs(/dev/hda1) failed"));
            EXPECT_EQ(Read(vexotest::kSfdiskArgsLog), SfdiskRun(1));
            continue;
        }
        // Exact fit: for a room of 361431 the archive is 351191 KB, and with 10240 KB added it
        // needs 361431, which is accepted. One KB more needs 361432 and is refused, with both
        // numbers in the log line.
        EXPECT_EQ(SysPartRoomCheck(c.room - 10240), 1);  // needs the archive and 10 MB
        EXPECT_EQ(Read(vexotest::kSfdiskArgsLog), SfdiskRun(1) + SfdiskRun(3));
        EXPECT_EQ(SysPartRoomCheck(c.room - 10239), 0);
        EXPECT_TRUE(sb.SyslogHas("System Partition is not sufficient. (" + std::to_string(c.room) + " < " +
                                 std::to_string(c.room + 1) + ")"));
    }
    // A size that does not fit 64 bits with the 10 MB added is never room.
    SetSfdisk(cases[0].parts);
    EXPECT_EQ(SysPartRoomCheck(INT64_MAX - 5), 0);
}

TEST(DiskCheckSysPart, RaidUnitAsksTheArrayDevice) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    // Answers yes only when the second argument is supportraid; for other keys it prints nothing.
    // That answer is what sends the room check to /dev/md0.
    sb.PlaceProgram("/usr/bin/get_key_value", "#!/bin/sh\n[ \"$2\" = supportraid ] && echo yes\n");
    sb.AddBlockDevice("/dev/md0", vexotest::BootFs::kExt2, 20);
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(SysPartRoomCheck(20480 - 10240), 1);  // 20 MiB: 20480 KB
    EXPECT_EQ(SysPartRoomCheck(20480 - 10239), 0);
    EXPECT_TRUE(sb.SyslogHas("System Partition is not sufficient. (20480 < 20481)"));
    // The size came from the device itself, so sfdisk was not run at all.
    EXPECT_FALSE(Exists(vexotest::kSfdiskArgsLog));
    // Without the device bound there the node left behind is no block device; then none at all.
    ASSERT_EQ(umount2("/dev/md0", MNT_DETACH), 0);
    ASSERT_TRUE(Exists("/dev/md0"));
    EXPECT_EQ(SysPartRoomCheck(0), 0);
    EXPECT_TRUE(sb.SyslogHas("Failed to ioctl get size [BLKGETSIZE64]"));
    ASSERT_EQ(unlink("/dev/md0"), 0);
    EXPECT_EQ(SysPartRoomCheck(0), 0);
    EXPECT_TRUE(sb.SyslogHas("Failed to open [/dev/md0]"));
}

TEST(DiskCheckPackage, InternalVolumeNeedsMoreThanTwiceThePackages) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    for (const char *d : {"/volume1", "/volume2", "/volumeUSB1/usbshare", "/volumeUSB2/usbshare"}) {
        sb.MakeDir(d);
    }
    sb.AddBlockDevice("/dev/sdb1", vexotest::BootFs::kExt2, 1);  // 1 KB blocks
    VEXO_SANDBOX_BODY(sb);
    UPDT_PATCH_INFO patch = {};
    // The package-room step on the current mounts: its result, the message file, its log lines.
    auto check = [&](int64_t packageKb, int expect, const std::string &found, const std::string &extramsg) {
        // Only this field differs between calls. The message file is removed first because a text
        // left by an earlier refusal would otherwise be taken for one from this call.
        patch.packageextractsize = packageKb;
        unlink(UPDT_MESSAGE_FILE);
        size_t logged = sb.SyslogTexts().size();
        EXPECT_EQ(CheckPackageSize(&patch), expect);
        const std::vector<std::string> all = sb.SyslogTexts();
        // Keeps only the lines added by this call, since the sandbox's log goes on growing through
        // the test.
        std::vector<std::string> texts(all.begin() + long(logged), all.end());
        std::vector<std::string> want;
        if (!found.empty()) {
            want.push_back("[CheckPackageSize] Find " + found);
        }
        // The log shows -1 for a refusal although the function returns UPDT_ERR_SPACE. The whole
        // list is compared, so an unexpected extra line fails too.
        want.push_back(expect ? "CheckPackageSize, err=-1" : "CheckPackageSize, err=0");
        EXPECT_EQ(texts, want);
        EXPECT_EQ(MessageFile(), ExtraMsg(extramsg));
    };
    {
        SCOPED_TRACE("no volume mounted");
        check(400, 0, "", "");
    }
    ASSERT_EQ(mount("tmpfs", "/volumeUSB1/usbshare", "tmpfs", 0, "size=64m"), 0);
    {
        SCOPED_TRACE("only a USB volume: not tested");
        // Passes with a size far above the 64 MB volume, and logs no Find line because there is no
        // internal volume to report.
        check(1000000, 0, "", "");
    }
    ASSERT_EQ(mount("/dev/sdb1", "/volume2", "ext2", 0, nullptr), 0);
    ASSERT_TRUE(FillTo("/volume2", 801));
    {
        SCOPED_TRACE("801 KB free for 400 KB of packages");
        // Twice the packages is 800 KB and 801 is more than that. One block less, in the next
        // case, is equal and no longer enough.
        check(400, 0, "[2] internal volume, external volume count= [1]", "");
    }
    // File names start again at fill0, so this first cuts fill0 down to 1 KB. If it held 12 KB,
    // that frees 11; the later passes measure again and use the space up until exactly 800 KB are
    // left.
    ASSERT_TRUE(FillTo("/volume2", 800));
    {
        SCOPED_TRACE("800 KB free");
        check(400, UPDT_ERR_SPACE, "[2] internal volume, external volume count= [1]", Capacity("1.00"));
    }
    ASSERT_EQ(mount("tmpfs", "/volume1", "tmpfs", 0, "size=4m"), 0);
    ASSERT_EQ(mount("tmpfs", "/volumeUSB2/usbshare", "tmpfs", 0, "size=64m"), 0);
    {
        // USB1, volume2 (too small), volume1: the walk stops there, before USB2.
        SCOPED_TRACE("the next internal volume has room");
        // The first number fits the count of listed volumes, 4 here although the walk ends at the
        // third. The second counts the external volumes passed before it ended, so it is 1 here
        // and 2 when no internal volume has room.
        check(400, 0, "[4] internal volume, external volume count= [1]", "");
    }
    {
        SCOPED_TRACE("4096 KB free for 2048 KB of packages");
        // The MB figures expected in this test fit twice the packages in whole MB plus one: 2 *
        // 2048 KB is 4 MB, giving 5.00, and 2 * 400 KB is under 1 MB, giving 1.00.
        check(2048, UPDT_ERR_SPACE, "[4] internal volume, external volume count= [2]", Capacity("5.00"));
        // 2 * 2047 = 4094 KB is below the 4096 KB free, so the same volume passes with 1 KB less.
        check(2047, 0, "[4] internal volume, external volume count= [1]", "");
    }
    ASSERT_EQ(mount(nullptr, "/volume1", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    {
        SCOPED_TRACE("read-only volumes are not listed");
        check(400, UPDT_ERR_SPACE, "[3] internal volume, external volume count= [2]", Capacity("1.00"));
    }
    {
        SCOPED_TRACE("a size whose double does not fit 64 bits");
        // The size is 2^62 KB, so its double, 2^63, is one past INT64_MAX. In MB that is 2^53 =
        // 9007199254740992, where a double can no longer hold one more, so the figure shows no
        // added 1.
        check(INT64_MAX / 2 + 1, UPDT_ERR_SPACE, "[3] internal volume, external volume count= [2]",
              Capacity("9007199254740992.00"));
    }
}

// A disk whose system partition holds a system of the given build.
std::string DiskSystem(coretest::TempDir &dir, int build) {
    std::filesystem::create_directories(dir / "etc.defaults");
    dir.Write("etc.defaults/vexoinfo.conf", "unique=\"vx-a1\"\n");
    dir.Write("etc.defaults/VERSION", "majorversion=\"4\"\nminorversion=\"0\"\nbuildphase=\"1\"\nbuildnumber=\"" +
                                          std::to_string(build) + "\"\n");
    return dir.path();
}

// The extract size is weighed against the system partition and the packages size against the data
// volume, so a test can make either one fail alone. Version 4.5 stays fixed; only the build
// changes.
std::string PatchVersion(int build, int64_t extract, int64_t packages, const char *unique = "VX-A1") {
    return std::string("unique=\"") + unique + "\"\nmajorversion=\"4\"\nminorversion=\"5\"\nbuildphase=\"2\"\n" +
           "buildnumber=\"" + std::to_string(build) + "\"\nextractsize=\"" + std::to_string(extract) +
           "\"\npackageextractsize=\"" + std::to_string(packages) + "\"\nindexdbextractsize=\"1\"\n";
}

std::string RunningVersion(int major, int minor, int build) {
    return "majorversion=\"" + std::to_string(major) + "\"\nminorversion=\"" + std::to_string(minor) +
           "\"\nbuildphase=\"1\"\nbuildnumber=\"" + std::to_string(build) + "\"\n";
}

// Every refused run up to the accepted one repairs what stopped the run before it while a later
// obstacle is still in place, so its result also proves the order of the steps. The same build,
// for example, gives 10 while the models still differ, which alone would give 12.
TEST(AnalyzePatch, StepsInOrderFirstFailureEnds) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    coretest::TempDir disk;
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/var/log");
    sb.MakeDir("/volume1");
    sb.MakeDir("/upd");
    PlaceSfdiskHandOver(sb);
    sb.AddBlockDevice("/dev/sda1", vexotest::BootFs::kExt2, 8, DiskSystem(disk, 3050));
    VEXO_SANDBOX_BODY(sb);
    // AnalyzePatch takes no directory argument; it finds the patch through this global, so it must
    // be set before the first run.
    snprintf(gUpdt.szUpdateDir, sizeof gUpdt.szUpdateDir, "%s", "/upd");
    const std::vector<SfdiskPartition> resizeable = {{"hda", 1, 63, 273042, 0x83},
                                                     {"hda", 3, 1333332, 1000000, 0x83}};
    SetSfdisk({});
    struct Step {
        const char *name;
        int fNetInstall;
        int result;
        std::string logged;    // a line of this run
        std::string extramsg;  // "" : the message file is not written
    };
    auto run = [&](const Step &s) {
        SCOPED_TRACE(s.name);
        unlink(UPDT_MESSAGE_FILE);
        size_t logged = sb.SyslogTexts().size();
        // A zeroed structure for every run, so sizes read from an earlier VERSION can't influence
        // the result.
        UPDT_PATCH_INFO patch = {};
        EXPECT_EQ(AnalyzePatch(s.fNetInstall, &patch), s.result);
        const std::vector<std::string> all = sb.SyslogTexts();
        std::vector<std::string> texts(all.begin() + long(logged), all.end());
        std::string seen;
        for (const std::string &t : texts) {
            seen += "\n  " + t;
        }
        EXPECT_NE(std::find(texts.begin(), texts.end(), s.logged), texts.end()) << s.logged << " not in:" << seen;
        EXPECT_EQ(MessageFile(), ExtraMsg(s.extramsg));
        // Checked after every run, refused or accepted: the disk's system partition must not stay
        // mounted.
        EXPECT_EQ(MountCount("/tmpRoot"), 0);
        return texts;
    };

    run({"no patch VERSION", 0, 7, "the file [/upd/VERSION]", ""});
    EXPECT_FALSE(Exists(vexotest::kSfdiskArgsLog));  // the system partition was not asked

    Write("/upd/VERSION", PatchVersion(3100, 361431 - 10240 + 1, 400, "ABC"));
    SetSfdisk(resizeable);
    auto texts = run({"system partition too small", 0, 16, "System Partition is not sufficient. (361431 < 361432)",
                      kRoomSentence});
    // The running system is unreadable at this point as well; the absence of its message shows
    // that the run ended at the room check.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "fail to read company in ///etc.defaults/vexoinfo.conf"), 0);

    Write("/upd/VERSION", PatchVersion(3100, 361431 - 10240, 400, "ABC"));
    run({"no running system", 0, 8, "fail to read company in ///etc.defaults/vexoinfo.conf", ""});

    Write("/etc.defaults/vexoinfo.conf", "unique=\"abd\"\n");
    Write("/etc.defaults/VERSION", RunningVersion(3, 9, 3000));
    // Version 3.9 appears as 309, which fits major * 100 + minor. The message file names the
    // version needed first, unlike for the build and model refusals below.
    run({"running system too old", 0, 20, "orgKXMVersion=309", "Please upgrade to KXM 4.0 first."});

    Write("/etc.defaults/VERSION", RunningVersion(4, 0, 3100));
    // A build equal to that of the running system is refused; for the system on the disk, further
    // down, an equal build is accepted.
    run({"same build", 0, 10, "orgBuildNumber = 3100, newBuildNumber=3100", ""});

    Write("/etc.defaults/VERSION", RunningVersion(4, 0, 3000));
    run({"other model", 0, 12, "Org Unique = [abd], New Unique=[ABC]", ""});

    Write("/etc.defaults/vexoinfo.conf", "unique=\"abc\"\n");
    // 800 KB free is exactly twice the 400 KB of packages, so it is not enough. Patch ABC against
    // unit abc gets as far as this step, so the model comparison ignores case. With 399 KB,
    // needing more than 798, the next run is accepted.
    ASSERT_EQ(mount("tmpfs", "/volume1", "tmpfs", 0, "size=800k"), 0);
    run({"model in other case; data volume with 800 KB free", 0, 16, "CheckPackageSize, err=-1",
         Capacity("1.00")});

    Write("/upd/VERSION", PatchVersion(3100, 361431 - 10240, 399, "ABC"));
    const std::string logBefore = Read(UPDT_LOG_FILE);
    texts = run({"accepted", 0, 0, "CheckPackageSize, err=0", ""});
    // Build 3050 on the disk is not looked at when fNetInstall is 0.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "orgBuildNumber = 3050, newBuildNumber=3100"), 0);
    // Cutting off the earlier contents by length relies on the log being appended to; had it
    // become shorter, substr would throw.
    const std::string appended = Read(UPDT_LOG_FILE).substr(logBefore.size());
    EXPECT_EQ(appended.find("\tUpgrade from version 4.0.1.3000 to version 4.5.2.3100\n"), 19u) << appended;

    // The installer environment: no minimum for the running system, and the disk's system too.
    Write("/etc.defaults/VERSION", RunningVersion(3, 9, 3000));
    // The disk's system has the unique name vx-a1 and the patch has ABC, yet the result is 0: of
    // the disk's system, the build decides here.
    run({"installer, disk older", 1, 0, "orgBuildNumber = 3050, newBuildNumber=3100", ""});
    Write("/upd/VERSION", PatchVersion(3050, 361431 - 10240, 399, "ABC"));
    run({"installer, disk equal", 1, 0, "orgBuildNumber = 3050, newBuildNumber=3050", ""});
    Write("/upd/VERSION", PatchVersion(3040, 361431 - 10240, 399, "ABC"));
    // Build 3040 is newer than the running 3000, so the refusal comes from the 3050 on the disk.
    run({"installer, disk newer", 1, 10, "orgBuildNumber = 3050, newBuildNumber=3040", ""});

    // The disk is let go also after an early failure.
    ASSERT_EQ(mount("tmpfs", "/tmpRoot", "tmpfs", 0, "size=1m"), 0);
    unlink("/upd/VERSION");
    // The tmpfs mounted just above stands for a disk still in use. The run fails with 7 at its
    // first step, and the mount count of 0 checked in run shows that it was unmounted all the
    // same. The mount point exists only because the installer runs above have made it.
    run({"installer, no patch VERSION", 1, 7, "the file [/upd/VERSION]", ""});
}

TEST(DiskCheck, MountRootPartitionAndUnmount) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.AddBlockDevice("/dev/sda1", vexotest::BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    // Neither /tmp/a nor the folder below it exists yet, so success also means that the whole path
    // was created.
    EXPECT_EQ(MountRootPartition("/dev/sda1", "/tmp/a/root"), 0);
    EXPECT_EQ(MountCount("/tmp/a/root"), 1);
    EXPECT_EQ(MountRootPartition("/dev/sda1", "/tmp/a/root"), 0);  // mount not run again
    EXPECT_EQ(MountCount("/tmp/a/root"), 1);
    EXPECT_TRUE(sb.SyslogHas("already mounted. dev=/dev/sda1, path=/tmp/a/root"));
    EXPECT_EQ(UnmountPath("/tmp/a/root"), 0);
    EXPECT_EQ(MountCount("/tmp/a/root"), 0);
    EXPECT_NE(UnmountPath("/tmp/a/root"), 0);  // umount's own status

    // Something else mounted there: mounted over.
    ASSERT_EQ(mount("tmpfs", "/tmp/a/root", "tmpfs", 0, "size=1m"), 0);
    // Being a mount point is not enough for the shortcut tested above: another device on the path
    // does not count as already mounted.
    EXPECT_EQ(MountRootPartition("/dev/sda1", "/tmp/a/root"), 0);
    EXPECT_EQ(MountCount("/tmp/a/root"), 2);

    Write("/tmp/file", "x");
    // /tmp/file is a regular file, so no folder can be made below it and the failure comes before
    // any mount.
    EXPECT_EQ(MountRootPartition("/dev/sda1", "/tmp/file/root"), 1);  // mkdir's exit status
    EXPECT_TRUE(sb.SyslogHas("fail to make directory :/tmp/file/root"));
    EXPECT_EQ(MountRootPartition("/dev/sdz9", "/tmp/b"), 32);  // mount's exit status
    EXPECT_TRUE(sb.SyslogHas("mount root partition failed. devPath=/dev/sdz9, path=/tmp/b"));

    // A line that does not fit its 1024 bytes is never run cut.
    const std::string longPath = "/tmp/" + std::string(1000, 'p');
    EXPECT_EQ(MountRootPartition("/dev/sda1", longPath.c_str()), 255);
    EXPECT_FALSE(Exists(longPath.substr(0, 200)));
    // Here the path is short and the device name long, so the folder step passes and it is the
    // mount line that does not fit; the log line below names that step.
    EXPECT_EQ(MountRootPartition(std::string(1010, 'd').c_str(), "/tmp/c"), 255);
    EXPECT_TRUE(sb.SyslogHas("mount root partition failed. devPath=" + std::string(1010, 'd') + ", path=/tmp/c"));
    EXPECT_EQ(UnmountPath(("/tmp/" + std::string(1020, 'p')).c_str()), 255);
}

// The disk check as the command runs it: -d with a patch directory.
class DiskCheckJob : public ::testing::Test {
protected:
    // Builds one below, equal to and one above the 3000 that the tests put on the disk, plus a
    // folder without a VERSION file. Must be called before the sandbox body starts.
    void Fixture(Sandbox &sb) {
        sb.MakeDir("/tmp", 01777);
        sb.MakeDir("/var/log");
        sb.WriteFile("/volume1/older/VERSION", PatchVersion(2999, 1, 1, "VX-A1"));
        sb.WriteFile("/volume1/equal/VERSION", PatchVersion(3000, 1, 1, "VX-A1"));
        sb.WriteFile("/volume1/newer/VERSION", PatchVersion(3001, 1, 1, "VX-A1"));
        sb.MakeDir("/volume1/none");
    }
    int RunCheck(Sandbox &sb, const std::string &dir) {
        vexotest::RunResult r = sb.Run({kBin, "-d", dir});
        EXPECT_FALSE(r.timed_out);
        // 127 is the usual status for a program that could not be started, so a missing binary
        // shows up as such and not as a wrong check result.
        EXPECT_NE(r.exit_code, 127) << r.err;
        return r.exit_code;
    }
};

TEST_F(DiskCheckJob, DiskSystemAgainstThePatch) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    coretest::TempDir disk;
    Sandbox sb;
    Fixture(sb);
    sb.AddBlockDevice("/dev/sda1", vexotest::BootFs::kExt2, 8, DiskSystem(disk, 3000));
    VEXO_SANDBOX_BODY(sb);  // the mounts are seen from inside
    struct Case {
        const char *dir;
        int exit;
        const char *logged;
    };
    // The refusals return the same numbers as AnalyzePatch: 10 for an older build and 7 for a
    // missing VERSION.
    const Case cases[] = {
        {"/volume1/newer", 0, "orgBuildNumber = 3000, newBuildNumber=3001"},
        {"/volume1/equal", 0, "orgBuildNumber = 3000, newBuildNumber=3000"},
        {"/volume1/older", 10, "orgBuildNumber = 3000, newBuildNumber=2999"},
        {"/volume1/none", 7, "the file [/volume1/none/VERSION]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(RunCheck(sb, c.dir), c.exit);
        EXPECT_TRUE(sb.SyslogHas(c.logged));
        EXPECT_EQ(MountCount("/tmpRoot"), 0);
    }
    EXPECT_EQ(Read(UPDT_PROGRESS_FILE), "A:0:      ");  // no closing text of its own
}

TEST_F(DiskCheckJob, DiskWithoutReadableSystemPasses) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Fixture(sb);
    sb.AddBlockDevice("/dev/sda1", vexotest::BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);
    // The partition is empty, so there is no build to compare with and even the patch of build
    // 2999 passes.
    EXPECT_EQ(RunCheck(sb, "/volume1/older"), 0);
    // Reading the patch would have given 7 for this folder, so 0 shows that the run ended before
    // that step.
    EXPECT_EQ(RunCheck(sb, "/volume1/none"), 0);  // the patch is not read
    EXPECT_TRUE(sb.SyslogHas("fail to read company in /tmpRoot//etc.defaults/vexoinfo.conf"));
    EXPECT_FALSE(sb.SyslogHas("the file [/volume1/none/VERSION]"));
    EXPECT_EQ(MountCount("/tmpRoot"), 0);
}

TEST_F(DiskCheckJob, OutsideTheInstallerNothingIsMounted) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    coretest::TempDir disk;
    Sandbox sb;
    Fixture(sb);
    // This folder is what sets the test apart from DiskSystemAgainstThePatch: with it the command
    // logs network install as 0 and exits with 255 before creating /tmpRoot.
    sb.MakeDir("/initrd");
    sb.AddBlockDevice("/dev/sda1", vexotest::BootFs::kExt2, 8, DiskSystem(disk, 3000));
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(RunCheck(sb, "/volume1/older"), 255);
    EXPECT_TRUE(sb.SyslogHas("Bad parameters: is network install: 0"));
    EXPECT_FALSE(Exists("/tmpRoot"));
    EXPECT_EQ(MountCount("/tmpRoot"), 0);
}

TEST_F(DiskCheckJob, NoSystemPartitionGives5) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // No /dev/sda1 was added, so the mount fails. Both the mount helper and its caller log it, and
    // the command ends with 5 instead of passing on the status of mount.
    EXPECT_EQ(RunCheck(sb, "/volume1/newer"), 5);
    EXPECT_TRUE(sb.SyslogHas("mount root partition failed. devPath=/dev/sda1, path=/tmpRoot"));
    EXPECT_TRUE(sb.SyslogHas("fail to mount root partition at /tmpRoot"));
}

}  // namespace
