// File-system utilities: progress tags and progress files, super-block probes on
// loop-backed images, the device of a volume path, folder sizes, unmounting
// through the vexomount stand-in, and making directories with modes and owners.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "disk_test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/fs.h"
#include "vlibc/err.h"
#include "vlibc/proc.h"

namespace {

using disktest::InChild;
using disktest::SeverityOf;
using vexotest::BootFs;
using vexotest::Sandbox;

void MkdirP(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), 0755);
        }
    }
}

// The severity of the first log line whose text (after "unit:line ") matches the pattern; -1.
int SeverityMatching(const Sandbox &sb, const std::string &pattern) {
    std::regex re(pattern);
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        if (std::regex_match(std::string(vexotest::StripUnitPrefix(l.text)), re)) {
            return l.severity();
        }
    }
    return -1;
}

// --- progress tags and progress files

TEST(FSProgress, DeviceTags) {
    struct Case {
        const char *dev;
        int size;
        const char *tag;
    } cases[] = {
        {"/dev/md2", 64, "md2"},
        {"/dev/vg1/volume_1", 64, "vg1.volume_1"},
        {"/dev/vg1/volume_1", 4, "vg1"},  // cut to the buffer
        {"/dev/", 64, ""},
        {"md2", 64, "md2"},  // a name under /dev
        {"vg1/volume_1", 64, "vg1.volume_1"},
        {"/tmp/../etc/x", 64, ".tmp....etc.x"},  // never a '/': the file stays in /tmp
    };
    for (const Case &c : cases) {
        char buf[64];
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(0, FSProgressDevNameGet(c.dev, buf, c.size)) << c.dev;
        EXPECT_STREQ(c.tag, buf) << c.dev;
    }
    char buf[8];
    EXPECT_EQ(-1, FSProgressDevNameGet(nullptr, buf, 8));
    EXPECT_EQ(-1, FSProgressDevNameGet("/dev/md2", nullptr, 8));
    EXPECT_EQ(-1, FSProgressDevNameGet("/dev/md2", buf, 0));
}

// The sleep shim makes each second of the call's waits 50 ms.
void SleepShim(Sandbox &sb) {
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "50");
    const char *asan = getenv("ASAN_OPTIONS");
    sb.SetEnv("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + ":verify_asan_link_order=0");
}

// A process whose command line names the resize tool: sleep started under that name.
pid_t StartResizeTool() {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execl("/usr/bin/sleep", "resize2fs", "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Until the tool shows in the process listing (at most about 2 s; nanosleep is not shimmed).
bool ToolListed() {
    for (int i = 0; i < 2000; ++i) {
        if (VLIBCProcPsMatch("resize2fs")) {
            return true;
        }
        struct timespec ts = {0, 1000000};
        nanosleep(&ts, nullptr);
    }
    return false;
}

void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

constexpr char kResizeFile[] = "/tmp/resize2fs.progress.vg1.volume_1";
constexpr char kVolumeDev[] = "/dev/vg1/volume_1";

TEST(FSExpandProgress, WaitsFourPassesWithoutTheTool) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    SleepShim(sb);
    sb.WriteFile(kResizeFile, "42.5\n");  // not read while no resize runs
    VEXO_SANDBOX_BODY(sb);

    float percent = 7;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, VEXOFSExpandProgressGet(kVolumeDev, &percent));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(0.0f, percent);
    EXPECT_GE(ms.count(), 4 * 50);  // four seconds of the appliance
    EXPECT_LT(ms.count(), 5 * 50 + 2000);

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSExpandProgressGet(nullptr, &percent));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFSExpandProgressGet(kVolumeDev, nullptr));
}

