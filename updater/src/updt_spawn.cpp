#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "updt_internal.h"

namespace updt {

bool CmdText(std::string &out, size_t cbBuf, const char *fmt, ...) {
    out.clear();
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0 || size_t(n) + 1 > cbBuf) {
        va_end(ap2);
        return false;
    }
    out.resize(size_t(n));
    vsnprintf(out.data(), size_t(n) + 1, fmt, ap2);
    va_end(ap2);
    return true;
}

static void MoveTo(int fd, int target) {
    if (fd >= 0 && fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

int Spawn(const char *const argv[], const Redirect &redirect) {
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    vlibc::UniqueFd own;
    int out = redirect.fd;
    if (out < 0 && redirect.out != nullptr) {
        own = redirect.append ? vlibc::OpenFixedName(redirect.out, O_WRONLY | O_APPEND, vlibc::FixedName::kCreate)
                              : vlibc::OpenFixedName(redirect.out, O_WRONLY, vlibc::FixedName::kFresh);
        if (!own) {
            return W_EXITCODE(1, 0);  // as the shell ends a line whose redirection fails
        }
        out = own.get();
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // The output first: its descriptor may be one of the three.  It closes on exec.
        if (out >= 0 && out != 1) {
            dup2(out, 1);
        } else if (out == 1) {
            fcntl(1, F_SETFD, 0);
        }
        MoveTo(open("/dev/null", O_RDONLY), 0);
        if (out < 0 && redirect.quiet) {
            MoveTo(open("/dev/null", O_WRONLY), 1);
        }
        if (redirect.quiet) {
            MoveTo(open("/dev/null", O_WRONLY), 2);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid ? status : -1;
}

int ExitStatusOf(int status) {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Execv(const char *const argv[], const char *szShown, const Redirect &redirect) {
    int status = Spawn(argv, redirect);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return 0;
    }
    UPDT_ERR_LOG("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__,
                 szShown ? szShown : argv[0], ExitStatusOf(status));
    return -1;
}

}  // namespace updt
