// Files of a fixture tree, and its removal.
#include <dirent.h>
#include <stdio.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "sandbox/sandbox_internal.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace vexotest::internal {

// RESOLVE_IN_ROOT makes the kernel treat rootfd as "/", so a fixture link to /etc/x or a ".."
// lands inside the tree, not on the host. On failure the Fd is empty and errno still holds the
// reason, which the callers read.
Fd OpenIn(int rootfd, const std::string &rel, int flags, mode_t mode) {
    struct open_how how = {};
    how.flags = uint64_t(flags | O_CLOEXEC);
    // openat2 refuses a non-zero mode without O_CREAT (EINVAL), where open would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_IN_ROOT;
    return Fd(int(syscall(SYS_openat2, rootfd, rel.empty() ? "." : rel.c_str(), &how, sizeof how)));
}

// Returns an O_PATH descriptor of the last directory; an empty rel gives the root itself. The
// mode, cut by the umask, goes to directories made here, while existing ones keep theirs.
Fd MakeDirsIn(int rootfd, const std::string &rel, mode_t mode) {
    Fd dir = OpenIn(rootfd, "", O_PATH | O_DIRECTORY);
    std::string sofar;
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) {
            end = rel.size();
        }
        std::string name = rel.substr(start, end - start);
        start = end + 1;
        if (name.empty()) {
            continue;
        }
        // "a//b" opens "a", then "a/b". The whole prefix is looked up from rootfd each time:
        // relative to dir, a link such as "../x" would take dir for the root.
        sofar += (sofar.empty() ? "" : "/") + name;
        Fd next = OpenIn(rootfd, sofar, O_PATH | O_DIRECTORY);
        if (!next && errno == ENOENT) {
            // EEXIST means somebody else made it meanwhile, or the name is a dangling link; in the
            // second case the next open fails and is reported.
            if (mkdirat(dir.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
                Fail("cannot make directory /" + sofar, errno);
            }
            next = OpenIn(rootfd, sofar, O_PATH | O_DIRECTORY);
        }
        if (!next) {
            Fail("cannot open directory /" + sofar, errno);
        }
        dir = std::move(next);
    }
    return dir;
}

// "etc/passwd" gives "etc"; "passwd" gives "", which MakeDirsIn takes as the root.
static std::string Parent(const std::string &rel) {
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? "" : rel.substr(0, slash);
}

void WriteIn(int rootfd, const std::string &rel, std::string_view content, mode_t mode) {
    MakeDirsIn(rootfd, Parent(rel));
    Fd fd = OpenIn(rootfd, rel, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (!fd) {
        Fail("cannot write /" + rel, errno);
    }
    for (size_t done = 0; done < content.size();) {
        ssize_t n = write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno != EINTR) {
            Fail("cannot write /" + rel, errno);
        }
        // An interrupted write counts as no progress, so the same bytes are tried again.
        done += n > 0 ? size_t(n) : 0;
    }
    // The mode given to open is cut by the umask and ignored for a file that was already there.
    fchmod(fd.get(), mode);
}

// Repeating a call is fine: an existing link with the same target is accepted, anything else in
// its place fails.
void SymlinkIn(int rootfd, const std::string &target, const std::string &rel) {
    Fd dir = MakeDirsIn(rootfd, Parent(rel));
    std::string name = rel.substr(rel.rfind('/') + 1);
    if (symlinkat(target.c_str(), dir.get(), name.c_str()) == 0) {
        return;
    }
    // readlinkat may overwrite errno, and the failure to report is symlinkat's.
    int e = errno;
    char buf[4096];
    ssize_t n = readlinkat(dir.get(), name.c_str(), buf, sizeof buf);
    if (e != EEXIST || n < 0 || std::string(buf, size_t(n)) != target) {
        Fail("cannot make symlink /" + rel, e);
    }
}

