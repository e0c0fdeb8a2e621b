// Black-box runs of the updater against hostile files, as an ordinary user or
// a crafted patch can make them: entries planted at every fixed name the run
// writes as root, checksum lists that name files outside the directory they
// verify, images that are links, FIFOs or devices, and a version file of 16 GiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/appliance.h"
#include "tools/cksum_list.h"
#include "vexo/updater.h"

namespace {

using vexotest::ApplianceOptions;
using vexotest::PatchOptions;
using vexotest::RunResult;
using vexotest::Sandbox;

constexpr uid_t kUser = 65534;
constexpr char kOutside[] = "/etc/outside";  // a file of root's that a link points at
constexpr char kOutsideText[] = "root's own file, not to be written\n";
constexpr char kOutsideDir[] = "/outside";   // a directory a link points at
constexpr char kSuccess[] = "Congratulation!! The update has been completed!!";

// Reads of a planted path must not wait on a FIFO left there.
bool IsPlainFile(const Sandbox &sb, const char *path) {
    struct stat st;
    return lstat(sb.HostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Progress(const Sandbox &sb) {
    return IsPlainFile(sb, UPDT_PROGRESS_FILE) ? vexotest::ProgressText(sb) : "(not a plain file)";
}

std::string Dump(const Sandbox &sb, const RunResult &r) {
    std::string s = "exit " + std::to_string(r.exit_code) + (r.timed_out ? " (timed out)" : "") + "\n" + r.out +
                    r.err + "syslog:\n";
    for (const std::string &t : sb.SyslogTexts()) {
        s += "  " + t + "\n";
    }
    return s + "progress: " + Progress(sb) + "\n";
}

// ---------------------------------------------------------------------------
// Entries planted at the fixed names.

enum class Kind {
    kLink,
    kFifo,
    kDirectory,
    kOtherOwner,
    kFullDirectory,   // holding a file, a folder, a FIFO and links to the folder and the file outside
    kStuckDirectory,  // holding a folder of root's with a file: more than its owner could remove
    kLockFolder,      // the user's lock folder: a dangling link to /etc/nologin and a FIFO at lock files
};

enum class Unit {
    kPlain,      // the plain appliance and patch
    kFactory,    // a build whose factory partition gets the startup script
    kOldSystem,  // a system too old for the patch: the message file is written
};

struct Planted {
    const char *name;
    const char *path;
    Kind kind;
    Unit unit;
    int exit;             // how the run ends
    const char *message;  // a text the run logs
};

// Whatever the user plants at a file's name is replaced by root's own file: a
// folder goes with what it holds, as far as its owner could remove it, and
// what it cannot remove is moved out of the way.  The user's entry at the
// mount point and the user's lock folder are replaced by root's folders.
const char kReplacedProgress[] = "/tmp/update.progress was not a plain file of root's own: removed and made anew";
const char kReplacedMessage[] = "/tmp/update.message was not a plain file of root's own: removed and made anew";
const char kReplacedLocks[] = "/tmp/lock was not a directory of root's own: removed and made anew";
const Planted kPlanted[] = {
    {"ProgressLink", "/tmp/update.progress", Kind::kLink, Unit::kPlain, 0, kReplacedProgress},
    {"ProgressFifo", "/tmp/update.progress", Kind::kFifo, Unit::kPlain, 0, kReplacedProgress},
    {"ProgressDirectory", "/tmp/update.progress", Kind::kDirectory, Unit::kPlain, 0, kReplacedProgress},
    {"ProgressFullDirectory", "/tmp/update.progress", Kind::kFullDirectory, Unit::kPlain, 0, kReplacedProgress},
    {"ProgressStuckDirectory", "/tmp/update.progress", Kind::kStuckDirectory, Unit::kPlain, 0, kReplacedProgress},
    {"ProgressOtherOwner", "/tmp/update.progress", Kind::kOtherOwner, Unit::kPlain, 0, kReplacedProgress},
    {"MessageLink", "/tmp/update.message", Kind::kLink, Unit::kOldSystem, 20, kReplacedMessage},
    {"MessageFifo", "/tmp/update.message", Kind::kFifo, Unit::kOldSystem, 20, kReplacedMessage},
    {"MessageDirectory", "/tmp/update.message", Kind::kDirectory, Unit::kOldSystem, 20, kReplacedMessage},
    {"MessageOtherOwner", "/tmp/update.message", Kind::kOtherOwner, Unit::kOldSystem, 20, kReplacedMessage},
    {"CksumOutputLink", "/tmp/cksum.tmp", Kind::kLink, Unit::kPlain, 0, kSuccess},
    {"CksumOutputFifo", "/tmp/cksum.tmp", Kind::kFifo, Unit::kPlain, 0, kSuccess},
    {"CksumOutputDirectory", "/tmp/cksum.tmp", Kind::kDirectory, Unit::kPlain, 0, kSuccess},
    {"CksumOutputOtherOwner", "/tmp/cksum.tmp", Kind::kOtherOwner, Unit::kPlain, 0, kSuccess},
    {"BootListLink", "/tmp/checksum.vexo.tmp", Kind::kLink, Unit::kPlain, 0, kSuccess},
    {"BootListFifo", "/tmp/checksum.vexo.tmp", Kind::kFifo, Unit::kPlain, 0, kSuccess},
    {"BootListDirectory", "/tmp/checksum.vexo.tmp", Kind::kDirectory, Unit::kPlain, 0, kSuccess},
    {"BootListOtherOwner", "/tmp/checksum.vexo.tmp", Kind::kOtherOwner, Unit::kPlain, 0, kSuccess},
    {"FactoryListLink", "/tmp/checksum.vexo.boot1", Kind::kLink, Unit::kFactory, 0, kSuccess},
    {"FactoryListFifo", "/tmp/checksum.vexo.boot1", Kind::kFifo, Unit::kFactory, 0, kSuccess},
    {"FactoryListDirectory", "/tmp/checksum.vexo.boot1", Kind::kDirectory, Unit::kFactory, 0, kSuccess},
    {"FactoryListOtherOwner", "/tmp/checksum.vexo.boot1", Kind::kOtherOwner, Unit::kFactory, 0, kSuccess},
    {"MountPointLink", "/tmp/bootmnt", Kind::kLink, Unit::kPlain, 0, kSuccess},
    {"MountPointFifo", "/tmp/bootmnt", Kind::kFifo, Unit::kPlain, 0, kSuccess},
    {"MountPointDirectory", "/tmp/bootmnt", Kind::kDirectory, Unit::kPlain, 0, kSuccess},
    {"MountPointOtherOwner", "/tmp/bootmnt", Kind::kOtherOwner, Unit::kPlain, 0, kSuccess},
    {"LockFolderLink", "/tmp/lock", Kind::kLink, Unit::kPlain, 0, kReplacedLocks},
    {"LockFolderOfTheUser", "/tmp/lock", Kind::kLockFolder, Unit::kPlain, 0, kReplacedLocks},
};

void PrintTo(const Planted &p, std::ostream *os) { *os << p.name; }

bool IsMountPoint(const Planted &p) { return std::string(p.path) == "/tmp/bootmnt"; }
bool IsLockFolder(const Planted &p) { return std::string(p.path) == "/tmp/lock"; }

void BuildUnit(Sandbox &sb, Unit unit) {
    ApplianceOptions a;
    PatchOptions p;
    if (unit == Unit::kFactory) {
        a.build = 2200;
        p.extra["startup.nsh"] = "fs0:\\EFI\\boot\\loader.efi\n";
    }
    vexotest::BuildAppliance(sb, a);
    vexotest::BuildPatch(sb, p);
    if (unit == Unit::kOldSystem) {
        sb.WriteFile("/etc.defaults/VERSION",
                     "majorversion=\"3\"\nminorversion=\"9\"\nbuildphase=\"0\"\nbuildnumber=\"4000\"\n");
    }
}

// Plants, as the user 65534 would, a link to root's file (to a directory
// outside for the mount point and the lock folder), a FIFO, a directory or a
// file of the user's.
void Plant(Sandbox &sb, const Planted &p) {
    const std::string host = sb.HostPath(p.path);
    const std::string in = std::string(p.path) + "/";
    auto own = [&sb](const std::string &path) { ASSERT_EQ(lchown(sb.HostPath(path).c_str(), kUser, kUser), 0); };
    switch (p.kind) {
    case Kind::kLink:
        sb.Symlink(IsMountPoint(p) || IsLockFolder(p) ? kOutsideDir : kOutside, p.path);
        own(p.path);
        break;
    case Kind::kFullDirectory:
    case Kind::kStuckDirectory:
    case Kind::kLockFolder:
        for (const std::string &dir : {std::string(p.path), in + "sub"}) {
            sb.MakeDir(dir, 0777);
            own(dir);
        }
        sb.WriteFile(in + "sub/file", "the user's own\n");
        own(in + "sub/file");
        sb.Symlink(kOutsideDir, in + "sub/outside");
        sb.Symlink(kOutside, in + "outside-file");
        ASSERT_EQ(mkfifo(sb.HostPath(in + "fifo").c_str(), 0666), 0);
        if (p.kind == Kind::kStuckDirectory) {
            sb.MakeDir(in + "roots");
            sb.WriteFile(in + "roots/file", "root's own\n");
        }
        if (p.kind == Kind::kLockFolder) {
            sb.Symlink("/etc/nologin", in + "lock_vexoinfo");
            ASSERT_EQ(mkfifo(sb.HostPath(in + "lock_pw").c_str(), 0666), 0);
            own(in + "lock_vexoinfo");
            own(in + "lock_pw");
        }
        for (const char *name : {"sub/outside", "outside-file", "fifo"}) {
            own(in + name);
        }
        break;
    case Kind::kFifo:
        ASSERT_EQ(mkfifo(host.c_str(), 0666), 0);
        ASSERT_EQ(chown(host.c_str(), kUser, kUser), 0);
        break;
    case Kind::kDirectory:
        sb.MakeDir(p.path, 0777);
        ASSERT_EQ(chown(host.c_str(), kUser, kUser), 0);
        break;
    case Kind::kOtherOwner:
        sb.WriteFile(p.path, "the user's own\n", 0666);
        ASSERT_EQ(chown(host.c_str(), kUser, kUser), 0);
        break;
    }
}

class FixedNamePlanted : public testing::TestWithParam<Planted> {};

TEST_P(FixedNamePlanted, NeverFollowedNorWaitedOn) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const Planted &p = GetParam();
    Sandbox sb;
    BuildUnit(sb, p.unit);
    sb.WriteFile(kOutside, kOutsideText);
    sb.MakeDir(kOutsideDir);
    const bool keptOutside = p.kind == Kind::kFullDirectory || p.kind == Kind::kLockFolder;
    if (keptOutside) {
        sb.WriteFile(std::string(kOutsideDir) + "/kept", kOutsideText);
    }
    Plant(sb, p);
    vexotest::UpdaterOptions o;
    o.limit = std::chrono::seconds(60);  // a run takes a few seconds; one that waits on a FIFO never ends
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {}, o);
    std::string dump = Dump(sb, r);

    EXPECT_FALSE(r.timed_out) << dump;
    EXPECT_EQ(r.exit_code, p.exit) << dump;
    EXPECT_TRUE(sb.SyslogStarts(p.message)) << p.message << "\n" << dump;
    EXPECT_EQ(sb.ReadFile(kOutside), kOutsideText);
    if (keptOutside) {
        EXPECT_EQ(sb.ReadFile(std::string(kOutsideDir) + "/kept"), kOutsideText);
    }
    struct stat st;
    ASSERT_EQ(lstat(sb.HostPath(p.path).c_str(), &st), 0) << dump;
    if (IsMountPoint(p)) {
        // Replaced by root's own directory: nothing was mounted through the
        // user's entry, so no image was written where it led.
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dump;
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_TRUE(sb.Exists(std::string(kOutsideDir))) << dump;
        EXPECT_FALSE(sb.Exists(std::string(kOutsideDir) + "/zImage")) << dump;
    } else if (IsLockFolder(p)) {
        // root's own folder with its files, none of them made through the link
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dump;
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_FALSE(sb.Exists(std::string(kOutsideDir) + "/lock_vexoinfo")) << dump;
        EXPECT_FALSE(sb.Exists("/etc/nologin")) << dump;
        EXPECT_TRUE(IsPlainFile(sb, "/tmp/lock/lock_vexoinfo")) << dump;
        // A lock file is made when a lock of its own is asked for: each one there is root's plain file.
        for (const auto &e : std::filesystem::directory_iterator(sb.HostPath("/tmp/lock"))) {
            struct stat lock;
            EXPECT_TRUE(lstat(e.path().c_str(), &lock) == 0 && S_ISREG(lock.st_mode) && lock.st_uid == 0)
                << e.path() << "\n" << dump;
        }
    } else if (p.kind == Kind::kStuckDirectory) {
        // what its owner could not remove stays, moved out of the way
        EXPECT_TRUE(S_ISREG(st.st_mode)) << dump;
        EXPECT_EQ(st.st_uid, 0u);
        int aside = 0;
        for (const auto &e : std::filesystem::directory_iterator(sb.HostPath("/tmp"))) {
            if (e.path().filename().string().rfind("update.progress.removed-", 0) == 0) {
                ++aside;
                EXPECT_EQ(coretest::ReadText(e.path().string() + "/roots/file"), "root's own\n");
            }
        }
        EXPECT_EQ(aside, 1) << dump;
        EXPECT_TRUE(sb.SyslogHas(kSuccess)) << dump;
        EXPECT_EQ(vexotest::UpdateLogTexts(sb).back(), kSuccess) << dump;
    } else {
        EXPECT_TRUE(S_ISREG(st.st_mode)) << dump;
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
    }
    if (std::string(p.path) == UPDT_MESSAGE_FILE && IsPlainFile(sb, UPDT_MESSAGE_FILE)) {
        EXPECT_EQ(sb.ReadFile(UPDT_MESSAGE_FILE), "extramsg=\"Please upgrade to KXM 4.0 first.\"\n");
    }
    if (std::string(p.path) == UPDT_PROGRESS_FILE) {
        EXPECT_EQ(Progress(sb), "R:0:") << dump;
        std::vector<std::string> record = vexotest::ProgressRecord(sb);
        EXPECT_GT(record.size(), 10u) << dump;
        EXPECT_EQ(record.empty() ? "" : record.front(), "A:0:") << dump;
    }
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, FixedNamePlanted, testing::ValuesIn(kPlanted),
                         [](const testing::TestParamInfo<Planted> &i) { return std::string(i.param.name); });

// The report files the run makes are root's alone whatever the umask: a flock needs no more
// than a descriptor for reading, so nobody else may open them.
TEST(HostileFiles, ReportFilesAreRootsAloneWhateverTheUmask) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    BuildUnit(sb, Unit::kOldSystem);
    vexotest::UseUpdaterEnv(sb);
    RunResult r = sb.Run({"/bin/bash", "-c", "umask 002 && " + vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {})});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 20) << dump;
    for (const char *path : {UPDT_PROGRESS_FILE, UPDT_MESSAGE_FILE}) {
        struct stat st;
        ASSERT_EQ(stat(sb.HostPath(path).c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
}

// ---------------------------------------------------------------------------
// Crafted patches.

// A list line that names the patch's own zImage from the boot partition
// ("../../volume1/upd@te/zImage") verifies that copy, whatever was installed:
// it fails the verification, and the run is rolled back.
TEST(HostileFiles, ListNamingAFileOutsideFailsTheVerification) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    vexotest::BuildAppliance(sb);
    PatchOptions p;
    p.unlisted = {"zImage"};
    vexotest::BuildPatch(sb, p);
    const std::string patchList = sb.HostPath(std::string(vexotest::kPatchDir) + "/checksum.vexo");
    std::string list = coretest::ReadText(patchList);
    std::string line = vexotest::ChecksumLine(sb.HostPath(vexotest::kPatchDir), "zImage");
    line.replace(line.find(" zImage "), 8, " ../../volume1/upd@te/zImage ");
    coretest::WriteText(patchList, line + list);
    auto before = vexotest::ImageFiles(sb.BootImage(2));
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 21) << dump;
    EXPECT_TRUE(sb.SyslogHas("failed to verify images, retry 4")) << dump;
    EXPECT_TRUE(sb.SyslogHas("Recover the RCpower setting")) << dump;
    EXPECT_TRUE(vexotest::ImageFiles(sb.BootImage(2)) == before) << "the boot partition differs from before the run";
}

