// The progress file of a running dd copy of a device.
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk_internal.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace {

// The name with the glob pattern characters escaped: a device name only ever
// matches its own files.
std::string GlobEscape(const char *name) {
    std::string out;
    for (const char *c = name; *c; ++c) {
        if (strchr("*?[]\\", *c)) {
            out += '\\';
        }
        out += *c;
    }
    return out;
}

}  // namespace

namespace vexodisk {

int DiskDDStatusFileFind(const char *szDevPath, std::string *pFile, int *pPid) {
    char pattern[4096];
    const int n = snprintf(pattern, sizeof pattern, "/tmp/vexodd.%s.*", GlobEscape(BaseName(szDevPath)).c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) {
        return -1;
    }
    glob_t g{};
    // path-ok: names in sticky /tmp matched, each looked at without following below
    if (glob(pattern, 0, nullptr, &g) != 0) {
        globfree(&g);
        return -1;
    }
    vlibc::ScopeExit freeGlob([&] { globfree(&g); });
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char *file = g.gl_pathv[i];
        // /tmp is everyone's: only a plain file of this user names a copy
        // whose process may be killed; others are left alone.
        struct stat st;
        // path-ok: a name in sticky /tmp, not followed: only this user's plain file counts
        if (lstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            continue;
        }
        const int pid = atoi(strrchr(file, '.') + 1);
        if (VLIBCProcIsPidAlive(pid)) {
            *pFile = file;
            *pPid = pid;
            return 0;
        }
        // path-ok: an entry in /tmp itself: unlink removes it, never what a link names
        unlink(file);  // left behind by a copy that has ended
    }
    return -1;
}

}  // namespace vexodisk
