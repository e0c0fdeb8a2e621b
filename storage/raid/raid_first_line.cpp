/*
 * Reads one line into the caller's buffer, telling a failed open from a file that yields no line.
 */
#include <stdio.h>

#include "raid_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexoraid {

Line FirstLine(const char *path, char *buf, int cb) {
    vlibc::UniqueFile fp(fopen(path, "re"));  // path-ok: /sys: the md attributes
    if (!fp) {
        return Line::kOpenFailed;
    }
    return fgets(buf, cb, fp.get()) ? Line::kOk : Line::kNoLine;
}

}  // namespace vexoraid
