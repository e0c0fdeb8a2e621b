// Shared by the settings units.
#ifndef VLIBC_CONF_INTERNAL_H
#define VLIBC_CONF_INTERNAL_H

#include <stdio.h>
#include <string.h>

#include "vlibc/impl/settings.h"

namespace vlibc {

// The path "/tmp/<key><suffix>" of a setting's copy, built in 64 bytes.  The
// key names a file in /tmp and nothing else: false (nothing built) when it is
// empty, ".", "..", holds a '/', or the path would not fit.
inline bool ConfTmpPath(const char *key, const char *suffix, char (&path)[64]) {
    if (!*key || strchr(key, '/') || strcmp(key, ".") == 0 || strcmp(key, "..") == 0) {
        return false;
    }
    int n = snprintf(path, sizeof path, "/tmp/%s%s", key, suffix);
    return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// Runs a fixed get_key_value command line once and tells whether it printed
// "yes" (a failed popen is logged at the caller's unit and means no).
int ConfAskYes(const char *unit, const char *cmd);

}  // namespace vlibc

#endif