// A file that cannot be opened gives nullopt, an empty one an empty string.
std::optional<std::string> ReadIn(int rootfd, const std::string &rel) {
    Fd fd = OpenIn(rootfd, rel, O_RDONLY);
    if (!fd) {
        return std::nullopt;
    }
    std::string s;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        s.append(buf, size_t(n > 0 ? n : 0));
    }
    return s;
}

// Empties the directory dirfd of the file system dev.  It runs in a forked child of a process
// that may have threads, so it makes system calls only: no allocation.  Entries that stay
// (mount points, failures) end the passes once a pass removes nothing.
static void RemoveEntries(int dirfd, dev_t dev) {
    alignas(dirent64) char buf[8192];
    for (bool removed = true; removed;) {
        removed = false;
        // Removing entries can shift the ones not yet read, so each pass starts again from the
        // beginning.
        lseek(dirfd, 0, SEEK_SET);
        long n;
        while ((n = syscall(SYS_getdents64, dirfd, buf, sizeof buf)) > 0) {
            for (long off = 0; off < n;) {
                const dirent64 *d = reinterpret_cast<const dirent64 *>(buf + off);
                off += d->d_reclen;
                const char *name = d->d_name;
                struct statx st;
                if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 ||
                    statx(dirfd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0) {
                    continue;
                }
                if (S_ISDIR(st.stx_mode)) {
                    // The attribute also shows a bind mount of the same file system, which the
                    // device number cannot; the device check covers kernels that do not report the
                    // attribute.
                    bool mount_root = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                                      (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
                    if (mount_root || makedev(st.stx_dev_major, st.stx_dev_minor) != dev) {
                        continue;  // another file system is mounted here: leave it alone
                    }
                    int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) {
                        RemoveEntries(sub, dev);
                        close(sub);
                    }
                }
                // A directory that still holds something fails here and does not count as
                // progress, which lets the loop end.
                removed |= unlinkat(dirfd, name, S_ISDIR(st.stx_mode) ? AT_REMOVEDIR : 0) == 0;
            }
        }
    }
}

// Best effort: a missing path or a symlink is left as it is, and the final rmdir fails if a mount
// point stayed below.
void RemoveTree(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        return;
    }
    if (fstat(fd, &st) == 0) {
        RemoveEntries(fd, st.st_dev);
    }
    close(fd);
    rmdir(path.c_str());
}

// The child blocks on the pipe until its last write end closes, by the destructor or by the death
// of the test however it comes, and then removes dir.
Reaper::Reaper(const std::string &dir) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        Fail("pipe", errno);
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close(p[0]);
        close(p[1]);
        Fail("fork", e);
    }
    if (pid == 0) {
        // Keep only the read end: no other descriptor of the test (a loop device, another
        // reaper's pipe, the test's output) may outlive the test in this child.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            // A Ctrl-C reaches the whole process group; the child has to survive it to clean up.
            signal(sig, SIG_IGN);
        }
        if (p[0] > 3) {
            close_range(3, unsigned(p[0] - 1), 0);
        }
        // With p[0] = 7 the calls close 3 to 6 and 8 upwards. That includes the child's own copy
        // of the write end, which would keep the read below from ever seeing the end.
        close_range(unsigned(p[0] + 1), ~0U, 0);
        int null = open("/dev/null", O_RDWR);
        for (int i = 0; i < 3 && null >= 0; ++i) {
            dup2(null, i);
        }
        if (null > 2) {
            close(null);
        }
        char c;
        for (ssize_t n; (n = read(p[0], &c, 1)) != 0;) {
            if (n < 0 && errno != EINTR) {
                break;
            }
        }
        RemoveTree(dir);
        // Skips the exit handlers and stdio buffers copied from the test.
        _exit(0);
    }
    close(p[0]);
    keep_ = Fd(p[1]);
    pid_ = pid;
}

Reaper::~Reaper() {
    // Closing comes before waiting, or the child would never finish. After the wait its removal is
    // over.
    keep_.reset();
    while (pid_ > 0 && waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace vexotest::internal
