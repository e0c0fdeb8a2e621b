// Handing the hardware power-on schedule to the BIOS device.
#include <endian.h>
#include <sys/ioctl.h>
#include <time.h>

#include "sched_internal.h"
#include "vexo/hw.h"

// Converts an enabled schedule to UTC, gives it to the BIOS device, then adjusts the energy-saving
// mode and tells the front panel.
VLIBC_UNIT("autopower_on_hw_set");

extern "C" int VEXOAutoPowerOnHWSet(const VEXO_AUTO_POWER_HW *pHW) {
    VLIBC_CHECK_ARG(NULL != pHW, -1);
    vlibc::UniqueFd bios(VEXOBiosOpen());
    if (!bios) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "open vexobios faild.");
        return -1;
    }
    const bool enabled = le32toh(static_cast<uint32_t>(pHW->enabled)) != 0;
    VEXO_AUTO_POWER_HW record = *pHW;  // no time scheduled: sent as it is
    // Conversion comes before the device call, so an hour out of range leaves the device's
    // schedule unchanged.
    if (enabled && AutoPowerHWToUTC(pHW, time(nullptr), &record) != 0) {
        return -1;
    }
    if (ioctl(bios.get(), VEXOBIOS_IOC_AUTO_POWERON_SET, &record) < 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        VLIBC_LOG(LOG_ERR, "set hardware power on schedule failed. %m");
        return -1;
    }
    // Runs only once the device has accepted the schedule; the result of the mode change is not
    // checked.
    if (enabled && ioctl(bios.get(), VEXOBIOS_IOC_PLATFORM_QUERY, nullptr) == 1) {
        VEXOSuperIOEuPControl(0);
    }
    // Only a warning, because the device already holds the schedule.
    if (VEXOUARTCommandSend(enabled ? VEXO_UART_POWERON_SET : VEXO_UART_POWERON_CLEAR, 0, nullptr) != 0) {
        VLIBC_LOG(LOG_WARNING, "front panel not told of the power on schedule.");
    }
    return 0;
}
