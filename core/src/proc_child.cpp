#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vlibc/impl/child.h"

namespace vlibc {

void ProcStreamsToDevNull() {
    // The child's own streams: they must stay open across its exec, and so does the descriptor
    // when it is one of them (a stream that was closed), which O_CLOEXEC would not let it.
    int fd = open("/dev/null", O_RDWR);  // path-ok: /dev/null  cloexec-ok: becomes the streams
    if (fd < 0) {
        return;
    }
    dup2(fd, STDIN_FILENO);   // cloexec-ok: the child's own streams
    dup2(fd, STDOUT_FILENO);  // cloexec-ok: the child's own streams
    dup2(fd, STDERR_FILENO);  // cloexec-ok: the child's own streams
    if (fd > STDERR_FILENO) {
        close(fd);
    }
}

pid_t ProcForkFlushed() {
    fflush(nullptr);
    return fork();
}

pid_t ProcWaitChild(pid_t pid, int *status) {
    pid_t rc;
    do {
        rc = waitpid(pid, status, 0);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

SigchldWaitableGuard::SigchldWaitableGuard() {
    if (sigaction(SIGCHLD, nullptr, &old_) != 0) {
        return;
    }
    // SIG_IGN reaps children as SA_NOCLDWAIT does, and a program started
    // with it would inherit it.
    struct sigaction act = old_;
    if (act.sa_handler == SIG_IGN && !(act.sa_flags & SA_SIGINFO)) {
        act.sa_handler = SIG_DFL;
    } else if (!(act.sa_flags & SA_NOCLDWAIT)) {
        return;
    }
    act.sa_flags &= ~SA_NOCLDWAIT;
    restore_ = sigaction(SIGCHLD, &act, nullptr) == 0;
}

SigchldWaitableGuard::~SigchldWaitableGuard() {
    if (restore_) {
        sigaction(SIGCHLD, &old_, nullptr);
    }
}

}  // namespace vlibc