TEST(FSExpandProgress, ReadsThePercentWhileTheToolRuns) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    SleepShim(sb);
    sb.WriteFile("/tmp/real.progress", "42.5\n");
    VEXO_SANDBOX_BODY(sb);

    // A link in /tmp is not followed: the call polls until the tool ends (at the first wait).
    ASSERT_EQ(0, symlink("/tmp/real.progress", kResizeFile));
    EXPECT_EQ(0, InChild([&] {
        const pid_t other = StartResizeTool();
        if (!ToolListed()) {
            return 2;
        }
        setenv("VEXO_SLEEPSHIM_HOOK", ("kill " + std::to_string(other)).c_str(), 1);
        float p = 5;
        const int rc = VEXOFSExpandProgressGet(kVolumeDev, &p);
        Stop(other);
        return rc == -1 && p == 0.0f ? 0 : 1;
    }));

    ASSERT_EQ(0, unlink(kResizeFile));
    sb.WriteFile(kResizeFile, "42.5\n");

    const pid_t tool = StartResizeTool();
    ASSERT_GT(tool, 0);
    float percent = 0;
    EXPECT_EQ(0, VEXOFSExpandProgressGet(kVolumeDev, &percent));
    EXPECT_FLOAT_EQ(42.5f, percent);
    // Only the first 7 characters count.
    sb.WriteFile(kResizeFile, "12.3456789");
    EXPECT_EQ(0, VEXOFSExpandProgressGet(kVolumeDev, &percent));
    EXPECT_FLOAT_EQ(12.3456f, percent);

    // No progress file yet: the call polls until one appears (written at the first wait).
    ASSERT_EQ(0, unlink(kResizeFile));
    EXPECT_EQ(0, InChild([&] {
        setenv("VEXO_SLEEPSHIM_HOOK", "echo 17 > /tmp/resize2fs.progress.vg1.volume_1", 1);
        float p = 0;
        return VEXOFSExpandProgressGet(kVolumeDev, &p) == 0 && p == 17.0f ? 0 : 1;
    }));

    // A negative percent is a failed read; when the tool ends the call gives up.
    sb.WriteFile(kResizeFile, "-3\n");
    EXPECT_EQ(0, InChild([&] {
        setenv("VEXO_SLEEPSHIM_HOOK", ("kill " + std::to_string(tool)).c_str(), 1);
        float p = 5;
        return VEXOFSExpandProgressGet(kVolumeDev, &p) == -1 && p == 0.0f ? 0 : 1;
    }));
    Stop(tool);
    EXPECT_EQ(3, SeverityMatching(sb, "percent is illegal after fget and atof, progress file "
                                      "/tmp/resize2fs\\.progress\\.vg1\\.volume_1, percent=-3\\.000000, errno=.*"));
}

TEST(FSMkfsStatus, ProgressFile) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/tmp/mkfs.progress.md2", "10/400\nlater lines\n");
    sb.WriteFile("/tmp/mkfs.progress.vg1.volume_2", "5000000000/6000000000\n");
    sb.WriteFile("/tmp/mkfs.progress.md3", "half done\n");
    VEXO_SANDBOX_BODY(sb);

    uint64_t done = 1, total = 1;
    ASSERT_EQ(0, VEXOFSMkfsStatusGet("/dev/md2", &done, &total));
    EXPECT_EQ(10u, done);
    EXPECT_EQ(400u, total);
    ASSERT_EQ(0, VEXOFSMkfsStatusGet("/dev/vg1/volume_2", &done, &total));
    EXPECT_EQ(5000000000u, done);
    EXPECT_EQ(6000000000u, total);

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkfsStatusGet("/dev/md4", &done, &total));
    EXPECT_EQ(VLIBC_E_MISSING, VLIBCErrGet());
    EXPECT_EQ(7, SeverityOf(sb, "Failed to open file: /tmp/mkfs.progress.md4 , errno : No such file or directory"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkfsStatusGet("/dev/md3", &done, &total));
    EXPECT_EQ(VLIBC_E_SYSTEM2, VLIBCErrGet());
    EXPECT_EQ(3, SeverityMatching(sb, "Failed to sscanf 'half done' from file: /tmp/mkfs\\.progress\\.md3 , errno : .*"));
    EXPECT_EQ(5000000000u, done);  // untouched by failures

    // /tmp is everyone's: a link, or a file of another user, is not read; the user's file is
    // removed, so it reads as none.
    sb.WriteFile("/etc/secret", "12/34 secret\n");
    ASSERT_EQ(0, symlink("/etc/secret", "/tmp/mkfs.progress.md5"));
    sb.WriteFile("/tmp/mkfs.progress.md6", "12/34\n");
    ASSERT_EQ(0, chown("/tmp/mkfs.progress.md6", 65534, 65534));
    for (const auto &[dev, code] : {std::pair{"/dev/md5", VLIBC_E_OPEN}, std::pair{"/dev/md6", VLIBC_E_MISSING}}) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOFSMkfsStatusGet(dev, &done, &total)) << dev;
        EXPECT_EQ(code, VLIBCErrGet()) << dev;
    }
    EXPECT_FALSE(sb.Exists("/tmp/mkfs.progress.md6"));
    EXPECT_EQ(5000000000u, done);

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkfsStatusGet(nullptr, &done, &total));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFSMkfsStatusGet("/dev/md2", &done, nullptr));
    // A tag that would be cut names another device's file: refused.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkfsStatusGet(("/dev/" + std::string(128, 'm')).c_str(), &done, &total));
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
}

