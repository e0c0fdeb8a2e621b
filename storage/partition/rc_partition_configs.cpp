// Start, size and type of one partition, as the platform's sfdisk reports them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/partition.h"

VLIBC_UNIT("rc_partition_configs");

namespace {

constexpr char kSfdisk[] = "/sbin/sfdisk";
// The command line this read stands for must fit a 64-byte buffer.
constexpr size_t kCmdBuf = 64;
// The first output line is read in at most 255 characters.
constexpr int kLineBuf = 256;

// Runs sfdisk with argv and reads the first line of its output into line; the rest is read
// and dropped so the child can finish.  false when nothing could be run or read.
bool ReadFirstLine(char *const argv[], char (&line)[kLineBuf]) {
    vlibc::ProcReader sfdisk;
    if (!sfdisk.Open(argv[0], argv) || !sfdisk.get()) {
        return false;
    }
    return fgets(line, kLineBuf, sfdisk.get()) != nullptr;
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
    // disk is the tail of szDisk, so it ends with szDisk's NUL.
    int n = snprintf(cmd, sizeof cmd, "/sbin/sfdisk -l -uS -N%d /dev/%s 2>/dev/null", iPart, disk.data());
    if (n < 0 || size_t(n) >= sizeof cmd) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string part = "-N" + std::to_string(iPart);
    std::string dev = "/dev/" + std::string(disk);
    vlibc::ProcArgv argv(kSfdisk);
    for (const char *arg : {"-l", "-uS", part.c_str(), dev.c_str()}) {
        argv.Push(arg);
    }

    char line[kLineBuf];
    if (!ReadFirstLine(argv.get(), line)) {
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
