// Start, size and type of one partition, as the platform's sfdisk reports them.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "vexo/partition.h"
#include "vlibc_internal.h"

VLIBC_UNIT("rc_partition_configs");

namespace {

constexpr char kSfdisk[] = "/sbin/sfdisk";
// The command line this read stands for must fit a 64-byte buffer.
constexpr size_t kCmdBuf = 64;
// The first output line is read in at most 255 characters.
constexpr int kLineBuf = 256;

// Runs sfdisk with argv, its standard output on a pipe and its errors on /dev/null, and reads
// the first line of the output into line.  The rest of the output is read and dropped so the
// child can finish, and the child is waited for.  false when nothing could be run or read.
bool ReadFirstLine(const char *const argv[], char (&line)[kLineBuf]) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    vlibc::UniqueFd rd(fds[0]);
    vlibc::UniqueFd wr(fds[1]);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // The pipe's descriptors are close-on-exec; the copy on standard output is not.
        int out = wr.get() == STDOUT_FILENO ? fcntl(STDOUT_FILENO, F_SETFD, 0)
                                            : dup2(wr.get(), STDOUT_FILENO);
        if (out < 0) {
            _exit(127);
        }
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0 && null != STDERR_FILENO) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    wr.reset();

    bool got = false;
    if (FILE *fp = fdopen(rd.get(), "r")) {
        vlibc::UniqueFile in(fp);
        rd.release();
        got = fgets(line, kLineBuf, fp) != nullptr;
        char drain[4096];
        while (fread(drain, 1, sizeof drain, fp) > 0) {
        }
    } else {
        rd.reset();  // the child sees a closed pipe and ends
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return got;
}

// The next field of the line: a run of characters other than blank and tab.  Sets *end to the
// character that ends it.
std::string_view NextField(const char *&p, const char **end) {
    p += strspn(p, " \t");
    size_t n = strcspn(p, " \t");
    std::string_view field(p, n);
    *end = p + n;
    p += n;
    return field;
}

}  // namespace

extern "C" int64_t RCPartitionConfigs(int iPart, const char *szDisk, uint64_t *pStart, int *pType) try {
    if (iPart < 1 || !szDisk || !pStart || !pType) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string_view disk(szDisk);
    if (disk.substr(0, 5) == "/dev/") {
        disk.remove_prefix(5);
    }
    // The disk name goes to sfdisk as one argument, never through a shell; the line the shell
    // would have run still has to fit its buffer.
    char cmd[kCmdBuf];
    int n = snprintf(cmd, sizeof cmd, "%s -l -uS -N%d /dev/%.*s 2>/dev/null", kSfdisk, iPart,
                     int(disk.size()), disk.data());
    if (n < 0 || size_t(n) >= sizeof cmd) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string part = "-N" + std::to_string(iPart);
    std::string dev = "/dev/" + std::string(disk);
    const char *const argv[] = {kSfdisk, "-l", "-uS", part.c_str(), dev.c_str(), nullptr};

    char line[kLineBuf];
    if (!ReadFirstLine(argv, line)) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }

    // device, start, end, size, type; the type must be followed by a blank or a tab.
    std::string fields[5];
    const char *p = line;
    const char *end = line;
    for (std::string &f : fields) {
        f = NextField(p, &end);
        if (f.empty() || (*end != ' ' && *end != '\t')) {
            VLIBC_ERR(VLIBC_E_NOTFOUND);
            return -1;
        }
    }
    uint64_t start = strtoull(fields[1].c_str(), nullptr, 10);
    int64_t size = strtoll(fields[3].c_str(), nullptr, 10);
    int type = int(strtol(fields[4].c_str(), nullptr, 16));
    *pStart = start;
    *pType = type;
    return size;
} VLIBC_CATCH_ALL(-1)