// --- super-block probes

// Writes bytes at an offset of a device (through the sandbox's loop device).
void Poke(const char *dev, off_t at, const std::string &bytes) {
    int fd = open(dev, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << dev << ": " << strerror(errno);
    ASSERT_EQ(ssize_t(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), at));
    ASSERT_EQ(0, fsync(fd));
    close(fd);
}

TEST(FSSuperBlock, ProbesOfRealImages) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.AddBlockDevice("/dev/sdq", BootFs::kExt3, 8);
    sb.AddBlockDevice("/dev/sdr", BootFs::kExt4, 8);
    sb.AddBlockDevice("/dev/sds", BootFs::kNone, 1);
    sb.AddBlockDevice("/dev/sdt", BootFs::kNone, 1);
    sb.AddBlockDevice("/dev/sdu", BootFs::kExt2, 8);
    VEXO_SANDBOX_BODY(sb);

    Poke("/dev/sds", 1024, "H+");
    Poke("/dev/sds", 128 * 512 + 52, "VeXoRs2Fs");
    sb.WriteFile("/tmp/short", std::string(1100, 'x'));  // ends inside the super block
    sb.WriteFile("/tmp/hfsx", std::string(1024, '\0') + "HX" + std::string(300, '\0'));

    struct Case {
        const char *dev;
        int probe;
        int code;  // of a failed probe
        int ext;
    } cases[] = {
        {"/dev/sdq", FS_TYPE_EXT3, 0, FS_TYPE_EXT3},
        {"/dev/sdr", FS_TYPE_EXT4, 0, FS_TYPE_EXT4},
        {"/dev/sdu", FS_TYPE_EXT3, 0, FS_TYPE_EXT3},  // ext2: no extents
        {"/dev/sds", FS_TYPE_HFSPLUS, 0, -1},
        {"/tmp/hfsx", FS_TYPE_HFSPLUS, 0, -1},
        {"/dev/sdt", -1, VLIBC_E_NOTSUPPORTED, -1},  // zeros
        {"/tmp/short", -1, VLIBC_E_READ, -1},
        {"/dev/sdk", -1, VLIBC_E_OPEN, -1},
    };
    for (const Case &c : cases) {
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.probe, FSSuperBlockKindGet(c.dev)) << c.dev;
        EXPECT_EQ(c.code, VLIBCErrGet()) << c.dev;
        EXPECT_EQ(c.ext, VEXOFSGetExtTypeByDev(c.dev)) << c.dev;
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, FSSuperBlockKindGet(nullptr));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szDevPath)=[0]"));

    EXPECT_EQ(1, VEXOFSHasRs2Magic("/dev/sds"));
    EXPECT_EQ(1, VEXOFSHasRs2Magic("sds"));
    EXPECT_EQ(0, VEXOFSHasRs2Magic("/dev/sdt"));
    Poke("/dev/sdt", 128 * 512 + 52, "VeXoRs2F");  // eight of the nine characters
    EXPECT_EQ(0, VEXOFSHasRs2Magic("/dev/sdt"));
    Poke("/dev/sdt", 128 * 512 + 51, "VeXoRs2Fs");  // one byte early
    EXPECT_EQ(0, VEXOFSHasRs2Magic("/dev/sdt"));
    EXPECT_EQ(0, VEXOFSHasRs2Magic("/dev/sdk"));
    EXPECT_EQ(0, VEXOFSHasRs2Magic(nullptr));
}

// --- the device of a volume path

