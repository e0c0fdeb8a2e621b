// The failed fans of a Silicon Image unit with a failure bit per fan: group 1
// (group 6 on the multi-chip models) from bit 2 upward.
#include <unistd.h>

#include <string_view>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_fan_mask_which_fan_err");

namespace vexoebox {

int EBox3xxxFanMaskWhichFanErr(EBOX_HANDLE *h, unsigned *) {
    if (!h) {
        return -1;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 0;
    }
    if (!h->ops.MaxFanGet) {
        return -1;
    }
    int fans = h->ops.MaxFanGet(h);
    if (fans <= 0) {
        return fans;
    }
    if (!h->ops.UniqueGet) {
        return -1;
    }
    const std::string_view model = h->ops.UniqueGet(h);
    const bool multi = model == "Vexotron-KR312" || model == "Vexotron-KR312xp" || model == "Vexotron-KE312";
    const int group = multi ? 6 : 1;
    if (fans > 30) {
        fans = 30;  // the bits a group can carry above its power flag
    }
    // A fan failed when its bit is set in any of three samples.
    unsigned failed = 0;
    for (int sample = 0; sample < 3; ++sample) {
        if (sample > 0) {
            usleep(kFanSampleUs);
        }
        unsigned value = 0;
        if (!EboxGpioInfoGet(group, h, &value, 1)) {
            return -1;
        }
        if (!h->ops.IsPowerOn) {
            VLIBC_LOG(LOG_ERR, "IsPowerOn is not implemented");
            return -1;
        }
        if (h->ops.IsPowerOn(h, &value) != 1) {
            return 0;
        }
        failed |= (value >> 2) & ((1u << fans) - 1);
    }
    // The KR312 units wire their first and third fan the other way round.
    if (IsLeadingPart(model, "Vexotron-KR312xp") || IsLeadingPart(model, "Vexotron-KR312")) {
        const unsigned first = failed & 0x1;
        const unsigned third = (failed >> 2) & 0x1;
        failed = (failed & ~0x5u) | (first << 2) | third;
    }
    return static_cast<int>(failed);
}

}  // namespace vexoebox
