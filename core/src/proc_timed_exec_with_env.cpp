#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "vlibc/impl/child.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_timed_exec_with_env");

// At most this many arguments follow the program; later ones are not passed.
static constexpr int kMaxEnvArgs = 30;
// Between SIGTERM and SIGKILL at the limit.
static constexpr useconds_t kKillDelayUs = 500;

// The self-pipe of the timed run (read end, write end); -1 outside a run.
static int g_sigchldPipe[2] = {-1, -1};

static void OnSigchld(int) {
    int saved = errno;
    if (g_sigchldPipe[1] >= 0) {
        char zero = 0;
        ssize_t n = write(g_sigchldPipe[1], &zero, 1);
        (void)n;
    }
    errno = saved;
}

static void DrainPipe(int fd) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

static long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the child ends or the limit passes.  Another child's SIGCHLD, or
// an interruption, does not end the wait: the limit holds for this child.
// true when the child was reaped here (*status set), false otherwise; *timedOut
// tells whether the limit passed.
static bool WaitWithLimit(pid_t pid, int limitSec, int *status, bool *timedOut) {
    *timedOut = false;
    const long long deadline = NowMs() + static_cast<long long>(limitSec) * 1000;
    for (;;) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            *timedOut = true;
            return false;
        }
        struct pollfd pfd = {g_sigchldPipe[0], POLLIN, 0};
        int n = poll(&pfd, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (n < 0 && errno != EINTR) {
            return false;  // the wait itself failed: go on without a limit
        }
        if (n > 0) {
            DrainPipe(g_sigchldPipe[0]);
        }
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            return false;  // gone already: the plain wait below says how
        }
    }
}

namespace vlibc {

int ProcTimedRun(int iLimit, const char *szPath, char *const args[], char *const envp[]) {
    struct sigaction oldAct {};
    sigaction(SIGCHLD, nullptr, &oldAct);
    // The pipe is the call's own: it never reaches the program.
    if (pipe2(g_sigchldPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_sigchldPipe[0] = g_sigchldPipe[1] = -1;
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    struct sigaction act {};
    act.sa_handler = OnSigchld;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    sigaction(SIGCHLD, &act, nullptr);
    // A caller that blocks SIGCHLD would hold the wait to the limit.
    sigset_t chld, oldMask;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &chld, &oldMask);

    // Streams on /dev/null, a session of its own, "/" as its directory; the
    // lock streams, as every descriptor above 2, stay with this process.
    int rc = -1;
    vlibc::ProcLaunch launch;
    launch.StreamsToDevNull();
    launch.Detach();
    const pid_t pid = launch.Start(szPath, args, envp);
    if (pid < 0 && launch.NotExecuted()) {
        rc = 255;  // as the child that could not execute the program ends
    }
    if (pid > 0) {
        int status = 0;
        bool timedOut = false;
        bool reaped = WaitWithLimit(pid, iLimit, &status, &timedOut);
        if (timedOut) {
            kill(pid, SIGTERM);
            usleep(kKillDelayUs);
            kill(pid, SIGKILL);
            VLIBC_ERR(VLIBC_E_TIMEOUT);
        }
        if (!reaped) {
            reaped = vlibc::ProcWaitChild(pid, &status) == pid;
        }
        if (timedOut) {
            rc = 0;
        } else if (reaped) {
            rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            rc = errno == ECHILD ? 0 : -1;
        }
    }

    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGCHLD, &oldAct, nullptr);
    if (rc == -1) {
        VLIBC_ERR(VLIBC_E_CHILD);
    }
    close(g_sigchldPipe[0]);
    close(g_sigchldPipe[1]);
    g_sigchldPipe[0] = g_sigchldPipe[1] = -1;
    return rc;
}

}  // namespace vlibc

extern "C" int VLIBCProcTimedExecWithEnv(int iLimit, const char *szPath, ...) try {
    VLIBC_CHECK_ARG(0 < iLimit, -1);
    VLIBC_CHECK_ARG(NULL != szPath && '\0' != szPath[0], -1);

    vlibc::ProcArgv argv(szPath);
    va_list ap;
    va_start(ap, szPath);
    argv.PushList(ap, kMaxEnvArgs);
    va_end(ap);
    return vlibc::ProcTimedRun(iLimit, szPath, argv.get(), nullptr);
} VLIBC_CATCH_ALL(-1)
