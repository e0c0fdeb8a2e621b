#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc_internal.h"

namespace vlibc {

bool FormatFitV(std::string &out, size_t cbBuf, const char *fmt, va_list ap) {
    out.clear();
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    if (n < 0 || size_t(n) + 1 > cbBuf) {
        va_end(ap2);
        return false;
    }
    out.resize(size_t(n));
    vsnprintf(out.data(), size_t(n) + 1, fmt, ap2);
    va_end(ap2);
    return true;
}

bool FormatFit(std::string &out, size_t cbBuf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool fit = FormatFitV(out, cbBuf, fmt, ap);
    va_end(ap);
    return fit;
}

namespace {

// Runs argv as ProcSpawn describes; with input set, the text goes to the
// program's standard input through a pipe.
int Spawn(const char *const argv[], const ProcRedirect &redirect, const std::string_view *input) {
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    UniqueFd own;
    int out = redirect.fd;
    if (out < 0 && redirect.out != nullptr) {
        own = redirect.append ? OpenFixedName(redirect.out, O_WRONLY | O_APPEND, FixedName::kCreate)
                              : OpenFixedName(redirect.out, O_WRONLY, FixedName::kFresh);
        if (!own) {
            return W_EXITCODE(1, 0);  // as the shell ends a line whose redirection fails
        }
        out = own.get();
    }
    UniqueFd inRead, inWrite;
    if (input) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return -1;
        }
        inRead.reset(fds[0]);
        inWrite.reset(fds[1]);
    } else if (redirect.in != nullptr) {
        inRead.reset(open(redirect.in, O_RDONLY | O_CLOEXEC | O_NOCTTY));  // path-ok: the caller's input file
        if (!inRead) {
            return W_EXITCODE(1, 0);
        }
    }
    // The streams as the shell line puts them, in its order.
    // A copy of a stream this process does not have is left out, as a failed dup2 would be.
    const bool callerOut = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    ProcLaunch launch;
    if (redirect.errToCallerOut && callerOut) {
        launch.Dup(STDOUT_FILENO, STDERR_FILENO);
    }
    // The output first: its descriptor may be one of the three.  It closes on exec.
    if (out >= 0) {
        launch.Dup(out, STDOUT_FILENO);
    }
    if (inRead) {
        launch.Dup(inRead.get(), STDIN_FILENO);
    } else {
        launch.Open(STDIN_FILENO, "/dev/null", O_RDONLY);  // path-ok: /dev/null
    }
    if (out < 0 && redirect.quiet) {
        launch.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);  // path-ok: /dev/null
    }
    if (redirect.errToOut) {
        if (out >= 0 || redirect.quiet || callerOut) {
            launch.Dup(STDOUT_FILENO, STDERR_FILENO);
        }
    } else if (redirect.quiet && !redirect.errToCallerOut) {
        launch.Open(STDERR_FILENO, "/dev/null", O_WRONLY);  // path-ok: /dev/null
    }
    for (int keep : redirect.inherit) {
        launch.Keep(keep);
    }
    SigchldWaitableGuard sigchld;
    // A program named without a '/' is looked up in PATH, as the shell does.
    const pid_t pid = launch.Start(argv[0], const_cast<char *const *>(argv), redirect.envp, true);
    if (pid < 0) {
        return launch.NotExecuted() ? W_EXITCODE(127, 0) : -1;
    }
    inRead.reset();
    if (input) {
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        WriteAll(inWrite.get(), *input);
        inWrite.reset();
        sigaction(SIGPIPE, &old, nullptr);
    }
    int status = 0;
    return ProcWaitChild(pid, &status) == pid ? status : -1;
}

}  // namespace

int ProcSpawn(const char *const argv[], const ProcRedirect &redirect) { return Spawn(argv, redirect, nullptr); }

int ProcSpawnInput(const char *const argv[], std::string_view input, const ProcRedirect &redirect) {
    return Spawn(argv, redirect, &input);
}

int ProcSpawnWords(const std::vector<std::string> &words, const ProcRedirect &redirect) {
    std::vector<const char *> argv;
    for (const std::string &w : words) {
        if (!w.empty()) {
            argv.push_back(w.c_str());
        }
    }
    argv.push_back(nullptr);
    return ProcSpawn(argv.data(), redirect);  // path-ok: the core's spawn itself: every caller's run is checked
}

int ProcSpawnWords(std::initializer_list<std::string_view> words, const ProcRedirect &redirect) {
    // path-ok: the core's spawn itself: every caller's run is checked
    return ProcSpawnWords(std::vector<std::string>(words.begin(), words.end()), redirect);
}

}  // namespace vlibc
