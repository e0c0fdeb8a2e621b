// Child processes with captured output and a time limit.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

#include "sandbox/sandbox_internal.h"

namespace vexotest::internal {

// Runs a program to its end, feeding its stdin and collecting stdout, stderr and exit status under
// a time limit. Spawn looks the program up on the PATH of the given environment, forks, lets the
// child set up its descriptors and any mounts before execve, and then serves the pipes from a
// single poll loop in the parent. RunTool is the short way in, with the fixed environment of
// BaseEnv and no mounts. OverlayUsable tries a real overlay mount in a throwaway child and
// remembers the answer. Trouble in the parent is thrown through Fail; trouble in the child shows
// as exit code 127 with a message on stderr.
void Fail(const std::string &what, int err) {
    throw std::runtime_error("vexotest: " + what + (err ? std::string(": ") + strerror(err) : ""));
}

std::vector<std::string> BaseEnv() {
    std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=/root", "USER=root", "LOGNAME=root", "TMPDIR=/tmp"};
    // Sanitizer settings are the one thing copied from the caller's environment; a variable that
    // is not set adds no entry.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char *v = getenv(name)) {
            env.push_back(std::string(name) + "=" + v);
        }
    }
    return env;
}

// Gives name unchanged when it holds a slash, without checking that it exists; otherwise the first
// executable match in list order, or "" when there is none.
std::string FindProgram(const std::string &name, const std::string &path_list) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    size_t start = 0;
    while (start <= path_list.size()) {
        size_t end = path_list.find(':', start);
        if (end == std::string::npos) {
            end = path_list.size();
        }
        std::string cand = path_list.substr(start, end - start) + "/" + name;
        // An empty list element (end == start) is skipped rather than taken as the current
        // directory. For ":/bin" the first round has start 0 and end 0, and the second tries
        // "/bin/" + name.
        if (end > start && access(cand.c_str(), X_OK) == 0) {
            return cand;
        }
        start = end + 1;
    }
    return "";
}

namespace {

// Reads what is there; closes the descriptor at end of file.
void Pump(Fd &fd, std::string &into) {
    char buf[16384];
    // The descriptor must be non-blocking: the loop reads until the pipe is empty, and EAGAIN is
    // what ends it while the writer still lives.
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            into.append(buf, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0 || errno != EAGAIN) {
                fd.reset();
            }
            return;
        }
    }
}

}  // namespace

