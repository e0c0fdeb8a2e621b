// Choosing the volume for a service's data.
#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vlibc_internal.h"

VLIBC_UNIT("service_new_volume_decide");

namespace vexosvc {

// Waits for the mounted volume records and the space records.
int ChooseVolume(const VEXO_SERVICE_SETTING *pSetting, char *, int) {
    VLIBC_LOG(LOG_ERR, "choosing a volume for %s: not available yet", pSetting->name);
    VLIBC_ERR(VLIBC_E_SYSTEM);
    return -1;
}

}  // namespace vexosvc
