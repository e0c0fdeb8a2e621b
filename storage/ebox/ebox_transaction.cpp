// How a chip transaction reports a failed Wait or Signal.
#include "ebox_internal.h"

namespace vexoebox {

void ReportFailure(const char *unit, Report how, const char *what) {
    if (how == Report::kLog) {
        syslog(LOG_ERR, "%s:%d %s", unit, __LINE__, what);
    } else {
        VLIBCErrSet(VEXO_EBOX_E_GPIO, unit, __LINE__);
    }
}

}  // namespace vexoebox