RunResult Spawn(const SpawnSpec &spec) {
    RunResult r;
    std::string path_list;
    for (const std::string &e : spec.env) {
        if (e.rfind("PATH=", 0) == 0) {
            path_list = e.substr(5);
        }
    }
    // The lookup runs before the fork, so it sees the caller's mounts and not the binds or
    // overlays below. An empty argv makes at(0) throw.
    std::string prog = FindProgram(spec.argv.at(0), path_list);
    if (prog.empty()) {
        r.exit_code = 127;
        r.err = "vexotest: program not found: " + spec.argv[0] + "\n";
        return r;
    }
    // These arrays borrow the strings of spec and are built before the fork, so the child has
    // nothing to allocate; another thread could have held the allocator lock at that moment.
    std::vector<char *> argv, envp;
    for (const std::string &a : spec.argv) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    for (const std::string &e : spec.env) {
        envp.push_back(const_cast<char *>(e.c_str()));
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the program. Were it to inherit the write end of
    // its own stdin, it would never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        Fail("pipe", errno);
    }
    Fd in_w(in[1]), out_r(out[0]), err_r(err[0]);
    Fd in_r(in[0]), out_w(out[1]), err_w(err[1]);
    // A child that stops reading early must not kill us with SIGPIPE.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);

    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
        Fail("fork", e);
    }
    if (pid == 0) {
        int stdin_fd = spec.input ? in[0] : open("/dev/null", O_RDONLY);
        // dup2 gives copies without close-on-exec, so descriptors 0, 1 and 2 survive execve while
        // the originals close.
        dup2(stdin_fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Ignored signals and the signal mask pass through execve, so SIGPIPE, blocked above, must
        // be put back for the program.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!spec.binds.empty() || !spec.overlays.empty()) {
            // Nothing made here reaches the caller's namespace, and it all goes with the child.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                static const char msg[] = "vexotest: no mount namespace of its own\n";
                (void)!write(2, msg, sizeof msg - 1);
                _exit(127);
            }
            for (const auto &[from, onto] : spec.binds) {
                // A bind mount ignores MS_RDONLY when it is first made, hence the second call that
                // remounts it read-only.
                if (mount(from.c_str(), onto.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                    mount(nullptr, onto.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                    static const char msg[] = "vexotest: a bind of the host's /usr failed\n";
                    (void)!write(2, msg, sizeof msg - 1);
                    _exit(127);
                }
            }
            // Overlays come after the binds, so the paths in their options are resolved with the
            // binds already in place.
            for (const SpawnSpec::Overlay &o : spec.overlays) {
                if (mount("overlay", o.onto.c_str(), "overlay", 0, o.options.c_str()) != 0) {
                    static const char msg[] = "vexotest: an overlay of the host's /usr failed\n";
                    (void)!write(2, msg, sizeof msg - 1);
                    _exit(127);
                }
            }
        }
        execve(prog.c_str(), argv.data(), envp.data());
        static const char msg[] = "vexotest: exec failed\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    // While the parent held a write end, out_r and err_r could never reach end of file, and the
    // loop below would always wait for give_up.
    in_r.reset();
    out_w.reset();
    err_w.reset();
    if (!spec.input) {
        in_w.reset();
    }
    // Non-blocking ends let Pump stop at an empty pipe and let a large input be written piecemeal,
    // so neither side waits for the other forever. The child's own ends stay blocking.
    for (Fd *fd : {&in_w, &out_r, &err_r}) {
        if (*fd) {
            fcntl(fd->get(), F_SETFL, O_NONBLOCK);
        }
    }
    // A pidfd turns readable when the child ends, which wakes poll at once. If the call fails the
    // Fd is empty, and short poll slices take its place.
    Fd pidfd(int(syscall(SYS_pidfd_open, pid, 0)));

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + spec.limit;
    Clock::time_point give_up = Clock::time_point::max();  // set once the child has ended
    size_t written = 0;
    int status = 0;
    bool ended = false;
    for (;;) {
        // Once the child is reaped its pid may be reused, so ended guards every later waitpid and
        // kill.
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            give_up = Clock::now() + std::chrono::seconds(1);  // for pipes kept by grandchildren
        }
        if (ended && !out_r && !err_r) {
            break;
        }
        Clock::time_point now = Clock::now();
        // Only the child itself is killed; its descendants may still hold the pipes, so output is
        // collected for up to one more second. The status normally reports SIGKILL, next to
        // timed_out.
        if (!ended && now >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timed_out = true;
            ended = true;
            give_up = now + std::chrono::seconds(1);
            continue;
        }
        if (ended && now >= give_up) {
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>((ended ? give_up : deadline) - now);
        // The cast drops fractions, so one is added: with 0.4 ms left, poll waits 1 ms instead of
        // spinning on 0. With 1500.7 ms left the slice is 1501, or 20 without a pidfd.
        int slice = int(std::min<long long>(left.count() + 1, pidfd ? 60000 : 20));
        // poll skips negative descriptors, so closed pipes need no special case. The pidfd is left
        // out after the end because it stays readable and would make every poll return
        // immediately.
        pollfd p[4] = {{in_w.get(), POLLOUT, 0}, {out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0},
                       {ended ? -1 : pidfd.get(), POLLIN, 0}};
        if (poll(p, 4, slice) < 0 && errno != EINTR) {
            Fail("poll", errno);
        }
        if (in_w && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A write may take just part of the input: of 100000 bytes, a 65536-byte pipe accepts
            // 65536 first and the rest once the child has read.
            ssize_t n = write(in_w.get(), spec.input->data() + written, spec.input->size() - written);
            if (n > 0) {
                written += size_t(n);
            }
            // Closing gives the child its end of file. An empty input gets here with 0 == 0 on the
            // first round, and a child that closed its stdin gets here through EPIPE.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == spec.input->size()) {
                in_w.reset();
            }
        }
        if (out_r && p[1].revents) {
            Pump(out_r, r.out);
        }
        if (err_r && p[2].revents) {
            Pump(err_r, r.err);
        }
    }
    in_w.reset();
    // Take back a SIGPIPE that a write above may have raised, then restore the mask.
    struct timespec zero = {0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

bool OverlayUsable() {
    // mkdtemp fills in the name in place, and the static keeps the answer for later calls,
    // including those in processes forked afterwards.
    static const bool usable = [] {
        const char *tmp = getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-overlay-probe-XXXXXX";
        if (!mkdtemp(dir.data())) {
            return false;
        }
        // As the sandbox has it: the host's /usr under a directory of our own, mounted there.
        const std::string upper = dir + "/upper", work = dir + "/work", probe = upper + "/probe";
        const std::string host = upper + "/bin", options = "lowerdir=/usr,upperdir=" + upper + ",workdir=" + work;
        // Commas, colons and backslashes have a meaning in overlay options, so a path such as
        // "/tmp/a:b" counts as unusable instead of being misread.
        bool ok = dir.find_first_of(",:\\") == std::string::npos && mkdir(upper.c_str(), 0755) == 0 &&
                  mkdir(work.c_str(), 0755) == 0;
        if (ok) {
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                // The mount lives in the child's namespace and goes with it, leaving plain
                // directories for RemoveTree. The upper layer has no bin of its own, so finding
                // one proves that /usr shows through.
                bool mounted = unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                               mount("overlay", upper.c_str(), "overlay", 0, options.c_str()) == 0;
                int fd = mounted ? open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
                _exit(fd >= 0 && access(host.c_str(), F_OK) == 0 ? 0 : 1);
            }
            int status = 0;
            ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 access(probe.c_str(), F_OK) == 0;  // the write went to the upper layer
        }
        RemoveTree(dir);
        return ok;
    }();
    return usable;
}

}  // namespace vexotest::internal

namespace vexotest {

RunResult RunTool(const std::vector<std::string> &argv, const std::optional<std::string> &input,
                  std::chrono::seconds limit) {
    // The fields go by position: argv, env, input, limit, binds, overlays. The last two are empty,
    // so the tool runs in the caller's mount namespace.
    return internal::Spawn({argv, internal::BaseEnv(), input, limit, {}, {}});
}

}  // namespace vexotest
