// The present block devices of a port kind, for both enumerations.
#include <glob.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "external_internal.h"
#include "vexo/disk_port.h"

namespace vexoport {

// Picks a /sys/block name pattern for the kind, globs it and appends the last component of each
// path that VEXODiskPortTypeGet puts in the same kind. That second test is needed because five
// kinds share the pattern sd*: with sda internal and sdb on USB, a USB query globs both and adds
// only sdb. New names go after what the vector already holds.
int PortDevicesList(const char *unit, int type, std::vector<std::string> &names) {
    char pattern[64];
    switch (type) {
    case DISK_PORT_INTERNAL:
    case DISK_PORT_ESATA:
    case DISK_PORT_EUNIT:
    case DISK_PORT_USB:
    case DISK_PORT_CACHE:
        snprintf(pattern, sizeof pattern, "/sys/block/%s*", "sd");
        break;
    case DISK_PORT_BOOT:
        snprintf(pattern, sizeof pattern, "/sys/block/%s", "vexoboot");
        break;
    case DISK_PORT_ISD:
        snprintf(pattern, sizeof pattern, "/sys/block/%s*", "isd");
        break;
    default:
        syslog(LOG_ERR, "%s:%d disk port type doesn't exist", unit, __LINE__);
        return -1;
    }
    glob_t g{};
    int rc = glob(pattern, 0, nullptr, &g);  // path-ok: the kernel's /sys
    // A pattern without a match is an ordinary answer, kept apart from the logged failures below.
    if (rc == GLOB_NOMATCH) {
        globfree(&g);
        return 0;
    }
    if (rc != 0) {
        if (rc == GLOB_NOSPACE) {
            syslog(LOG_ERR, "%s:%d out of memory to alloc glob function when looking for:%s", unit, __LINE__,
                   pattern);
        } else {
            syslog(LOG_ERR, "%s:%d read error :%s", unit, __LINE__, pattern);
        }
        globfree(&g);
        return -1;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char *slash = strrchr(g.gl_pathv[i], '/');
        const char *name = slash ? slash + 1 : g.gl_pathv[i];
        if (VEXODiskPortTypeGet(name) == type) {
            names.emplace_back(name);
        }
    }
    globfree(&g);
    // Reports that the pattern matched, so names may still have gained nothing if the kind test
    // turned down each entry.
    return 1;
}

}  // namespace vexoport
