// The paths of the running arrays.
#include <glob.h>
#include <stdio.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Lists running arrays as /dev/md paths. The names come from sysfs, and VEXORaidIsDetected then
// confirms each one, since an entry there does not prove that an array runs. With no entries the
// caller's list stays as it is and the result is 0.
VLIBC_UNIT("raid_path_enum");

extern "C" int VEXORaidPathEnum(VLIBC_SZLIST **ppList) {
    if (!ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    constexpr char kPattern[] = "/sys/block/md*";
    glob_t entries = {};
    vlibc::ScopeExit freeEntries([&] { globfree(&entries); });
    int rc = glob(kPattern, 0, nullptr, &entries);
    if (rc == GLOB_NOMATCH) {
        return 0;
    }
    if (rc != 0) {
        VLIBC_LOG(LOG_DEBUG, "failed to glob '%s', errno=%m", kPattern);
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    for (size_t i = 0; i < entries.gl_pathc; ++i) {
        int md = -1;
        // Names without a number right after "md", such as md_d0, are passed over.
        if (sscanf(entries.gl_pathv[i], "/sys/block/md%d", &md) != 1) {
            VLIBC_LOG(LOG_DEBUG, "Failed to parse raid path %s, errno=%m", entries.gl_pathv[i]);
            continue;
        }
        char path[32];
        snprintf(path, sizeof path, "/dev/md%d", md);
        // An array whose check fails with -1 is left out just like a stopped one; only a failed
        // push ends the listing.
        if (VEXORaidIsDetected(path) == 1 && VLIBCSzListPush(ppList, path) < 0) {
            return -1;
        }
    }
    return 0;
}
