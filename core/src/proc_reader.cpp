#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vlibc/impl/child.h"
#include "vlibc_internal.h"

namespace vlibc {

bool ProcReader::Open(const char *path, char *const argv[]) {
    Close();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd rd(fds[0]);
    UniqueFd wr(fds[1]);
    sigchld_.emplace();
    pid_t pid = ProcForkFlushed();
    if (pid < 0) {
        int err = errno;
        sigchld_.reset();
        errno = err;
        return false;
    }
    if (pid == 0) {
        // The pipe's descriptors are close-on-exec; the copy on standard output is not.
        int out = wr.get() == STDOUT_FILENO ? fcntl(STDOUT_FILENO, F_SETFD, 0) : dup2(wr.get(), STDOUT_FILENO);
        if (out < 0) {
            _exit(255);
        }
        int null = open("/dev/null", O_WRONLY);  // path-ok: /dev/null
        if (null >= 0 && null != STDERR_FILENO) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
        if (!strchr(path, '/')) {
            execvp(path, argv);  // looked up in PATH, as the shell does
            _exit(255);
        }
        ProcExecOrExit(path, argv, nullptr);
    }
    wr.reset();
    pid_ = pid;
    fp_ = fdopen(rd.get(), "r");
    if (fp_) {
        rd.release();
    }
    // Without a stream the pipe closes here: the child sees no reader and ends.
    return true;
}

int ProcReader::Close() {
    if (pid_ < 0) {
        return -1;
    }
    if (fp_) {
        char drain[4096];
        while (fread(drain, 1, sizeof drain, fp_) > 0) {
        }
        fclose(fp_);
        fp_ = nullptr;
    }
    int status = 0;
    pid_t got = ProcWaitChild(pid_, &status);
    pid_ = -1;
    sigchld_.reset();
    return got >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vlibc
