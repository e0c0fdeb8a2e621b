// The deep energy-saving mode as the Wake-on-LAN settings and the power-on
// schedule require it.
#include <stdio.h>
#include <sys/ioctl.h>

#include "sched_internal.h"
#include "vexo/hw.h"

VLIBC_UNIT("eup_status_modify");

namespace {

// The device's answers to the platform question.
constexpr int kLeaveAlone = 2;  // the mode is not ours to change
constexpr int kIgnoreSchedule = 0;  // a scheduled power-on does not keep the mode off

bool PowerOnScheduled(bool *scheduled) {
    VEXO_AUTO_POWER_ENTRY entries[VEXO_AUTO_POWER_MAX];
    int n = VEXOAutoPowerConfGet(VEXO_AUTO_POWER_ON, VEXO_AUTO_POWER_MAX, entries);
    if (n < 0) {
        return false;
    }
    *scheduled = false;
    for (int i = 0; i < n; ++i) {
        *scheduled = *scheduled || entries[i].enabled == 1;
    }
    return true;
}

}  // namespace

extern "C" int VEXOEuPStatusModify(void) {
    int answer;
    {
        vlibc::UniqueFd bios(VEXOBiosOpen());
        if (!bios) {
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
        answer = ioctl(bios.get(), VEXOBIOS_IOC_PLATFORM_QUERY, nullptr);
    }
    if (answer == kLeaveAlone) {
        return 0;
    }
    int ports = LanPortCountGet();
    if (ports <= 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    for (int i = 0; i < ports; ++i) {
        char ifname[32];
        snprintf(ifname, sizeof ifname, "eth%d", i);
        if (VEXONetWOLIsEnabled(ifname) == 1) {
            return VEXOSuperIOEuPControl(0);
        }
    }
    if (answer != kIgnoreSchedule) {
        bool scheduled = false;
        if (!PowerOnScheduled(&scheduled)) {
            return -1;
        }
        if (scheduled) {
            return VEXOSuperIOEuPControl(0);
        }
    }
    return VEXOSuperIOEuPControl(1);
}
