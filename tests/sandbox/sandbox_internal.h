// Pieces of the test sandbox: descriptors, child processes, fixture files, loop devices, syslog.
#ifndef VEXOTEST_SANDBOX_INTERNAL_H
#define VEXOTEST_SANDBOX_INTERNAL_H

#include <stdint.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sandbox/sandbox.h"

namespace vexotest::internal {

// Throws "vexotest: what" (with ": strerror(err)" when err is given).
[[noreturn]] void Fail(const std::string &what, int err = 0);

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// --- child processes (spawn.cpp) ---
struct SpawnSpec {
    std::vector<std::string> argv;  // argv[0] with a '/' or found on the PATH of env
    std::vector<std::string> env;   // "NAME=value", the whole environment of the child
    std::optional<std::string> input;
    std::chrono::milliseconds limit{60000};
    // Host paths bound read-only over host paths, in a mount namespace of the
    // child's own made before the program starts (none: the caller's namespace).
    std::vector<std::pair<std::string, std::string>> binds;
    // Overlays mounted in that namespace too: a host directory (read-only) under a
    // directory of the fixture (writable), shown at the fixture's directory.
    struct Overlay {
        std::string onto;     // the fixture's directory, which is the upper layer too
        std::string options;  // "lowerdir=...,upperdir=...,workdir=..."
    };
    std::vector<Overlay> overlays;
};
// Whether such an overlay can be had here (the kernel's overlayfs, and a file system under
// $TMPDIR that can hold its writable layer); asked once per process.
bool OverlayUsable();
RunResult Spawn(const SpawnSpec &spec);
// The plain environment of programs in the sandbox.
std::vector<std::string> BaseEnv();
std::string FindProgram(const std::string &name, const std::string &path_list);

// --- fixture files (fixture_fs.cpp); rel is relative to a root descriptor, which stands for "/"
// while resolving (symlinks in the tree never lead out of it) ---
Fd OpenIn(int rootfd, const std::string &rel, int flags, mode_t mode = 0);
Fd MakeDirsIn(int rootfd, const std::string &rel, mode_t mode = 0755);  // gives the directory
void WriteIn(int rootfd, const std::string &rel, std::string_view content, mode_t mode);
void SymlinkIn(int rootfd, const std::string &target, const std::string &rel);
std::optional<std::string> ReadIn(int rootfd, const std::string &rel);
// Removes a tree without following symlinks or crossing into other mounts.
void RemoveTree(const std::string &path);

// A child that removes a tree once this process lets go of it: on destruction, or when the
// process dies however it dies.
class Reaper {
public:
    explicit Reaper(const std::string &dir);
    ~Reaper();
    Reaper(const Reaper &) = delete;
    Reaper &operator=(const Reaper &) = delete;

private:
    Fd keep_;
    pid_t pid_ = -1;
};

// --- loop devices (loop_device.cpp) ---
// An image attached with auto-clear: the device is freed when fd closes (also on a crash).
// A test may make the device read-only (BLKROSET); that outlives the attachment, so it is
// undone before the device is freed for the next user.
struct Loop {
    Loop() = default;
    Loop(Fd f, std::string d) : fd(std::move(f)), dev(std::move(d)) {}
    Loop(Loop &&) = default;
    Loop &operator=(Loop &&) = default;
    ~Loop();
    Fd fd;
    std::string dev;  // "/dev/loopN"
};
// With a size limit the device shows that many bytes of the image from offset on (a partition).
Loop AttachLoop(const std::string &image, uint64_t offset = 0, uint64_t sizelimit = 0);
std::string LoopProbe();  // "" or why loop devices cannot be had

// --- syslog (syslog_sink.cpp) ---
// A datagram socket bound at a path.  A small drain process (not a thread: the
// tests fork, and a fork while another thread holds an allocator lock can hang
// the child) keeps its queue empty so senders never block, and appends every
// datagram, length first, to a memory file that Datagrams() reads.
class SyslogSink {
public:
    explicit SyslogSink(const std::string &path);
    ~SyslogSink();
    SyslogSink(const SyslogSink &) = delete;
    SyslogSink &operator=(const SyslogSink &) = delete;
    // Every datagram received so far, including all sent before the call.
    std::vector<std::string> Datagrams();

private:
    void ReadFrames();
    std::string path_;
    Fd sock_;
    Fd mem_;
    pid_t drain_ = -1;
    off_t readOff_ = 0;
    unsigned markers_ = 0;
    std::vector<std::string> got_;
};
SyslogLine ParseSyslog(std::string_view datagram);

}  // namespace vexotest::internal

#endif
