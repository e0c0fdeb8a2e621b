// Shared by the file-service helpers: reading settings keys.
#ifndef SHARES_FILE_SERVICE_INTERNAL_H
#define SHARES_FILE_SERVICE_INTERNAL_H

#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include "vlibc/conf.h"
#include "vlibc/file.h"

namespace shares {

// Reads key of a key=value file into buf: 1 with its value (perhaps empty), 0
// when there is no such key (buf empty), -1 when the file or the value cannot
// be read (the reader's code).
inline int ReadKey(const char *file, const char *key, char *buf, int cb) {
    buf[0] = '\0';
    // path-ok: the callers' fixed settings files, root's own /etc/vexoinfo.conf and its /etc.defaults copy
    const int n = VLIBCFileGetKeyValue(file, key, buf, cb, 0);
    return n > 0 ? 1 : n == 0 ? 0 : -1;
}

inline bool IsYes(const char *value) { return strcasecmp(value, "yes") == 0; }

// A decimal setting as strtol reads it (0 for text that holds no number),
// kept within an int.
inline int DecimalOf(const char *value) {
    const long n = strtol(value, nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

}  // namespace shares

#endif
