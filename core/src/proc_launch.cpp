#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vlibc/impl/child.h"

extern char **environ;

namespace vlibc {

ProcLaunch::ProcLaunch() {
    if (posix_spawn_file_actions_init(&actions_) != 0) {
        return;
    }
    if (posix_spawnattr_init(&attr_) != 0) {
        posix_spawn_file_actions_destroy(&actions_);
        return;
    }
    ready_ = true;
}

ProcLaunch::~ProcLaunch() {
    if (ready_) {
        posix_spawnattr_destroy(&attr_);
        posix_spawn_file_actions_destroy(&actions_);
    }
}

void ProcLaunch::Dup(int fd, int target) {
    // glibc clears the close-on-exec flag of a descriptor copied onto itself.
    if (!ready_ || fd < 0 || posix_spawn_file_actions_adddup2(&actions_, fd, target) != 0) {
        broken_ = true;
    }
}

void ProcLaunch::Open(int target, const char *path, int flags) {
    if (!ready_ || posix_spawn_file_actions_addopen(&actions_, target, path, flags, 0) != 0) {
        broken_ = true;
    }
}

void ProcLaunch::StreamsToDevNull() {
    Open(STDIN_FILENO, "/dev/null", O_RDWR);  // path-ok: /dev/null
    Dup(STDIN_FILENO, STDOUT_FILENO);
    Dup(STDIN_FILENO, STDERR_FILENO);
}

void ProcLaunch::Keep(int fd) {
    if (fd <= STDERR_FILENO) {
        return;
    }
    Dup(fd, fd);
    keep_.push_back(fd);
}

void ProcLaunch::Detach() {
    flags_ |= POSIX_SPAWN_SETSID;
    if (!ready_ || posix_spawn_file_actions_addchdir_np(&actions_, "/") != 0) {
        broken_ = true;
    }
}

namespace {

// The file execvp would hand to /bin/sh: path itself when it names a folder,
// else the first executable regular file of that name along PATH.
bool ShellTarget(const char *path, bool search, std::string &out) {
    if (!search || strchr(path, '/')) {
        out = path;
        return true;
    }
    const char *list = getenv("PATH");
    std::string dirs = list ? list : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + path;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&  // path-ok: PATH's folders, as execvp
            access(candidate.c_str(), X_OK) == 0) {  // path-ok: as execvp
            out = candidate;
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

}  // namespace

pid_t ProcLaunch::StartOnce(const char *path, char *const argv[], char *const envp[], bool search) {
    pid_t pid = -1;
    // path-ok: the core's spawn itself: every caller's run is checked
    const int rc = search ? posix_spawnp(&pid, path, &actions_, &attr_, argv, envp ? envp : environ)
                          // path-ok: the core's spawn itself: every caller's run is checked
                          : posix_spawn(&pid, path, &actions_, &attr_, argv, envp ? envp : environ);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

pid_t ProcLaunch::Start(const char *path, char *const argv[], char *const envp[], bool search) {
    notExecuted_ = false;
    if (!ready_ || broken_ || !path || !argv) {
        errno = ready_ && path && argv ? EBADF : EINVAL;
        return -1;
    }
    // The rest closed, after the streams were put in place: between the
    // standard streams and the highest kept descriptor each open one that
    // would reach the program is closed alone, the others all at once.
    std::sort(keep_.begin(), keep_.end());
    keep_.erase(std::unique(keep_.begin(), keep_.end()), keep_.end());
    const int from = keep_.empty() ? STDERR_FILENO + 1 : keep_.back() + 1;
    for (int fd = STDERR_FILENO + 1; fd < from; ++fd) {
        const int fl = fcntl(fd, F_GETFD);
        if (fl >= 0 && !(fl & FD_CLOEXEC) && !std::binary_search(keep_.begin(), keep_.end(), fd) &&
            posix_spawn_file_actions_addclose(&actions_, fd) != 0) {
            errno = ENOMEM;
            return -1;
        }
    }
    if (posix_spawn_file_actions_addclosefrom_np(&actions_, from) != 0 ||
        posix_spawnattr_setflags(&attr_, flags_) != 0) {
        errno = ENOMEM;
        return -1;
    }
    pid_t pid = StartOnce(path, argv, envp, search);
    if (pid < 0 && errno == ENOEXEC && search) {
        // No "#!" line: the shell reads it, as execvp would have it.
        std::string file;
        if (ShellTarget(path, search, file)) {
            std::vector<char *> shArgv{const_cast<char *>("/bin/sh"), file.data()};
            for (int i = 1; argv[0] && argv[i]; ++i) {
                shArgv.push_back(argv[i]);
            }
            shArgv.push_back(nullptr);
            pid = StartOnce("/bin/sh", shArgv.data(), envp, false);
            if (pid < 0 && errno != EAGAIN && errno != ENOMEM) {
                errno = ENOEXEC;
            }
        } else {
            errno = ENOEXEC;
        }
    }
    if (pid < 0) {
        // The clone itself fails only for want of processes or memory; any
        // other failure is the program's (or a stream's) in the child.
        notExecuted_ = errno != EAGAIN && errno != ENOMEM;
    }
    return pid;
}

}  // namespace vlibc
