// Mounting a disk's system partition for a look at the system installed there.
//
// The lines carry only the system-partition device and fixed mount points, so
// they run through the shell as written.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "updt_internal.h"
#include "vexo/fs.h"
#include "vexo/updater.h"

namespace {

// The shell could not be started at all, the line ended by a signal, or a line
// that does not fit.  (A shell whose exec fails exits 127, which comes back as
// that exit status.)
constexpr int kShellFailed = 255;

// Runs one shell line built in a 1024-byte buffer: 0, the line's non-zero exit
// status, or 255.
int RunLine(const std::string &line) {
    fflush(nullptr);
    // path-ok: the lines below: the system disk's device node and the callers' fixed mount points
    int status = system(line.c_str());
    if (status == -1 || !WIFEXITED(status)) {
        return kShellFailed;
    }
    return WEXITSTATUS(status);
}

struct FSInfoDeleter {
    void operator()(FS_INFO *p) const { FSInfoFree(p); }
};

}  // namespace

extern "C" int MountRootPartition(const char *szDev, const char *szMountPoint) try {
    if (!szDev || !szMountPoint) {
        UPDT_ERR_LOG("bad parameters");
        return kShellFailed;
    }
    std::string line;
    int rc = kShellFailed;
    if (updt::CmdText(line, 1024, "/bin/mkdir -p %s > /dev/null 2>&1", szMountPoint)) {
        rc = RunLine(line);  // path-ok: the callers' fixed mount point
    }
    if (rc != 0) {
        UPDT_ERR_LOG("fail to make directory :%s", szMountPoint);
        return rc;
    }

    FS_INFO *pRaw = nullptr;
    const int found = FSInfoGet(szMountPoint, &pRaw);
    std::unique_ptr<FS_INFO, FSInfoDeleter> info(pRaw);
    if (found > 0 && info && strcmp(info->szDevice, szDev) == 0) {
        UPDT_ERR_LOG("already mounted. dev=%s, path=%s", szDev, szMountPoint);
        return 0;
    }

    rc = kShellFailed;
    if (updt::CmdText(line, 1024, "/bin/mount %s %s", szDev, szMountPoint)) {
        rc = RunLine(line);  // path-ok: the system disk's device node and the callers' fixed mount point
    }
    if (rc != 0) {
        UPDT_ERR_LOG("mount root partition failed. devPath=%s, path=%s", szDev, szMountPoint);
        return rc;
    }
    return 0;
} UPDT_CATCH_ALL(kShellFailed)

extern "C" int UnmountPath(const char *szMountPoint) try {
    if (!szMountPoint) {
        UPDT_ERR_LOG("bad parameters");
        return kShellFailed;
    }
    std::string line;
    if (!updt::CmdText(line, 1024, "/bin/umount -f %s", szMountPoint)) {
        return kShellFailed;
    }
    return RunLine(line);  // path-ok: the callers' fixed mount point
} UPDT_CATCH_ALL(kShellFailed)
