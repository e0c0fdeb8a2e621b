// The child programs of the maker's libraries: a program run from an argument vector
// without a shell, its streams redirected as a shell line would put them, its output
// read or its input fed; the child's set-up, the SIGCHLD guard and the waits.  Part of
// the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_CHILD_H
#define VLIBC_IMPL_CHILD_H

#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlibc {

// Opens /dev/null and puts it on descriptors 0, 1 and 2; a failed open leaves
// the streams as they were.
void ProcStreamsToDevNull();

// fork() after flushing every stdio stream, so no buffered output is written
// twice: for a child that runs this process's own code.  A child that only
// executes a program is started with ProcLaunch.
pid_t ProcForkFlushed();

// waitpid() for this one child, repeated when interrupted; waitpid()'s result.
pid_t ProcWaitChild(pid_t pid, int *status);

// A program started without copying this process (posix_spawn: the child
// shares the caller's memory until the program is executed, so the cost does
// not grow with what the caller holds).  The actions set up its streams in the
// order they are given; then every descriptor above 2 is closed in it except
// those kept, so only the streams and the descriptors meant for the program
// reach it.  argv, envp and every path are made before Start: nothing runs
// in the child but the actions and the exec.
class ProcLaunch {
public:
    ProcLaunch();
    ~ProcLaunch();
    ProcLaunch(const ProcLaunch &) = delete;
    ProcLaunch &operator=(const ProcLaunch &) = delete;

    // Descriptor target (0, 1 or 2) becomes a copy of fd; fd == target keeps
    // the stream, its close-on-exec flag cleared in the child alone.
    void Dup(int fd, int target);
    // Descriptor target (0, 1 or 2) opened on path (a fixed name such as /dev/null).
    void Open(int target, const char *path, int flags);
    // /dev/null on 0, 1 and 2.
    void StreamsToDevNull();
    // fd reaches the program as itself (its close-on-exec flag cleared in the child alone).
    void Keep(int fd);
    // A session of its own and "/" as its directory.
    void Detach();
    // Starts path (looked up in PATH when search is set and it holds no '/',
    // and a file the kernel cannot execute is run by /bin/sh, as execvp
    // does) with argv and envp (nullptr: this process's environment).  The
    // child's pid, or -1 with errno: NotExecuted() then tells whether a child
    // could be made but the program not executed (a fork-and-exec child would
    // have ended with its exit code for that) or no child could be made.
    pid_t Start(const char *path, char *const argv[], char *const envp[], bool search = false);
    bool NotExecuted() const { return notExecuted_; }

private:
    pid_t StartOnce(const char *path, char *const argv[], char *const envp[], bool search);

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
    short flags_ = 0;
    bool ready_ = false;      // the actions and attributes could be set up
    bool broken_ = false;     // an action could not be recorded
    bool notExecuted_ = false;
    std::vector<int> keep_;
};

// Runs path with argv (envp: nullptr for this process's environment) with a
// time limit, as the timed run does: streams on /dev/null, a session of its
// own, "/" as its directory.  The exit status, 0 on time-out (error 0x2E00),
// or -1 (error 0x2A00); 255 when the program cannot be executed.
int ProcTimedRun(int limitSec, const char *path, char *const argv[], char *const envp[]);

// An argument vector built in the parent: argv[0] is the program path.
class ProcArgv {
public:
    explicit ProcArgv(const char *path) { Push(path); }
    void Push(const char *arg) { args_.emplace_back(arg); }
    // Pushes the arguments of a NULL-ended variable list, at most max of them.
    void PushList(va_list ap, int max) {
        for (int i = 0; i < max; ++i) {
            const char *arg = va_arg(ap, const char *);
            if (!arg) {
                break;
            }
            Push(arg);
        }
    }
    char *const *get() {
        ptrs_.clear();
        for (std::string &a : args_) {
            ptrs_.push_back(a.data());
        }
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }

private:
    std::vector<std::string> args_;
    std::vector<char *> ptrs_;
};

// Makes children waitable for the guard's lifetime: clears SA_NOCLDWAIT from
// the SIGCHLD action and puts an ignored SIGCHLD back to its default, then
// restores the caller's action.
class SigchldWaitableGuard {
public:
    SigchldWaitableGuard();
    ~SigchldWaitableGuard();
    SigchldWaitableGuard(const SigchldWaitableGuard &) = delete;
    SigchldWaitableGuard &operator=(const SigchldWaitableGuard &) = delete;

private:
    struct sigaction old_ {};
    bool restore_ = false;
};

// A program run through an argument vector with its standard output on a pipe
// that the caller reads: popen without a shell.  Its standard error goes to
// /dev/null, its standard input is the caller's.  The child is waited for when
// the reader is closed (or destroyed); SA_NOCLDWAIT is cleared meanwhile.
class ProcReader {
public:
    ProcReader() = default;
    ~ProcReader() { Close(); }
    ProcReader(const ProcReader &) = delete;
    ProcReader &operator=(const ProcReader &) = delete;

    // Starts path with argv (argv[0] included; a path without a '/' is looked
    // up in PATH); false with errno when the pipe or the fork fails.  A program that cannot be executed prints nothing and
    // ends with 255.
    bool Open(const char *path, char *const argv[]);
    // The read end of the pipe; null when nothing runs.
    FILE *get() const { return fp_; }
    // Reads and drops what is left of the output (so the child can finish),
    // closes the pipe and waits: the exit status, or -1 for a signalled child
    // or when nothing ran.
    int Close();

private:
    FILE *fp_ = nullptr;
    pid_t pid_ = -1;
    bool noChild_ = false;  // the program could not be executed: Close gives 255
    std::optional<SigchldWaitableGuard> sigchld_;
};

