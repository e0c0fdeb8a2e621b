// The four fields of a packed power schedule entry.
#include "sched_internal.h"

namespace {

struct Field {
    unsigned mask;  // the field's width when written
    int shift;
};

// Enabled, weekday mask, hour, minute.
constexpr Field kFields[] = {{1, 24}, {127, 16}, {31, 8}, {63, 0}};

bool Known(int field) { return field >= AUTO_POWER_FIELD_ENABLED && field <= AUTO_POWER_FIELD_MINUTE; }

}  // namespace

// A field is read as the whole byte it stands in.
extern "C" int AutoPowerFieldGet(int value, int field) {
    if (!Known(field)) {
        return 0;
    }
    return static_cast<int>((static_cast<unsigned>(value) >> kFields[field].shift) & 0xFFu);
}

extern "C" void AutoPowerFieldSet(int *pValue, int field, int value) {
    if (!pValue || !Known(field)) {
        return;
    }
    const Field &f = kFields[field];
    unsigned v = static_cast<unsigned>(*pValue) & ~(f.mask << f.shift);
    v |= (static_cast<unsigned>(value) & f.mask) << f.shift;
    *pValue = static_cast<int>(v);
}
