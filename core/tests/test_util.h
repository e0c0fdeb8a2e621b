// Temporary files for the tests of functions that take paths.
#ifndef CORE_TESTS_TEST_UTIL_H
#define CORE_TESTS_TEST_UTIL_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <grp.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vlibc/err.h"

namespace coretest {

// A whole file as bytes ("" when it cannot be read), and a file written whole.
inline std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void WriteText(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Makes path a sparse file of size bytes (nothing written); false on failure.
inline bool MakeSparse(const std::string &path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

class TempDir {
public:
    TempDir() {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vlibc-test.XXXXXX";
        path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    std::string Write(const std::string &name, const std::string &content) const {
        std::string p = *this / name;
        WriteText(p, content);
        return p;
    }
    static std::string Read(const std::string &p) { return ReadText(p); }
    // Names in the directory, "." and ".." left out.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path_)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
};

// Runs fn as the user nobody in a forked child (the caller must be root); the
// child reports fn's result and the error code through a pipe.  rc is -100
// when the child could not report.
struct Outcome {
    int rc;
    int err;
};
template <typename Fn>
Outcome AsNobody(Fn fn) {
    int p[2];
    if (pipe(p) != 0) {
        return {-100, 0};
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        Outcome o{-100, 0};
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            o.rc = fn();
            o.err = VLIBCErrGet();
        }
        ssize_t n = write(p[1], &o, sizeof o);
        _exit(n == sizeof o ? 0 : 1);
    }
    close(p[1]);
    Outcome o{-100, 0};
    if (read(p[0], &o, sizeof o) != sizeof o) {
        o.rc = -100;
    }
    close(p[0]);
    int st;
    waitpid(pid, &st, 0);
    return o;
}

// A forked child running fn (its result is the exit status); Tell and Hear
// step it along through a pipe each way.
class Child {
public:
    explicit Child(std::function<int(Child &)> fn) {
        if (pipe2(down_, O_CLOEXEC) != 0 || pipe2(up_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << strerror(errno);
            return;
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(down_[1]);
            close(up_[0]);
            inChild_ = true;
            _exit(fn(*this));
        }
        close(down_[0]);
        close(up_[1]);
    }
    ~Child() {
        if (pid_ > 0 && !joined_) {
            kill(pid_, SIGKILL);
            Join();
        }
        close(inChild_ ? down_[0] : down_[1]);
        close(inChild_ ? up_[1] : up_[0]);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // To the other side, and from it ('\0' when it has gone).
    void Tell(char c) { (void)!write(inChild_ ? up_[1] : down_[1], &c, 1); }
    char Hear() {
        char c = 0;
        return read(inChild_ ? down_[0] : up_[0], &c, 1) == 1 ? c : '\0';
    }
    // Waits; the exit status, or 128 + the signal that ended it (-1: not ours).
    int Join() {
        if (!joined_) {
            int st = 0;
            joined_ = true;
            status_ = waitpid(pid_, &st, 0) == pid_ ? Decode(st) : -1;
        }
        return status_;
    }
    // Whether it has ended, without waiting; status() then holds Join()'s value.
    bool Done() {
        int st = 0;
        if (!joined_ && pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
            joined_ = true;
            status_ = Decode(st);
        }
        return joined_;
    }
    int status() const { return status_; }
    pid_t pid() const { return pid_; }

private:
    static int Decode(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }
    int down_[2] = {-1, -1};
    int up_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool inChild_ = false;
    bool joined_ = false;
    int status_ = -1;
};

// Another user at work beside the test: make runs over and over as uid (set with setresuid,
// no groups) in a child, on another core than the test's when there is one, until the object
// goes.  The child is at work when the constructor returns.
class Racer {
public:
    Racer(uid_t uid, std::function<void()> make) {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof saved_, &saved_);
        int cpus[2] = {-1, -1};
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c) {
            if (CPU_ISSET(c, &saved_)) {
                cpus[n++] = c;
            }
        }
        child_ = std::make_unique<Child>([uid, make, cpus](Child &self) {
            if (cpus[1] >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpus[1], &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) {
                return 100;
            }
            self.Tell('r');
            for (;;) {
                make();
            }
        });
        if (cpus[1] >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpus[0], &one);
            pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        }
        EXPECT_EQ('r', child_->Hear());
    }
    ~Racer() {
        child_.reset();
        if (pinned_) {
            sched_setaffinity(0, sizeof saved_, &saved_);
        }
    }
    Racer(const Racer &) = delete;
    Racer &operator=(const Racer &) = delete;

private:
    cpu_set_t saved_;
    bool pinned_ = false;
    std::unique_ptr<Child> child_;
};

// Mounts n small tmpfs at base/0 ... base/(n-1), the i-th with source(i) as
// its source, so that the mount table runs over several pages (in the
// sandbox: the mounts go with its mount namespace).  false with errno.
inline bool MountMany(const std::string &base, int n, const std::function<std::string(int)> &source) {
    std::error_code ec;
    for (int i = 0; i < n; ++i) {
        const std::string dir = base + "/" + std::to_string(i);
        std::filesystem::create_directories(dir, ec);
        if (mount(source(i).c_str(), dir.c_str(), "tmpfs", 0, "size=4k") != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace coretest

#endif
