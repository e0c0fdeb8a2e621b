// The test sandbox: a bubblewrap sandbox whose root is a fresh fixture tree.
//
// Outside (the test process on the host) a Sandbox builds its fixture tree under $TMPDIR or /tmp
// and runs programs in it.  A test body can run inside as well:
//
//     TEST(Updater, WritesLog) {
//         VEXO_REQUIRE_SANDBOX();
//         vexotest::Sandbox sb;
//         sb.WriteFile("/etc/a", "x=1\n");
//         VEXO_SANDBOX_BODY(sb);
//         ... from here on the body runs inside the sandbox, where "/" is the fixture root ...
//     }
//
// Outside, VEXO_SANDBOX_BODY runs this test again inside the sandbox, reports the inner run and
// returns.  Inside, the set-up calls before it do nothing (the outer run made the fixture), and
// the body goes on.  Set-up calls made in the body act on the real paths.
//
// The source and build trees and the test binary are bound read-only at /.vexotest/ (source/,
// build/, bin/), which none of the appliance's folders holds; the build's paths that a test hands
// inside (a program's arguments, SetEnv values such as LD_PRELOAD) are written as they lie
// there, and a built file's path (VEXO_SLEEPSHIM ...) read in the body is already that.
//
// Set-up errors (a path that cannot be placed, a failed mkfs) throw std::runtime_error; one that
// ran out of room on the tests' files ($TMPDIR) says how full they are first, and so does a run
// that fails then.
#ifndef VEXOTEST_SANDBOX_H
#define VEXOTEST_SANDBOX_H

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vexotest {

// Why the sandbox cannot be had here (one line), or "" when it can.
std::string SandboxUnavailable();
// As SandboxUnavailable(), and loop devices are needed too.
std::string LoopUnavailable();
// As LoopUnavailable(), and NTFS images mounted through FUSE are needed too: /dev/fuse, mkntfs
// and ntfs-3g.  Such a test binds the node in with AddDeviceNode("/dev/fuse", S_IFCHR, 10, 229).
std::string NtfsUnavailable();

// Skips the test with one line saying why when the sandbox (or loop devices) cannot be had.
#define VEXO_REQUIRE_SANDBOX()                                                                       \
    do {                                                                                             \
        if (std::string why_ = ::vexotest::SandboxUnavailable(); !why_.empty()) {                    \
            GTEST_SKIP() << why_;                                                                    \
        }                                                                                            \
    } while (0)
#define VEXO_REQUIRE_SANDBOX_LOOP()                                                                  \
    do {                                                                                             \
        if (std::string why_ = ::vexotest::LoopUnavailable(); !why_.empty()) {                       \
            GTEST_SKIP() << why_;                                                                    \
        }                                                                                            \
    } while (0)

// Outside: runs this test inside the sandbox, then returns from the test.  Inside: goes on.
#define VEXO_SANDBOX_BODY(sb)                                                                        \
    do {                                                                                             \
        if (!(sb).RunBody()) {                                                                       \
            if ((sb).skipped()) {                                                                    \
                GTEST_SKIP() << (sb).skip_reason();                                                  \
            }                                                                                        \
            return;                                                                                  \
        }                                                                                            \
    } while (0)

// How a program ended.  Run through the sandbox, a program killed by signal N shows as exit
// code 128 + N (bubblewrap passes it on that way).
struct RunResult {
    int exit_code = -1;  // -1 when it did not exit
    int signal = 0;      // the signal that ended it, 0 when it exited
    bool timed_out = false;
    std::string out;
    std::string err;
    bool ok() const { return exit_code == 0 && !timed_out; }
};

// One datagram received at /dev/log.
struct SyslogLine {
    int priority = -1;   // the "<prio>" header: facility * 8 + severity
    std::string ident;   // the tag before ": " without "[pid]", "" when none
    std::string text;    // the message after header, time stamp and tag
    int severity() const { return priority & 7; }
};

// "unit_name:12 message" gives "message"; a text without that prefix is given back whole.
std::string_view StripUnitPrefix(std::string_view text);

// Runs a host tool (mkfs, debugfs) on files of a fixture tree, with a plain environment.
// Never for the code under test: that runs in the sandbox.
RunResult RunTool(const std::vector<std::string> &argv,
                  const std::optional<std::string> &input = std::nullopt,
                  std::chrono::seconds limit = std::chrono::seconds(60));

// kNone: a sparse image of zeros, without a file system.  kNtfs is made with mkntfs (package
// ntfs-3g) and mounted in the body through FUSE (see NtfsUnavailable).
enum class BootFs { kExt2, kExt3, kExt4, kVfat, kNtfs, kNone };

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool inside() const;
    // Host path of the fixture root; "/" inside.
    const std::string &root() const;
    // Host path of an inside path (a stand-in's file, the /proc/sys fixture, else below root()).
    std::string HostPath(std::string_view path) const;

    // --- set-up (paths are inside paths) ---
    // Writes a file.  Below the host's /usr an existing host file gets a stand-in bound over it;
    // a path the host lacks is the fixture's own (/usr/vexo/..., /usr/libexec/<event>/...), and
    // the host entries beside it stay visible.  A directory of /usr that holds entries of the
    // fixture's own (/usr/bin/get_key_value) is an overlay of the host's directory under the
    // fixture's: what is written there, even to a host entry, goes to the fixture's directory,
    // and the host's stays as it is.  A directory of /usr with nothing of the fixture's is the
    // host's, read-only.  (Where the kernel offers no overlays, such a directory is merged entry
    // by entry: host entries read-only, and slow in /usr/bin with its thousand entries.)
    void WriteFile(std::string_view path, std::string_view content, mode_t mode = 0644);
    // A stand-in program (usually a "#!/bin/sh" script): WriteFile with mode 0755.
    void PlaceProgram(std::string_view path, std::string_view content);
    void MakeDir(std::string_view path, mode_t mode = 0755);
    void Symlink(std::string_view target, std::string_view path);
    // Binds a fixture tree over /proc/sys; returns its host path ("/proc/sys" inside).
    std::string UseProcSys();
    // A fixture file bound read-only over an entry of the sandbox's /proc outside /proc/sys
    // (/proc/devices ...); set up before the body.
    void WriteProcFile(std::string_view path, std::string_view content);
    // Keeps the fixture's own /sys instead of the host's (read-only); returns its host path.
    std::string UseFixtureSys();
    // An image of size_mib MiB made with mkfs.ext2 (filled from the host directory
    // populate_from when given) or mkfs.vfat (or sparse zeros with kNone), on a loop device seen
    // as /dev/vexoboot<index>.
    void AddBootPartition(int index, BootFs fs, int size_mib, const std::string &populate_from = "");
    // The same for any block device path under /dev (a system partition at /dev/sda1 ...).
    void AddBlockDevice(std::string_view dev_path, BootFs fs, int size_mib,
                        const std::string &populate_from = "");
    // A disk of exactly `sectors` 512-byte sectors: a sparse image without a file system on a
    // loop device seen at dev_path.
    void AddDiskDevice(std::string_view dev_path, uint64_t sectors);
    // A partition of a block device added before (this kernel reads no partition tables): a
    // second loop device over the disk's image showing `sectors` 512-byte sectors from
    // start_sector on, seen at dev_path, with a file system made on it (kVfat is not offered).
    void AddPartitionDevice(std::string_view dev_path, std::string_view disk_path, uint64_t start_sector,
                            uint64_t sectors, BootFs fs = BootFs::kNone);
    // A device node (S_IFBLK or S_IFCHR in type) made on the host side and bound at dev_path: the
    // sandbox's own /dev cannot hold nodes that open.
    void AddDeviceNode(std::string_view dev_path, mode_t type, unsigned major, unsigned minor);
    std::string DeviceImage(std::string_view dev_path) const;  // host path of the image, "" inside
    std::string BootImage(int index) const;   // host path of the image, "" inside
    std::string LoopDevice(int index) const;  // "/dev/loopN", "" inside
    std::string DeviceLoop(std::string_view dev_path) const;  // the same for any block device
    // Starts this sandbox from the fixture called name: the first sandbox of a test binary that
    // asks for it (in any of its processes) has make build the fixture on a sandbox of its own
    // and keeps a copy of that sandbox's tree, images and set-up in the build tree; this one and
    // every later one start from a copy (sparse, reflinked where the file system can), with
    // loop devices and a syslog socket of their own.  Called first, before any other set-up;
    // make does set-up only, and writes no host path into a file.  The copy is made again when
    // the test binary or a file the build makes for the tests changes.  Inside it does nothing.
    void StartFrom(const std::string &name, const std::function<void(Sandbox &)> &make);

    // An environment variable for the programs run and for the body (replaces the plain
    // PATH, HOME, USER, LOGNAME, TMPDIR or a passed-on ASAN_OPTIONS/UBSAN_OPTIONS/LSAN_OPTIONS).
    void SetEnv(const std::string &name, const std::string &value);
    void set_body_limit(std::chrono::seconds limit);

    // --- inspection ---
    std::optional<std::string> ReadFile(std::string_view path) const;
    bool Exists(std::string_view path) const;  // the entry itself; a symlink need not resolve

    // Runs a program in the sandbox (directly when inside), stdin from input or /dev/null.
    RunResult Run(const std::vector<std::string> &argv,
                  const std::optional<std::string> &input = std::nullopt,
                  std::chrono::seconds limit = std::chrono::seconds(60));

    // Outside: runs the current test inside, reports a failed inner run as a failure of this
    // test and returns false.  Inside: returns true (the body runs).  VEXO_SANDBOX_BODY wraps it.
    bool RunBody();
    bool skipped() const;
    const std::string &skip_reason() const;

    // --- syslog sent to /dev/log so far (by programs run, or by the body inside) ---
    std::vector<SyslogLine> Syslog() const;
    std::vector<std::string> SyslogTexts() const;  // texts with "unit:line " stripped
    bool SyslogHas(std::string_view text) const;   // some stripped text equals text
    bool SyslogStarts(std::string_view head) const;  // some stripped text begins with head

private:
    void SaveFixture(const std::string &dir) const;
    void LoadFixture(const std::string &dir);
    void AddImageDevice(std::string_view dev_path, BootFs fs, uint64_t bytes, const std::string &populate_from);
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vexotest

#endif
