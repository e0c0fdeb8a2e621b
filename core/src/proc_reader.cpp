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
    // The pipe's descriptors are close-on-exec; the copy on standard output is not.
    ProcLaunch launch;
    launch.Dup(wr.get(), STDOUT_FILENO);
    launch.Open(STDERR_FILENO, "/dev/null", O_WRONLY);  // path-ok: /dev/null
    sigchld_.emplace();
    // A path without a '/' is looked up in PATH, as the shell does.
    pid_t pid = launch.Start(path, argv, nullptr, !strchr(path, '/'));
    if (pid < 0) {
        if (!launch.NotExecuted()) {
            int err = errno;
            sigchld_.reset();
            errno = err;
            return false;
        }
        // As a child that could not execute the program: no output, 255.
        sigchld_.reset();
        noChild_ = true;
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
    if (noChild_) {
        noChild_ = false;
        if (fp_) {
            fclose(fp_);
            fp_ = nullptr;
        }
        return 255;
    }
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
