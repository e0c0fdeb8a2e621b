#include <strings.h>

#include "file_service_internal.h"
#include "vexo/file_service.h"
#include "vlibc/proc.h"

// AFP is on unless "runafp" is missing or reads "no".
extern "C" int VEXOAfpIsRunning(void) {
    char value[64];
    if (shares::ReadKey(VLIBC_INFO_CONF, "runafp", value, sizeof value) != 1 || strcasecmp(value, "no") == 0) {
        return 0;
    }
    return VLIBCProcAliveByPidFile(VEXO_AFPD_PID) ? 1 : 0;
}
