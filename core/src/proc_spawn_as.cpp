#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "vlibc/impl/child.h"
#include "vlibc/impl/child_as.h"
#include "vlibc/impl/guard.h"

extern char **environ;

namespace vlibc {

namespace {

constexpr size_t kChildStack = 64 * 1024;

struct AsUser {
    const char *const *argv;
    uid_t uid;
    gid_t gid;
    int inherit[2];
    int devNull;
    sigset_t mask;  // the caller's, put back before the exec
};

// The child shares the caller's memory until it execs (the caller waits meanwhile): it changes
// only its own state, through the system calls themselves (the C library's id changes would
// reach for the caller's threads).
int Child(void *p) {
    const AsUser *a = static_cast<const AsUser *>(p);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa {};
        if (sig != SIGKILL && sig != SIGSTOP && sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_DFL &&
            sa.sa_handler != SIG_IGN) {
            sa.sa_handler = SIG_DFL;
            sa.sa_flags = 0;
            sigaction(sig, &sa, nullptr);
        }
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (a->devNull >= 0) {
            dup2(a->devNull, fd);  // cloexec-ok: the child's own streams
        }
    }
    if (a->uid != static_cast<uid_t>(-1) &&
        (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, a->gid, a->gid, a->gid) != 0 ||
         syscall(SYS_setresuid, a->uid, a->uid, a->uid) != 0)) {
        _exit(127);
    }
    for (int keep : a->inherit) {
        if (keep > 2) {
            fcntl(keep, F_SETFD, 0);
        }
    }
    sigprocmask(SIG_SETMASK, &a->mask, nullptr);
    // path-ok: the core's spawn itself: every caller's run is checked
    execve(a->argv[0], const_cast<char *const *>(a->argv), environ);
    _exit(127);
}

}  // namespace

int ProcSpawnAsUser(const char *const argv[], uid_t uid, gid_t gid, const int inherit[2]) {
    if (!argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    // path-ok: /dev/null
    const UniqueFd devNull(open("/dev/null", O_RDWR | O_CLOEXEC));
    AsUser a{argv, uid, gid, {inherit ? inherit[0] : -1, inherit ? inherit[1] : -1}, devNull.get(), {}};
    const std::unique_ptr<char[]> stack(new char[kChildStack]);
    SigchldWaitableGuard sigchld;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &a.mask);
    const pid_t pid = clone(Child, stack.get() + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &a);
    const int err = errno;
    pthread_sigmask(SIG_SETMASK, &a.mask, nullptr);
    if (pid < 0) {
        errno = err;
        return -1;
    }
    int status = 0;
    return ProcWaitChild(pid, &status) == pid ? status : -1;
}

}  // namespace vlibc
