// Temporary files for the tests of functions that take paths.
#ifndef CORE_TESTS_TEST_UTIL_H
#define CORE_TESTS_TEST_UTIL_H

#include <dirent.h>
#include <grp.h>
#include <stdio.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vlibc/err.h"

namespace coretest {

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
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    static std::string Read(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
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

}  // namespace coretest

#endif
