// The status LED of one disk of a Silicon Image chip: output bit index.
#include "ebox_internal.h"

// Switches one disk's LED by replacing a single bit of the output word, which Sii3xxxUpdate
// rebuilds from the inputs so that the other outputs keep their state.
VLIBC_UNIT("ebox_3xxx_led_disk_status_control");

namespace vexoebox {

int EBox3xxxLedDiskStatusControl(EBOX_HANDLE *h, int mode, unsigned index, int) {
    if (!h) {
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (!h->ops.MaxDiskGet) {
        VLIBC_LOG(LOG_ERR, "MaxDiskGet is not implemented");
        return 0;
    }
    const int disks = h->ops.MaxDiskGet(h);
    // The count is tested while signed: a negative one cast to unsigned would let nearly any index
    // through.
    if (disks <= 0 || index >= static_cast<unsigned>(disks)) {
        return 0;
    }
    if (mode != EBOX_DISK_LED_OFF && mode != EBOX_DISK_LED_ON) {
        VLIBC_LOG(LOG_ERR, "Unsupport disk status led control");
        return 0;
    }
    const unsigned bit = 1u << index;
    return Sii3xxxUpdate(kUnit, h, bit, mode == EBOX_DISK_LED_ON ? bit : 0, Report::kLog);
}

}  // namespace vexoebox
