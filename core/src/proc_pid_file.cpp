#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_pid_file");

extern "C" int VLIBCProcPidFileSet(const char *szPath) {
    if (!szPath) {
        return -1;
    }
    vlibc::UniqueFile fp(fopen(szPath, "w"));
    if (!fp) {
        return -1;
    }
    fprintf(fp.get(), "%u\n", static_cast<unsigned>(getpid()));
    return fp.reset() == 0 ? 0 : -1;
}

extern "C" int VLIBCProcPidFileGet(const char *szPath) {
    if (!szPath) {
        return -1;
    }
    vlibc::UniqueFile fp(fopen(szPath, "r"));
    if (!fp) {
        return -1;
    }
    unsigned pid = 0;
    if (fscanf(fp.get(), "%u\n", &pid) != 1) {
        return 0;
    }
    return static_cast<int>(pid);
}

extern "C" int VLIBCProcSignalByPidFile(const char *szPath, int sig) {
    if (!szPath || sig < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int pid = VLIBCProcPidFileGet(szPath);
    if (pid <= 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (kill(pid, sig) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return -1;
    }
    return 0;
}

extern "C" int VLIBCProcAliveByPidFile(const char *szPath) {
    return VLIBCProcIsPidAlive(VLIBCProcPidFileGet(szPath));
}
