// Shared by the registry, firewall and port-conflict units: settings reads,
// port numbers and ranges in text, the registry folders.
#ifndef NETSVC_SERVCONF_INTERNAL_H
#define NETSVC_SERVCONF_INTERNAL_H

#include <string.h>

#include <string>
#include <string_view>

#include "vexo/service_conf.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

namespace netsvc {

// The caller's buffer is too small (the registry's own code).
inline constexpr int kErrArrayTooSmall = 0xBF00;

// Reads a key of a key=value file whole: 1 with the value, 0 when the key is
// absent (or has no value), -1 when the file cannot be read.
int ReadSetting(const char *file, const char *key, std::string &value);

// A port number: decimal digits only, below 65536.
bool ParsePortNumber(std::string_view text, int &port);

// A closed port range [lo, hi], lo <= hi.
struct PortSpan {
    int lo = 0;
    int hi = 0;
    bool Meets(const PortSpan &o) const { return lo <= o.hi && o.lo <= hi; }
};
// "N" or "N<sep>M" (blanks around the numbers trimmed) as a span with the
// smaller number first; false when a number is not a port.
bool ParsePortSpan(std::string_view text, char sep, PortSpan &span);

// Blanks, tabs, CR and LF trimmed at both ends.
std::string_view TrimBlanks(std::string_view s);

// The folder of a registry location (bit 0 the system one, else bit 1 the
// local one); NULL for neither.
inline const char *RegistryDir(int location) {
    return (location & VEXO_SERVICE_CONF_LOC_SYSTEM)  ? VEXO_SERVICE_CONF_SYSTEM_DIR
           : (location & VEXO_SERVICE_CONF_LOC_LOCAL) ? VEXO_SERVICE_CONF_LOCAL_DIR
                                                      : nullptr;
}

// One service section of a description file from the pairs already read for
// it (nPairs the count the section reader gave): the steps and results of
// VEXOServiceConfSectionGet after its read.
int ServiceSectionFromPairs(const char *path, const char *name, int nPairs, const VLIBC_SZHASH *hash,
                            VEXO_SERVICE_CONF_SECTION **ppList);

}  // namespace netsvc

#endif
