// Switches a Silicon Image unit on or off with a pulse on output bit 6.
#include <unistd.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_power_control");

namespace {
constexpr unsigned kPowerPulse = 0x40;
}  // namespace

namespace vexoebox {

int EBox3xxxPowerControl(EBOX_HANDLE *h, int on) {
    if (!h) {
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (!h->ops.IsPowerOn) {
        VLIBC_LOG(LOG_ERR, "IsPowerOn is not implemented");
        return 0;
    }
    const int now = h->ops.IsPowerOn(h, nullptr);
    // The pulse toggles the power: without the present state it could do the
    // opposite of what was asked.
    if (now < 0 || now == (on ? 1 : 0)) {
        return 0;
    }
    // The pulse words carry no other output bits.
    return Transaction(kUnit, h, Report::kLog, [&] {
        if (!EboxGpioInfoSet(h, kPowerPulse, 0)) {
            return 0;
        }
        if (on) {
            usleep(kPowerOnUs);
        } else {
            sleep(kPowerOffSeconds);
        }
        return EboxGpioInfoSet(h, 0, 0);
    });
}

}  // namespace vexoebox
