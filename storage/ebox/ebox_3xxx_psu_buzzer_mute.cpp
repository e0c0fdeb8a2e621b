// Mutes the power-supply buzzer of a Silicon Image unit: a strobe on output bit 13.
#include <unistd.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_psu_buzzer_mute");

namespace vexoebox {

int EBox3xxxPsuBuzzerMute(EBOX_HANDLE *h) {
    if (!h) {
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    constexpr unsigned kMute = 0x2000;
    return Transaction(kUnit, h, Report::kLog, [&] {
        unsigned word = 0;
        if (!EBox3xxxAllInputInfoGet(h, &word) || !EboxGpioInfoSet(h, word & ~kMute, 0)) {
            return 0;
        }
        usleep(kStrobeUs);
        if (!EboxGpioInfoSet(h, word | kMute, 0)) {
            return 0;
        }
        usleep(kStrobeUs);
        return EboxGpioInfoSet(h, word & ~kMute, 0);
    });
}

}  // namespace vexoebox
