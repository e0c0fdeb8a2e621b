// Shared by the settings units.
#ifndef VLIBC_CONF_INTERNAL_H
#define VLIBC_CONF_INTERNAL_H

#include <stdio.h>
#include <string.h>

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

// Reads the yes/no setting key of /etc/vexoinfo.conf under the settings lock
// taken shared for timeout seconds: 1 when it reads "yes" in any case, 0 for
// another value or no such key, -1 when the lock is busy (0x0400) or the file
// cannot be read (the reader's code).
int ConfSettingIsYes(const char *key, int timeout);

}  // namespace vlibc

#endif
