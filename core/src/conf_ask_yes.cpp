#include <stdio.h>
#include <strings.h>
#include <syslog.h>

#include "conf_internal.h"
#include "vlibc/err.h"

namespace vlibc {

int ConfAskYes(const char *unit, const char *cmd) {
    fflush(nullptr);
    FILE *fp = popen(cmd, "re");  // path-ok: the core's own fixed lines (its callers pass literals)
    if (!fp) {
        syslog(LOG_ERR, "%s:%d Failed to popen cmd = '%s', errno=%m", unit, __LINE__, cmd);
        return 0;
    }
    char out[8] = {};
    size_t n = fread(out, 1, sizeof out - 1, fp);
    pclose(fp);
    return n >= 3 && strncasecmp(out, "yes", 3) == 0 ? 1 : 0;
}

}  // namespace vlibc
