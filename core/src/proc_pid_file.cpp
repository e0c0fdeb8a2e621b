#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "file_internal.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_pid_file");

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The one process a pid file names: a regular file that holds one decimal
// number above 0, with nothing around it but blanks and line ends.  0 for
// anything else: "-1" (every process to kill()), "-9 1" or "1 2" (a group, or
// a process the daemon never wrote), a FIFO that would block the reader.
int NamedPid(const char *path) {
    // path-ok: a pid file in root's own /var/run or a fixed name in sticky /tmp (root's own file only)
    vlibc::UniqueFd fd = vlibc::OpenRegular(path);
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        return 0;
    }
    std::string text;
    if (st.st_size > 64 || !vlibc::ReadAll(fd.get(), text) || text.size() > 64) {
        return 0;
    }
    std::string_view s(text);
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    long long pid = 0;
    for (char c : s) {
        if (c < '0' || c > '9' || (pid = pid * 10 + (c - '0')) > INT_MAX) {
            return 0;
        }
    }
    return static_cast<int>(pid);
}

}  // namespace

extern "C" int VLIBCProcPidFileSet(const char *szPath) {
    if (!szPath) {
        return -1;
    }
    // Replaced whole: a link or FIFO at the name is never written through.
    // A failure leaves the error state as the caller had it.
    const vlibc::ErrState before;
    char text[32];
    snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(getpid()));
    if (vlibc::ReplaceFile(kUnit, szPath, text, vlibc::CreationMode()) != 1) {
        before.Restore();
        return -1;
    }
    return 0;
}

extern "C" int VLIBCProcPidFileGet(const char *szPath) {
    if (!szPath) {
        return -1;
    }
    // path-ok: a pid file in root's own /var/run or a fixed name in sticky /tmp (root's own file only)
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(szPath);
    if (!fp) {
        return -1;
    }
    unsigned pid = 0;
    if (fscanf(fp.get(), "%u\n", &pid) != 1) {
        return 0;
    }
    return static_cast<int>(pid);
}

extern "C" int VLIBCProcSignalByPidFile(const char *szPath, int sig) try {
    if (!szPath || sig < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int pid = NamedPid(szPath);
    if (pid <= 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (kill(pid, sig) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VLIBCProcAliveByPidFile(const char *szPath) {
    return szPath ? VLIBCProcIsPidAlive(NamedPid(szPath)) : 0;
}