// An image of the patch that is not a plain file would install what a link
// points to, or have the copy or the list's grep wait on a FIFO or read a
// device without end: the analysis refuses it before anything is opened, and
// where there is no analysis (a group update) the image table does.
TEST(HostileFiles, ImageThatIsNoPlainFileIsRefused) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    enum class Node { kLink, kFifo, kDevice };
    struct Case {
        const char *file;
        Node node;
        bool group;
    };
    const Case cases[] = {
        {"rd.gz", Node::kLink, false},          {"rd.gz", Node::kLink, true},
        {"zImage", Node::kFifo, false},         {"hda1.tgz", Node::kFifo, false},
        {"checksum.vexo", Node::kFifo, false},  {"hda1.tgz", Node::kFifo, true},
        {"zImage", Node::kDevice, false},       {"hda1.tgz", Node::kDevice, false},
        {"checksum.vexo", Node::kDevice, false},
    };
    for (const Case &c : cases) {
        const char *kind = c.node == Node::kLink ? "link" : c.node == Node::kFifo ? "FIFO" : "device";
        SCOPED_TRACE(std::string(c.file) + " a " + kind + (c.group ? ", group update" : ", full update"));
        Sandbox sb;
        vexotest::BuildAppliance(sb);
        PatchOptions p;
        p.leaveOut = {c.file};
        vexotest::BuildPatch(sb, p);
        const std::string path = std::string(vexotest::kPatchDir) + "/" + c.file;
        const std::string host = sb.HostPath(path);
        switch (c.node) {
        case Node::kLink: sb.Symlink("/etc/vexoinfo.conf", path); break;
        case Node::kFifo: ASSERT_EQ(mkfifo(host.c_str(), 0666), 0); break;
        case Node::kDevice: ASSERT_EQ(mknod(host.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); break;  // zeros
        }
        auto before = vexotest::ImageFiles(sb.BootImage(2));
        vexotest::UpdaterOptions o;
        o.limit = std::chrono::seconds(60);  // a run takes a few seconds; one that waits on a FIFO never ends
        RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN,
                                           c.group ? std::vector<std::string>{"-g"} : std::vector<std::string>{}, o);
        std::string dump = Dump(sb, r);
        EXPECT_FALSE(r.timed_out) << dump;
        EXPECT_EQ(r.exit_code, 19) << dump;
        EXPECT_EQ(Progress(sb), c.group ? "P:-19:" : "A:-19:") << dump;
        EXPECT_TRUE(sb.SyslogHas(std::string("Image ") + c.file + " of the patch is " +
                                 (c.node == Node::kLink ? "a symbolic link" : "not a regular file") + ": refused"))
            << dump;
        EXPECT_TRUE(vexotest::ImageFiles(sb.BootImage(2)) == before) << "the boot partition was written";
    }
}

// A sparse version file of 16 GiB, under a limit on the address space: it is
// refused as no version file, never read, and the run ends with its code.
TEST(HostileFiles, HugeVersionFileIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for a limit on the address space";
#endif
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    vexotest::BuildAppliance(sb);
    vexotest::BuildPatch(sb);
    const std::string version = std::string(vexotest::kPatchDir) + "/VERSION";
    ASSERT_TRUE(coretest::MakeSparse(sb.HostPath(version), off_t(16) << 30));
    vexotest::UseUpdaterEnv(sb);
    RunResult r = sb.Run(
        {"/bin/bash", "-c", "ulimit -v 1048576 && " + vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {})}, std::nullopt,
        std::chrono::seconds(60));
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 7) << dump;
    EXPECT_EQ(Progress(sb), "A:-7:") << dump;
    EXPECT_TRUE(sb.SyslogHas("the file [" + version + "]")) << dump;
}

}  // namespace
