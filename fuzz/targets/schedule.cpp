// The crontab and the power schedule file: schedules read from the crontab
// and written back read the same; the power schedule's two sections read,
// written and read again to the same entries.
#include <string.h>

#include <string>

#include "../fuzz_target.h"
#include "vexoautopower.h"
#include "vexoschedule.h"

namespace {

// The same runs: a schedule that runs once a day (the step 0, or equal start
// and end hours) is written as its start hour alone and reads back with the
// end hour equal to it and the step 0.
bool Same(const VEXOSCHEDULE &a, const VEXOSCHEDULE &b) {
    const auto once = [](const VEXOSCHEDULE &s) { return s.hour_step == 0 || s.start_hour == s.end_hour; };
    const auto end = [&](const VEXOSCHEDULE &s) { return once(s) ? s.start_hour : s.end_hour; };
    const auto step = [&](const VEXOSCHEDULE &s) { return once(s) ? 0 : s.hour_step; };
    return a.wday_mask == b.wday_mask && a.start_hour == b.start_hour && step(a) == step(b) && end(a) == end(b) &&
           a.minute == b.minute && strcmp(a.command, b.command) == 0;
}

void Crontab(std::string_view input) {
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_CRONTAB_PATH, input));
    // The command asked for: the last word of the first line.
    std::string first(input.substr(0, input.find_first_of(std::string_view("\n\0", 2))));
    const size_t at = first.find_last_of(" \t");
    std::string command = at == std::string::npos ? first : first.substr(at + 1);
    if (command.empty()) {
        command = "/usr/vexo/bin/vexofuzz";
    }
    VEXOSCHEDULE s;
    memset(&s, 0, sizeof s);
    if (VEXOScheduleGet(command.c_str(), &s) == 1 && VEXOScheduleSetNoHup(&s, 0) == 0) {
        VEXOSCHEDULE back;
        memset(&back, 0, sizeof back);
        VEXO_FUZZ_CHECK(VEXOScheduleGet(s.command, &back) == 1 && Same(s, back));
        VEXOScheduleRemoveNoHup(s.command);
    }
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_CRONTAB_PATH, input));
    VEXOCrontabUpdate(command.c_str(), "0 1 * * * root /usr/vexo/bin/vexofuzz", 0);
    VEXOCrontabUpdate(command.c_str(), nullptr, 0);
}

// An entry as the file keeps it: each field cut to its width (a field is read
// as the whole byte it stands in, written cut to its width).
VEXO_AUTO_POWER_ENTRY Written(const VEXO_AUTO_POWER_ENTRY &e) {
    return VEXO_AUTO_POWER_ENTRY{static_cast<uint8_t>(e.enabled & 1), static_cast<uint8_t>(e.weekday & 127),
                                 static_cast<uint8_t>(e.hour & 31), static_cast<uint8_t>(e.minute & 63)};
}

bool SameAsWritten(const VEXO_AUTO_POWER_ENTRY *back, const VEXO_AUTO_POWER_ENTRY *entries, int n) {
    for (int i = 0; i < n; ++i) {
        const VEXO_AUTO_POWER_ENTRY w = Written(entries[i]);
        if (memcmp(&back[i], &w, sizeof w) != 0) {
            return false;
        }
    }
    return true;
}

void PowerSchedule(std::string_view input) {
    VEXO_FUZZ_CHECK(vexofuzz::WriteFile(VEXO_AUTO_POWER_CONF, input));
    VEXO_AUTO_POWER_ENTRY on[64], off[64];
    const int nOn = VEXOAutoPowerConfGet(VEXO_AUTO_POWER_ON, 64, on);
    const int nOff = VEXOAutoPowerConfGet(VEXO_AUTO_POWER_OFF, 64, off);
    if (nOn >= 0 && nOff >= 0 && VEXOAutoPowerConfSet(VEXO_AUTO_POWER_ON, nOn, on) >= 0) {
        VEXO_AUTO_POWER_ENTRY back[64];
        VEXO_FUZZ_CHECK(VEXOAutoPowerConfGet(VEXO_AUTO_POWER_ON, 64, back) == nOn);
        VEXO_FUZZ_CHECK(SameAsWritten(back, on, nOn));
        VEXO_FUZZ_CHECK(VEXOAutoPowerConfGet(VEXO_AUTO_POWER_OFF, 64, back) == nOff);
        VEXO_FUZZ_CHECK(SameAsWritten(back, off, nOff));
    }
    for (int i = 0; i < nOn && i < 64; ++i) {
        int packed = 0;
        AutoPowerFieldSet(&packed, AUTO_POWER_FIELD_HOUR, on[i].hour);
        AutoPowerFieldGet(packed, AUTO_POWER_FIELD_HOUR);
    }
}

}  // namespace

extern "C" int FuzzSchedule(const uint8_t *data, size_t size) {
    const std::string_view input = vexofuzz::Text(data, size);
    Crontab(input);
    PowerSchedule(input);
    return 0;
}
