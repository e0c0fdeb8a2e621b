// Task ids of power schedule entries: made from the entry's values.
#include "sched_internal.h"

namespace {

constexpr int kOnBase = 60000000;
constexpr int kOffBase = 80000000;
constexpr int kEnabledStep = 10000000;

}  // namespace

extern "C" int vexoautopower_get_from_psched(const VEXO_AUTO_POWER_ENTRY *pEntry, int isOff) {
    if (!pEntry) {
        return -1;
    }
    return (isOff ? kOffBase : kOnBase) + pEntry->enabled * kEnabledStep + pEntry->weekday * 10000 +
           pEntry->hour * 100 + pEntry->minute;
}

// The leading digit tells the kind: 6 power-on disabled, 7 enabled, 8
// power-off disabled, 9 enabled.
extern "C" int AutoPowerIDDecode(int id, VEXO_AUTO_POWER_ENTRY *pEntry, int *pIsOff) {
    const int d = id / kEnabledStep;
    if (id < 0 || d < 6 || d > 9) {
        return 0;
    }
    if (pEntry) {
        pEntry->minute = static_cast<uint8_t>(id % 100);
        pEntry->hour = static_cast<uint8_t>((id / 100) % 100);
        pEntry->weekday = static_cast<uint8_t>((id / 10000) % 1000);
        pEntry->enabled = d == 7 || d == 9 ? 1 : 0;
    }
    if (pIsOff) {
        *pIsOff = d == 8 || d == 9 ? 1 : 0;
    }
    return 1;
}

extern "C" int AutoPowerOwnsID(int id) { return AutoPowerIDDecode(id, nullptr, nullptr); }