TEST(FSVolPath, DevicesOfMountedVolumes) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.AddBlockDevice("/dev/sdr", BootFs::kExt4, 8);
    VEXO_SANDBOX_BODY(sb);

    MkdirP("/volume1");
    ASSERT_EQ(0, mount("vol1src", "/volume1", "tmpfs", 0, "size=1m")) << strerror(errno);
    MkdirP("/volume10");
    ASSERT_EQ(0, mount("/dev/sdr", "/volume10", "ext4", 0, nullptr)) << strerror(errno);
    MkdirP("/volume10/share/dir");
    MkdirP("/volume1/x");
    ASSERT_EQ(0, symlink("/volume10/share", "/tmp/link"));

    struct Case {
        const char *path;
        const char *dev;  // nullptr: -1
        int code;
    } cases[] = {
        {"/volume10/share/dir", "/dev/sdr", 0},  // /volume1 comes first, but 10 is not under 1
        {"/volume10", "/dev/sdr", 0},
        {"/tmp/link/dir/../dir", "/dev/sdr", 0},  // resolved first
        {"/volume1/x", "vol1src", 0},
        {"/volume1/", "vol1src", 0},
        {"/dev/sdk9", "/dev/sdk9", 0},  // a device path as it is
        {"/tmp", nullptr, 0},            // on no volume: no code
        {"/volume2/x", nullptr, VLIBC_E_CHILD},
    };
    for (const Case &c : cases) {
        char dev[64];
        strcpy(dev, "untouched");
        VLIBCErrCodeSet(0);
        EXPECT_EQ(c.dev ? 0 : -1, VEXOFSVolPathToDevPath(c.path, dev, sizeof dev)) << c.path;
        EXPECT_STREQ(c.dev ? c.dev : "untouched", dev) << c.path;
        EXPECT_EQ(c.code, VLIBCErrGet()) << c.path;
    }
    char dev[8];
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSVolPathToDevPath("/volume10/share", dev, 8));  // "/dev/sdr" needs 9
    EXPECT_EQ(VLIBC_E_BUFFER, VLIBCErrGet());
    char dev9[9];
    EXPECT_EQ(0, VEXOFSVolPathToDevPath("/volume10/share", dev9, sizeof dev9));
    EXPECT_STREQ("/dev/sdr", dev9);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSVolPathToDevPath("/volume1", dev, 0));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFSVolPathToDevPath(nullptr, dev, 8));

    EXPECT_EQ(FS_TYPE_EXT4, VEXOFSGetExtType("/volume10/share"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSGetExtType("/volume1/x"));  // the tmpfs source is no device
    EXPECT_EQ(VLIBC_E_OPEN, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFSGetExtType("/tmp"));
    EXPECT_EQ(-1, VEXOFSGetExtType(nullptr));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szFSPath)=[0]"));
    EXPECT_EQ(0, umount("/volume10"));
}

// --- unmounting through vexomount, over a fixture mount table

constexpr char kVexomount[] = "/usr/vexo/bin/vexomount";
constexpr char kCalls[] = "/tmp/vexomount.calls";

// Kinds this kernel cannot mount, and the system's own union mount.
constexpr char kFixtureMounts[] =
    "/dev/root / ext4 rw 0 0\n"
    "none /volume1 aufs rw 0 0\n"
    "/dev/sdx5 /volume1 ext4 rw,noatime 0 0\n"
    "/dev/sr0 /volumeUSB1/usbshare/cd iso9660 ro 0 0\n"
    "/dev/sr1 /volumeUSB1/usbshare/dvd udf ro 0 0\n"
    "//nas/music /volumeUSB1/usbshare/remote cifs rw 0 0\n"
    "/dev/loop0 /volumeUSB10/usbshare/iso iso9660 ro 0 0\n"
    "/dev/loop1 /volume1/iso\\040image iso9660 ro 0 0\n"
    "/dev/loop2 /volume1/x/deep udf ro 0 0\n";

using disktest::UseFixtureMounts;

