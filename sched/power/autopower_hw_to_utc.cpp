// The hardware power-on schedule moved from local time to UTC.
#include <endian.h>
#include <string.h>
#include <time.h>

#include "sched_internal.h"

VLIBC_UNIT("autopower_hw_to_utc");

namespace {

// Weekday bits moved across midnight, indexed by day shift + weekday: shift 0
// moves each day back one (Sunday to Saturday), 1 keeps it, 2 moves it on one.
constexpr uint8_t kRotation[] = {0x40, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x01};

// Seconds west of UTC in force at now: the zone's standard offset less the
// daylight-saving shift then (now as local time read back as standard time).
long OffsetWest(time_t now) {
    tzset();
    long west = ::timezone;
    struct tm tm;
    if (!localtime_r(&now, &tm)) {
        return west;
    }
    tm.tm_isdst = 0;
    time_t asStandard = mktime(&tm);
    if (asStandard == static_cast<time_t>(-1)) {
        return west;
    }
    return west - static_cast<long>(asStandard - now);
}

}  // namespace

int AutoPowerHWToUTC(const VEXO_AUTO_POWER_HW *pLocal, time_t now, VEXO_AUTO_POWER_HW *pUTC) {
    VLIBC_CHECK_ARG(NULL != pLocal, -1);
    VLIBC_CHECK_ARG(NULL != pUTC, -1);
    const int32_t count = static_cast<int32_t>(le32toh(static_cast<uint32_t>(pLocal->count)));
    VLIBC_CHECK_ARG(0 <= count && count <= VEXO_AUTO_POWER_MAX, -1);
    VEXO_AUTO_POWER_HW utc;
    memset(&utc, 0, sizeof utc);
    utc.count = pLocal->count;
    utc.enabled = pLocal->enabled;
    const long offset = OffsetWest(now);
    const int offHours = static_cast<int>(offset / 3600);         // both toward zero:
    const int offMinutes = static_cast<int>((offset % 3600) / 60);  // negative east of UTC
    for (int i = 0; i < count; ++i) {
        const VEXO_AUTO_POWER_HW_ENTRY &in = pLocal->entries[i];
        VEXO_AUTO_POWER_HW_ENTRY &out = utc.entries[i];
        int m = in.minute + offMinutes;
        int carry = m < 0 ? -1 : (m >= 60 ? 1 : 0);
        out.minute = static_cast<uint8_t>((m + 60) % 60);
        int h = in.hour + carry + offHours + 24;
        int dayShift = h / 24;
        // An hour far outside the day would rotate the weekdays out of the table.
        if (h < 0 || dayShift > 2) {
            VLIBC_ERR(VLIBC_E_ARG);
            VLIBC_LOG(LOG_ERR, "hour out of range in power on schedule [%d] [%u]", i, unsigned(in.hour));
            return -1;
        }
        out.hour = static_cast<uint8_t>(h % 24);
        uint8_t mask = 0;
        for (int c = 0; c < 7; ++c) {
            if (in.weekday & (1u << c)) {
                mask |= kRotation[dayShift + c];
            }
        }
        out.weekday = mask;
    }
    *pUTC = utc;
    return 0;
}
