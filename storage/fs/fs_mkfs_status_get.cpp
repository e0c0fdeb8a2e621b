// The progress of a running mkfs.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads one "done/total" line from the progress file that belongs to a device and hands both
// numbers to the caller. The outputs are written only after both numbers parse, so on -1 they keep
// their old values.
VLIBC_UNIT("fs_mkfs_status_get");

extern "C" int VEXOFSMkfsStatusGet(const char *szDev, uint64_t *pDone, uint64_t *pTotal) try {
    if (!szDev || !pDone || !pTotal) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string path;
    if (!vexofs::ProgressPath(VEXO_FS_MKFS_PROGRESS, szDev, &path)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    vlibc::UniqueFile fp(vexofs::ProgressFileOpen(path));
    if (!fp) {
        // The log call may change errno, so it is copied first; ENOENT is then told apart from
        // other open failures.
        const int err = errno;
        VLIBC_LOG(LOG_DEBUG, "Failed to open file: %s , errno : %m", path.c_str());
        VLIBC_ERR(err == ENOENT ? VLIBC_E_MISSING : VLIBC_E_OPEN);
        return -1;
    }
    char line[64] = {};  // the first 63 characters
    unsigned long done = 0, total = 0;
    // A line "512/2048" gives done 512 and total 2048; an empty file or "512" alone fails.
    if (!fgets(line, sizeof line, fp.get()) || sscanf(line, "%lu/%lu", &done, &total) != 2) {
        line[strcspn(line, "\n")] = '\0';
        VLIBC_LOG(LOG_ERR, "Failed to sscanf '%s' from file: %s , errno : %m", line, path.c_str());
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return -1;
    }
    *pDone = done;
    *pTotal = total;
    return 0;
} VLIBC_CATCH_ALL(-1)