TEST(FSIsoRemoteUnmount, UnmountsTheKindsAskedFor) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    // Records each argument vector (argc, then the arguments); fails while /tmp/vexomount.fail exists.
    sb.PlaceProgram(kVexomount,
                    "#!/bin/sh\n"
                    "{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> /tmp/vexomount.calls\n"
                    "[ ! -e /tmp/vexomount.fail ]\n");
    VEXO_SANDBOX_BODY(sb);
    UseFixtureMounts(kFixtureMounts);

    struct Case {
        const char *path;
        int mask;
        int mode;
        const char *calls;
    } cases[] = {
        {"/volumeUSB1", 0x1, 1, ""},  // reiserfs: nothing to do
        {"/volumeUSB1", 0x80, 1, "2 [--remove] [/volumeUSB1/usbshare/cd]\n"},
        {"/volumeUSB1/", 0x1A0, 1,
         "2 [--remove] [/volumeUSB1/usbshare/cd]\n2 [--remove] [/volumeUSB1/usbshare/dvd]\n"
         "2 [--remove] [/volumeUSB1/usbshare/remote]\n"},
        {"/volume1", 0x1A8, 1,  // ext4 is not one of the kinds handled
         "2 [--remove] [/volume1/iso image]\n2 [--remove] [/volume1/x/deep]\n"},
        {"/volumeUSB1/usbshare/dvd", 0x100, 0, "2 [--remove] [/volumeUSB1/usbshare/dvd]\n"},
        {"/volumeUSB1/usbshare/dvd/", 0x100, 2, "2 [--remove] [/volumeUSB1/usbshare/dvd]\n"},
        {"/volumeUSB1/usbshare", 0x1A0, 0, ""},  // only a mount at the path itself
        {"/volumeUSB1/usbshare/cd", 0x100, 0, ""},  // the kind must match
        {"/volumeUSB", 0x80, 1, ""},
    };
    for (const Case &c : cases) {
        unlink(kCalls);
        EXPECT_EQ(0, VEXOFSIsoRemoteUnmount(c.path, c.mask, c.mode)) << c.path << " " << c.mask;
        EXPECT_EQ(c.calls, coretest::ReadText(kCalls)) << c.path << " " << c.mask;
    }

    // The first failure ends the call.
    unlink(kCalls);
    coretest::WriteText("/tmp/vexomount.fail", "");
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSIsoRemoteUnmount("/volumeUSB1", 0x1A0, 1));
    EXPECT_EQ("2 [--remove] [/volumeUSB1/usbshare/cd]\n", coretest::ReadText(kCalls));
    EXPECT_EQ(VLIBC_E_CHILD, VLIBCErrGet());
    EXPECT_EQ(3, SeverityMatching(sb, "Fail to umount /volumeUSB1/usbshare/cd\\[0x2A00 fs_iso_remote_unmount:\\d+\\]"));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSIsoRemoteUnmount(nullptr, 0x80, 1));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSIsoRemoteUnmount(("/" + std::string(4094, 'v')).c_str(), 0x80, 1));
    EXPECT_EQ(VLIBC_E_NOMEM, VLIBCErrGet());
    EXPECT_EQ(0, VEXOFSIsoRemoteUnmount(("/" + std::string(4093, 'v')).c_str(), 0x80, 1));
}

// The mount-table walk of the volume-path lookup over the same fixture: aufs is passed over.
TEST(FSVolPath, UnionMountsArePassedOver) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.MakeDir("/volume1/share");
    sb.MakeDir("/volumeUSB10/usbshare/iso");
    VEXO_SANDBOX_BODY(sb);
    UseFixtureMounts(kFixtureMounts);

    char dev[64];
    ASSERT_EQ(0, VEXOFSVolPathToDevPath("/volume1/share", dev, sizeof dev));
    EXPECT_STREQ("/dev/sdx5", dev);
    ASSERT_EQ(0, VEXOFSVolPathToDevPath("/volumeUSB10/usbshare/iso", dev, sizeof dev));
    EXPECT_STREQ("/dev/loop0", dev);  // the first /volume mount at or above it
}

// --- folder sizes

// A tree with dot-files, nested folders, links to a file, to a sibling folder and back up.
class DirSizeTree {
public:
    DirSizeTree() {
        const std::string &r = dir_.path();
        File("f1", 10);
        File(".hidden", 100);
        File("d1/f2", 20);
        File("d1/d2/f3", 30);
        File("d1/.dot/f4", 1000);  // below a dot-folder
        File("d3/f5", 5);
        // The links count as their own size (their target's length) and are never entered.
        symlink("f1", (r + "/link_to_f1").c_str());
        symlink("../d3", (r + "/d1/alias").c_str());
        symlink(".", (r + "/loop").c_str());
        symlink("..", (r + "/d1/d2/up").c_str());
        symlink("nowhere", (r + "/dangling").c_str());
        mkfifo((r + "/fifo").c_str(), 0644);
    }
    const std::string &path() const { return dir_.path(); }
    static constexpr uint64_t kTotal = 10 + 20 + 30 + 5 + (2 + 5 + 1 + 2 + 7);

private:
    void File(const std::string &rel, size_t size) {
        std::string p = dir_ / rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        coretest::WriteText(p, std::string(size, 'x'));
    }
    coretest::TempDir dir_;
};

std::string Cwd() { return std::filesystem::current_path().string(); }