// Formats into out as snprintf into a buffer of cbBuf bytes would; false when
// the text and its NUL do not fit (out is then empty).  A command line built
// this way is what the logs show and what the buffer check decides on.
bool FormatFit(std::string &out, size_t cbBuf, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
bool FormatFitV(std::string &out, size_t cbBuf, const char *fmt, va_list ap);

// Where a spawned program's standard streams go, as the redirections of a
// shell line would put them.  A file named here is a fixed name (most are in
// /tmp): it is opened by the caller's process with OpenFixedName, made fresh
// for ">" and taken as it is, or created, for ">>", so a link, a FIFO or a file
// of someone else's planted there never receives the output.
struct ProcRedirect {
    const char *out = nullptr;  // standard output to this file (nullptr: inherited)
    bool append = false;        // ">>" instead of ">"
    bool quiet = false;         // standard error (and output when out is nullptr) to /dev/null
    int fd = -1;                // standard output to this open descriptor instead of out
    bool errToOut = false;      // "2>&1": standard error where standard output goes
    char *const *envp = nullptr;  // the program's whole environment (nullptr: the caller's)
    const char *in = nullptr;     // "< file": standard input read from this file (nullptr: /dev/null)
    // "2>&1 > file": standard error to this process's standard output, taken before the
    // program's standard output moves (to out, fd or, with quiet, /dev/null).
    bool errToCallerOut = false;
    // Descriptors the program inherits as themselves (-1: none), for a program that must
    // act on an object root holds ("/proc/self/fd/N"): each keeps its close-on-exec flag in
    // this process and loses it in that child alone, so no other child gets it.
    int inherit[2] = {-1, -1};
};

// The name under which a program reaches the object of a descriptor it inherits
// (ProcRedirect::inherit): "/proc/self/fd/N".
inline std::string ProcSelfFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// "> /dev/null 2>&1"
inline constexpr ProcRedirect kRedirectQuiet{nullptr, false, true};
// "> file 2>&1", or ">> file 2>&1" with append.
inline ProcRedirect RedirectBoth(const char *path, bool append) { return ProcRedirect{path, append, false, -1, true}; }

// Runs argv[0] (a path, or a name looked up in PATH) with argv, standard input on /dev/null, the
// environment kept (or redirect.envp), and waits, SA_NOCLDWAIT cleared meanwhile.  The wait
// status as system() gives it (a program that cannot be executed exits 127; a
// redirection that cannot be opened exits 1, and nothing runs), or -1 when the
// fork or the wait fails.
int ProcSpawn(const char *const argv[], const ProcRedirect &redirect = {});
// ProcSpawn with input written to the program's standard input (a pipe,
// closed after the text; a program that stops reading early does not end this
// process) in place of /dev/null or redirect.in.
int ProcSpawnInput(const char *const argv[], std::string_view input, const ProcRedirect &redirect = {});
// ProcSpawn of the words as the shell would make them of a line: an empty
// word (an option text left empty) vanishes; the first word is the program.
int ProcSpawnWords(std::initializer_list<std::string_view> words, const ProcRedirect &redirect = {});
int ProcSpawnWords(const std::vector<std::string> &words, const ProcRedirect &redirect = {});
// The exit status of a wait status as a shell reports it ($?): 128 + N for a
// program ended by signal N, 255 for -1 (nothing could be run or waited for).
// Only 0 is success.
inline int ProcExitStatus(int wait) {
    if (wait == -1) {
        return 255;
    }
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
}

// Runs argv[0] (a path) with argv, writes input to its standard input and
// closes it, then reads its standard output into *pOut (or drops it when
// pOut is null) and waits; standard error goes to /dev/null.  For secrets:
// they travel on the pipe, never in an argument or the environment, and this
// process keeps no copy of its own (the caller wipes input and *pOut).  A
// program that stops reading early does not end this process (SIGPIPE is
// ignored while writing).  The wait status as ProcSpawn gives it (127 when
// the program cannot be executed), or -1 when the pipes, the fork or the wait
// fail.
int ProcFeed(const char *const argv[], std::string_view input, std::string *pOut = nullptr);

// The caller's environment with one variable set for a child alone, so that
// a secret handed to a program (a password in PASSWD) never enters this
// process's own environment.  Any entry of that name is replaced.
class ProcEnv {
public:
    ProcEnv(const char *name, const char *value);
    ProcEnv(const ProcEnv &) = delete;
    ProcEnv &operator=(const ProcEnv &) = delete;
    // Wipes the copy of the value before the memory goes back.
    ~ProcEnv();
    char *const *get() { return ptrs_.data(); }

private:
    std::string own_;  // name=value
    std::vector<char *> ptrs_;
};

// Runs the words of a command line whose text the logs show; a line that did
// not fit its buffer (fit false) is not run.  The exit status (see
// ProcExitStatus), with the raw wait status in *pWait when given.
inline int ProcRunLine(bool fit, const std::vector<std::string> &words, const ProcRedirect &redirect = kRedirectQuiet,
                       int *pWait = nullptr) {
    // path-ok: the callers' words, each run told at its caller
    const int wait = fit ? ProcSpawnWords(words, redirect) : -1;
    if (pWait) {
        *pWait = wait;
    }
    return ProcExitStatus(wait);
}
inline int ProcRunLine(bool fit, std::initializer_list<std::string_view> words,
                       const ProcRedirect &redirect = kRedirectQuiet, int *pWait = nullptr) {
    // path-ok: the callers' words, each run told at its caller
    return ProcRunLine(fit, std::vector<std::string>(words.begin(), words.end()), redirect, pWait);
}

}  // namespace vlibc

#endif
