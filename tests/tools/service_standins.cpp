/*
 * Builds shell scripts that log their calls, and runs a child process that records signals. The
 * scripts and the test meet only in files: a script appends to the log and reads its status and
 * output by its own file name, while the test writes those and takes the log. The signal recorder
 * reports over a pipe: first a zero once it is set up, then one int per signal, with a marker
 * signal closing each batch.
 */
#include "tools/service_standins.h"

#include "tools/record_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexotest {

namespace {

// The signals a recorder takes: the standard ones a daemon is sent.
constexpr int kRecorded[] = {SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGTERM, SIGALRM};

// SIGRTMIN is a run-time value in glibc, so this can't be a constant.
int Marker() { return SIGRTMIN + 1; }

// Serves both as the blocked mask and as the set waited for. The marker belongs in it, as its
// default action would end the child.
sigset_t RecordedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kRecorded) {
        sigaddset(&set, sig);
    }
    sigaddset(&set, Marker());
    return set;
}

// Rewrites the process's command line in place, as a daemon that sets its
// title does: the argument area of the process holds the new text and NULs.
void SetTitle(const std::string &title) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The size counts the NUL after each argument, so a title of 4 bytes needs an area of at least
    // 5.
    const size_t area = ss.str().size();
    if (title.size() + 1 > area) {
        _exit(120);  // the test's own command line is too short for the title
    }
    // glibc points this at argv[0], the start of the argument area; clearing the whole area keeps
    // old arguments from showing behind a shorter title.
    char *start = program_invocation_name;
    memset(start, 0, area);
    memcpy(start, title.data(), title.size());
}

}  // namespace

std::string RecordingStandin() {
    // The descriptor is looked up under /proc/$$ because /proc/self inside readlink would be
    // readlink's own process. The call is logged before the status is read, so one that ends by
    // kill is recorded too.
    return std::string("#!/bin/sh\n"
                       "n=${0##*/}\n"
                       "line=$n\n"
                       // An object handed as a descriptor of the caller's is recorded as the
                       // path it names.
                       "for a in \"$@\"; do\n"
                       "  case $a in /proc/self/fd/*) a=$(readlink \"/proc/$$/fd/${a#/proc/self/fd/}\") ;; esac\n"
                       "  line=\"$line $a\"\n"
                       "done\n"
                       "printf '%s\\n' \"$line\" >> ") +
           kStandinLog +
           "\n"
           "s=0\n"
           "if [ -r " +
           kStandinStatusDir +
           "/$n ]; then s=$(cat " + kStandinStatusDir +
           "/$n); fi\n"
           "if [ -r " +
           kStandinStatusDir + "/$n.out ]; then cat " + kStandinStatusDir +
           "/$n.out; fi\n"
           "if [ \"$s\" = kill ]; then kill -9 $$; fi\n"
           "exit \"$s\"\n";
}

void PlaceRecordingStandins(Sandbox &sb, const std::vector<std::string> &paths) {
    for (const std::string &p : paths) {
        sb.PlaceProgram(p, RecordingStandin());
    }
}

std::vector<std::string> TakeStandinCalls() {
    std::vector<std::string> calls;
    std::istringstream in(TakeRecordLines(kStandinLog));
    // An argument that holds a newline comes back as more than one entry.
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    return calls;
}

void SetStandinStatus(const std::string &name, const std::string &status) {
    mkdir(kStandinStatusDir, 0755);
    const std::string path = std::string(kStandinStatusDir) + "/" + name;
    // Without the file the script keeps its default status of 0.
    if (status.empty()) {
        unlink(path.c_str());
        return;
    }
    std::ofstream(path, std::ios::trunc) << status;
}

void SetStandinOutput(const std::string &name, const std::string &text) {
    mkdir(kStandinStatusDir, 0755);
    const std::string path = std::string(kStandinStatusDir) + "/" + name + ".out";
    if (text.empty()) {
        unlink(path.c_str());
        return;
    }
    std::ofstream(path, std::ios::trunc) << text;
}

// Removes the outputs along with the statuses, as both live in this directory.
void ClearStandinStatuses() {
    std::error_code ec;
    std::filesystem::remove_all(kStandinStatusDir, ec);
}

SignalRecorder::SignalRecorder(const std::string &title, const std::string &name) {
    int fds[2];
    // On failure pid_ and fromChild_ stay -1, which the destructor and Received() both check.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    // Blocked before the fork, so that no signal can come before the child waits for it.
    sigset_t set = RecordedSet(), old;
    sigprocmask(SIG_BLOCK, &set, &old);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        SetTitle(title);
        const std::string comm = name.empty() ? title.substr(0, 15) : name;
        prctl(PR_SET_NAME, comm.c_str());
        const int ready = 0;
        if (write(fds[1], &ready, sizeof ready) != sizeof ready) {
            _exit(1);
        }
        for (;;) {
            siginfo_t info;
            int sig = sigwaitinfo(&set, &info);
            // An interrupted wait is simply begun again.
            if (sig < 0) {
                continue;
            }
            if (write(fds[1], &sig, sizeof sig) != sizeof sig) {
                _exit(1);
            }
        }
    }
    // Only the parent gets its old mask back; the child must keep the signals blocked for
    // sigwaitinfo to collect them.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // With the parent's write end closed, a read ends at once when the child dies, instead of
    // blocking forever.
    close(fds[1]);
    fromChild_ = fds[0];
    int ready = -1;
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
    } else if (read(fromChild_, &ready, sizeof ready) != sizeof ready || ready != 0) {
        ADD_FAILURE() << "the recorder did not start";  // its title and name are set once it tells
    }
}

SignalRecorder::~SignalRecorder() {
    if (pid_ > 0) {
        // SIGTERM would only be recorded by the child, so SIGKILL is used; the wait then reaps it.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) {
        close(fromChild_);
    }
}

std::vector<int> SignalRecorder::Received() {
    std::vector<int> got;
    // A child that died but isn't reaped yet still accepts the signal; the read below then meets
    // the end of the pipe and reports it.
    if (pid_ <= 0 || kill(pid_, Marker()) != 0) {
        ADD_FAILURE() << "the recorder is gone";
        return got;
    }
    for (;;) {
        int sig = 0;
        if (read(fromChild_, &sig, sizeof sig) != sizeof sig) {
            ADD_FAILURE() << "the recorder stopped";
            return got;
        }
        // After SIGHUP and SIGTERM the pipe holds 1, 15 and the marker, giving {1, 15}. Equal
        // signals still pending together merge into one.
        if (sig == Marker()) {
            return got;
        }
        got.push_back(sig);
    }
}

}  // namespace vexotest