TEST(FSFullDirSize, CountsTheRegularFilesOfTheTree) {
    DirSizeTree tree;
    const std::string before = Cwd();
    EXPECT_EQ(DirSizeTree::kTotal, VEXOFSFullDirSizeGet(tree.path().c_str()));
    EXPECT_EQ(before, Cwd());
    EXPECT_EQ(30u + 2, VEXOFSFullDirSizeGet((tree.path() + "/d1/d2").c_str()));
    EXPECT_EQ(before, Cwd());

    // A relative folder is taken from the working directory.
    const std::string parent = std::filesystem::path(tree.path()).parent_path().string();
    ASSERT_EQ(0, chdir(parent.c_str()));
    const std::string name = std::filesystem::path(tree.path()).filename().string();
    EXPECT_EQ(DirSizeTree::kTotal, VEXOFSFullDirSizeGet(name.c_str()));
    EXPECT_EQ(parent, Cwd());
    ASSERT_EQ(0, chdir(before.c_str()));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(0u, VEXOFSFullDirSizeGet((tree.path() + "/f1").c_str()));
    EXPECT_EQ(VEXO_FS_E_BADDIR, VLIBCErrGet());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0u, VEXOFSFullDirSizeGet((tree.path() + "/none").c_str()));
    EXPECT_EQ(VEXO_FS_E_BADDIR, VLIBCErrGet());
    EXPECT_EQ(before, Cwd());
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0u, VEXOFSFullDirSizeGet(""));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(0u, VEXOFSFullDirSizeGet(nullptr));
}

// A user's tree of links, ten in each folder to the folder below, the one above and the top:
// followed, they would make the walk and its total grow tenfold a level.  The walk ends at once
// with the size of what is there.
TEST(FSFullDirSize, ATreeOfLinksCountsOnlyItself) {
    coretest::TempDir dir;
    const std::string top = dir / "share";
    constexpr int kLevels = 6;
    uint64_t expected = 0;
    std::string level = top;
    for (int k = 0; k < kLevels; ++k) {
        std::filesystem::create_directories(level + "/next");
        coretest::WriteText(level + "/data", std::string(100, 'x'));
        expected += 100;
        for (int i = 0; i < 10; ++i) {
            const std::string target = i < 6 ? "next" : i < 8 ? ".." : top;
            ASSERT_EQ(0, symlink(target.c_str(), (level + "/l" + std::to_string(i)).c_str()));
            expected += target.size();
        }
        level += "/next";
    }
    const std::string before = Cwd();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(expected, VEXOFSFullDirSizeGet(top.c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(before, Cwd());

    // The top itself named through a link is the caller's own name: it is walked.
    ASSERT_EQ(0, symlink(top.c_str(), (dir / "alias").c_str()));
    EXPECT_EQ(expected, VEXOFSFullDirSizeGet((dir / "alias").c_str()));
}

// Another file system mounted in the tree is not walked, nor is the tree mounted inside itself.
TEST(FSFullDirSize, StaysOnItsFileSystem) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);

    MkdirP("/volume1");
    ASSERT_EQ(0, mount("vol1", "/volume1", "tmpfs", 0, "size=1m")) << strerror(errno);
    MkdirP("/volume1/share/usb");
    MkdirP("/volume1/share/sub/again");
    coretest::WriteText("/volume1/share/sub/f", std::string(10, 'x'));
    ASSERT_EQ(0, mount("usb", "/volume1/share/usb", "tmpfs", 0, "size=1m")) << strerror(errno);
    coretest::WriteText("/volume1/share/usb/big", std::string(1000, 'x'));
    ASSERT_EQ(0, mount("/volume1/share", "/volume1/share/sub/again", nullptr, MS_BIND, nullptr))
        << strerror(errno);
    EXPECT_EQ(10u, VEXOFSFullDirSizeGet("/volume1/share"));
    EXPECT_EQ(1000u, VEXOFSFullDirSizeGet("/volume1/share/usb"));
    EXPECT_EQ(0, umount("/volume1/share/sub/again"));
    EXPECT_EQ(0, umount("/volume1/share/usb"));
    EXPECT_EQ(0, umount("/volume1"));
}

// --- making directories

struct Made {
    mode_t mode;
    uid_t uid;
    gid_t gid;
};
Made StatOf(const std::string &p) {
    struct stat st {};
    EXPECT_EQ(0, lstat(p.c_str(), &st)) << p;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
    return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Sets the process umask for the test and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t m) : old_(umask(m)) {}
    ~Umask() { umask(old_); }
    mode_t now() const {
        mode_t m = umask(0);
        umask(m);
        return m;
    }

private:
    mode_t old_;
};

