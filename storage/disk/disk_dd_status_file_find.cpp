// The progress file of a running dd copy of a device.
#include <glob.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "disk_internal.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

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
    const std::string pattern = "/tmp/vexodd." + GlobEscape(BaseName(szDevPath)) + ".*";
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) != 0) {
        globfree(&g);
        return -1;
    }
    vlibc::ScopeExit freeGlob([&] { globfree(&g); });
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char *file = g.gl_pathv[i];
        const int pid = atoi(strrchr(file, '.') + 1);
        if (VLIBCProcIsPidAlive(pid)) {
            *pFile = file;
            *pPid = pid;
            return 0;
        }
        unlink(file);  // left behind by a copy that has ended
    }
    return -1;
}

}  // namespace vexodisk
