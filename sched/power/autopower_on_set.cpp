// Programming the hardware power-on schedule from the power schedule file.
#include <endian.h>
#include <string.h>

#include "sched_internal.h"

VLIBC_UNIT("autopower_on_set");

extern "C" int VEXOAutoPowerOnSet(void) {
    VEXO_AUTO_POWER_ENTRY entries[VEXO_AUTO_POWER_MAX];
    int n = VEXOAutoPowerConfGet(VEXO_AUTO_POWER_ON, VEXO_AUTO_POWER_MAX, entries);
    if (n < 0) {
        return -1;
    }
    VEXO_AUTO_POWER_HW hw;
    memset(&hw, 0, sizeof hw);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (entries[i].enabled == 1) {
            hw.entries[count++] = {entries[i].minute, entries[i].hour, entries[i].weekday};
        }
    }
    hw.count = static_cast<int32_t>(htole32(static_cast<uint32_t>(count)));
    hw.enabled = static_cast<int32_t>(htole32(count > 0 ? 1u : 0u));
    VEXOEuPStatusModify();  // a failure here does not keep the schedule back
    if (VEXOAutoPowerOnHWSet(&hw) != 0) {
        VLIBC_LOG(LOG_ERR, "set auto poweron fail");
        return -1;
    }
    return 0;
}