TEST(FSMkdirP, ExactModesAndTheUmask) {
    coretest::TempDir dir;
    Umask mask(022);
    const std::string base = dir.path();
    const char *end = nullptr;
    const std::string p = base + "/a/b/c";
    ASSERT_EQ(0, VEXOFSMkdirP(p.c_str(), &end, 0, -1, -1, 0750));
    EXPECT_EQ(p.c_str() + p.size(), end);
    for (const char *d : {"/a", "/a/b", "/a/b/c"}) {
        EXPECT_EQ(0750u, StatOf(base + d).mode) << d;  // exactly, whatever the umask
    }
    EXPECT_EQ(022u, mask.now());
    EXPECT_EQ(0700u, StatOf(base).mode);  // existing folders stay as they are (mkdtemp's mode)

    ASSERT_EQ(0, VEXOFSMkdirP((base + "/s/t").c_str(), nullptr, 0, -1, -1, 01777));
    EXPECT_EQ(01777u, StatOf(base + "/s/t").mode);
    {
        Umask inner(027);
        ASSERT_EQ(0, VEXOFSMkdirP((base + "/u/v").c_str(), nullptr, 0, -1, -1, -1));  // 0777 under the umask
        EXPECT_EQ(0750u, StatOf(base + "/u/v").mode);
        EXPECT_EQ(027u, inner.now());
    }
    // A final slash: the end is that slash.
    const std::string q = base + "/w/x/";
    ASSERT_EQ(0, VEXOFSMkdirP(q.c_str(), &end, 0, -1, -1, 0700));
    EXPECT_EQ(q.c_str() + q.size() - 1, end);
    EXPECT_EQ(0700u, StatOf(base + "/w/x").mode);
    ASSERT_EQ(0, VEXOFSMkdirP(q.c_str(), &end, 0, -1, -1, 0700));  // all there: success
    // Relative to the working directory.
    const std::string cwd = Cwd();
    ASSERT_EQ(0, chdir(base.c_str()));
    EXPECT_EQ(0, VEXOFSMkdirP("rel/one", nullptr, 0, -1, -1, 0711));
    ASSERT_EQ(0, chdir(cwd.c_str()));
    EXPECT_EQ(0711u, StatOf(base + "/rel/one").mode);
}

TEST(FSMkdirP, OwnersOfNewDirectories) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing owners needs root";
    }
    coretest::TempDir dir;
    const std::string base = dir.path();
    ASSERT_EQ(0, VEXOFSMkdirP((base + "/o/p").c_str(), nullptr, 0, 65534, 65534, 0755));
    EXPECT_EQ(65534u, StatOf(base + "/o").uid);
    EXPECT_EQ(65534u, StatOf(base + "/o/p").gid);
    // Only the new ones: /o keeps its owner; -1 stands for the effective id.
    ASSERT_EQ(0, VEXOFSMkdirP((base + "/o/q").c_str(), nullptr, 0, -1, 100, 0755));
    EXPECT_EQ(65534u, StatOf(base + "/o").uid);
    EXPECT_EQ(geteuid(), StatOf(base + "/o/q").uid);
    EXPECT_EQ(100u, StatOf(base + "/o/q").gid);
    ASSERT_EQ(0, VEXOFSMkdirP((base + "/o/r").c_str(), nullptr, 0, 65534, -1, 0755));
    EXPECT_EQ(65534u, StatOf(base + "/o/r").uid);
    EXPECT_EQ(getegid(), StatOf(base + "/o/r").gid);
    ASSERT_EQ(0, VEXOFSMkdirP((base + "/o/s").c_str(), nullptr, 0, -1, -1, 0755));
    EXPECT_EQ(geteuid(), StatOf(base + "/o/s").uid);
}

TEST(FSMkdirP, ComponentsThatAreNoDirectories) {
    coretest::TempDir dir;
    const std::string base = dir.path();
    ASSERT_EQ(0, mkdir((base + "/a").c_str(), 0755));
    coretest::WriteText(base + "/a/b", "file");
    const char *end = nullptr;

    // A file in the middle: ENOTDIR, the end at the '/' after a/b.
    const std::string p = base + "/a/b/c";
    errno = 0;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkdirP(p.c_str(), &end, 0, -1, -1, 0755));
    EXPECT_EQ(ENOTDIR, errno);
    EXPECT_EQ(VEXO_FS_E_NOTDIR, VLIBCErrGet());
    EXPECT_EQ(p.c_str() + base.size() + 4, end);
    EXPECT_EQ('/', *end);
    EXPECT_EQ("file", coretest::ReadText(base + "/a/b"));
    // The file as the last component: EEXIST, the end at the path's end.
    const std::string last = base + "/a/b";
    errno = 0;
    EXPECT_EQ(-1, VEXOFSMkdirP(last.c_str(), &end, 0, -1, -1, 0755));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(VEXO_FS_E_EXIST, VLIBCErrGet());
    EXPECT_EQ(last.c_str() + last.size(), end);

    // With replace the file gives way to a directory.
    ASSERT_EQ(0, VEXOFSMkdirP(p.c_str(), &end, 1, -1, -1, 0700));
    EXPECT_EQ(0700u, StatOf(base + "/a/b").mode);
    EXPECT_EQ(0700u, StatOf(p).mode);
    EXPECT_EQ(p.c_str() + p.size(), end);

    // A component that cannot be made: the end after it.
    const std::string longName = base + "/a/" + std::string(300, 'n') + "/z";
    errno = 0;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkdirP(longName.c_str(), &end, 0, -1, -1, 0755));
    EXPECT_EQ(ENAMETOOLONG, errno);
    EXPECT_EQ(VEXO_FS_E_MKDIR, VLIBCErrGet());
    EXPECT_EQ(longName.c_str() + base.size() + 3 + 300, end);

    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSMkdirP("", &end, 0, -1, -1, 0755));
    EXPECT_EQ(VLIBC_E_ARG, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFSMkdirP(nullptr, &end, 0, -1, -1, 0755));
}

TEST(FSMkdirP, ArgumentChecksAreLogged) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(-1, VEXOFSMkdirP(nullptr, nullptr, 0, -1, -1, 0755));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szPath)=[0]"));
    EXPECT_EQ(-1, VEXOFSMkdirP("", nullptr, 0, -1, -1, 0755));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (0 != *szPath)=[0]"));
}

}  // namespace

namespace {

// The GUID table of the disk behind a removable volume, and the partition from the device name.
TEST(FSExtDevGuid, RemovableVolumesAndTheirPartitions) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "usbportcfg=0x10000\nesataportcfg=0x10\ninternalportcfg=0xf\n");
    sb.WriteFile("/tmp/usbguidtab", "sdq=GUID-Q\n");
    sb.WriteFile("/tmp/esataguidtab", "sde=\"GUID-E\"\n");
    for (const char *d : {"/volumeUSB1/usbshare", "/volumeUSB2/usbshare2-3", "/volumeSATA1/satashare", "/volumeUSB3/usbshare",
                          "/volume1/share"}) {
        sb.MakeDir(d);
    }
    VEXO_SANDBOX_BODY(sb);
    struct {
        const char *dev, *dir;
    } mounts[] = {{"/dev/sdq1", "/volumeUSB1/usbshare"},
                  {"/dev/sdq3", "/volumeUSB2/usbshare2-3"},
                  {"/dev/sde", "/volumeSATA1/satashare"},
                  {"/dev/sdr1", "/volumeUSB3/usbshare"}};
    for (const auto &m : mounts) {
        ASSERT_EQ(0, mount(m.dev, m.dir, "tmpfs", 0, "size=1m")) << m.dir << ": " << strerror(errno);
    }

    struct {
        const char *path;
        int rc;
        const char *guid;
        int part;
    } cases[] = {
        {"/volume1/share", 0, "untouched", -7},
        {"/volumeUSB1/usbshare/photos", 1, "GUID-Q", 1},
        {"/volumeUSB2/usbshare2-3", 1, "GUID-Q", 3},
        {"/volumeSATA1/satashare", 1, "GUID-E", 0},
        {"/volumeUSB3/usbshare", 0, "untouched", -7},    // sdr is in no port map
        {"/volumeUSB4/usbshare", -1, "untouched", -7},   // nothing mounted
        {"/home/x", -1, "untouched", -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char guid[64] = "untouched";
        int part = -7;
        EXPECT_EQ(c.rc, VEXOFSExtDevGuidPartNumGet(c.path, guid, sizeof guid, &part));
        EXPECT_STREQ(c.guid, guid);
        EXPECT_EQ(c.part, part);
    }
    char guid[8];
    int part;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOFSExtDevGuidPartNumGet("/volumeUSB1/usbshare", guid, 0, &part));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOFSExtDevGuidPartNumGet("/volumeUSB1/usbshare", guid, sizeof guid, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Fail to parse volume path of [/home/x]"));
    EXPECT_TRUE(sb.SyslogHas("Fail to get mount volume info of [/volumeUSB4/usbshare]"));
    for (const auto &m : mounts) {
        umount(m.dir);
    }
}

}  // namespace
