// Validating a schedule and writing its line into /etc/crontab.
#include <stdio.h>

#include <string>

#include "sched_internal.h"
#include "vexoschedule.h"
#include "vlibc/file.h"

// Checks a schedule, renders it as a tab-separated crontab line and stores it. Validate tests the
// ranges before it calls BuildLine, so no value out of range is formatted. SetNoHup then either
// adds the line or hands it to VEXOCrontabUpdate with the command as key. VEXOScheduleSet follows
// with the cron signal, which VEXOScheduleSetNoHup leaves to its caller.
VLIBC_UNIT("schedule_set");

namespace {

// Room for the longest fields of a checked schedule: "10-23/12" has 8 characters and
// "0,1,2,3,4,5,6" has 13.
constexpr size_t kFieldSize = 20;
constexpr size_t kLineSize = 1024;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The line of a schedule, or false when it does not fit its buffer.
bool BuildLine(const VEXOSCHEDULE &s, char (&line)[kLineSize]) {
    char hours[kFieldSize], wdays[kFieldSize];
    // Start 8, end 20 and step 4 give "8-20/4"; with step 0 or equal hours only the start hour is
    // written.
    if (s.hour_step != 0 && s.start_hour != s.end_hour) {
        snprintf(hours, sizeof hours, "%d-%d/%d", s.start_hour, s.end_hour, s.hour_step);
    } else {
        snprintf(hours, sizeof hours, "%d", s.start_hour);
    }
    if (s.wday_mask == 127) {
        snprintf(wdays, sizeof wdays, "*");
    } else {
        std::string list;
        for (int d = 0; d < 7; ++d) {
            // Mask 42 has bits 1, 3 and 5 set and becomes "1,3,5".
            if (s.wday_mask & (1 << d)) {
                list += (list.empty() ? "" : ",") + std::to_string(d);
            }
        }
        snprintf(wdays, sizeof wdays, "%s", list.c_str());
    }
    int n = snprintf(line, sizeof line, "%d\t%s\t*\t*\t%s\troot\t%s", s.minute, hours, wdays, s.command);
    // snprintf returns the length the whole text needs without its terminator, so 1023 still fits
    // and 1024 is refused.
    return n >= 0 && static_cast<size_t>(n) < sizeof line;
}

// A schedule that cron can run, whose line fits: the line.
bool Validate(const char *func, const VEXOSCHEDULE *s, char (&line)[kLineSize]) {
    if (!s) {
        VLIBC_ERR(VLIBC_E_ARG);
        syslog(LOG_ERR, "%s(%d): PVEXOSCHEDULE is NULL", func, __LINE__);
        return false;
    }
    // Without one of the low seven mask bits the weekday field would come out empty.
    bool valid = (s->wday_mask & 0x7f) != 0 && InRange(s->start_hour, 0, 23) && InRange(s->end_hour, 0, 23) &&
                 s->end_hour >= s->start_hour && InRange(s->hour_step, 0, 23) && InRange(s->minute, 0, 59);
    if (!valid || !BuildLine(*s, line)) {
        VLIBC_ERR(VLIBC_E_ARG);
        syslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%s", func, __LINE__, s->start_hour, s->minute,
               s->hour_step, s->end_hour, s->command);
        return false;
    }
    return true;
}

int SetNoHup(const char *func, const VEXOSCHEDULE *s, int isAdd) {
    char line[kLineSize];
    if (!Validate(func, s, line)) {
        return -1;
    }
    // Adding makes no search for a line that already holds the command; the other path replaces
    // such a line.
    if (isAdd) {
        if (VLIBCFileAddLine(VEXO_CRONTAB_PATH, nullptr, line, VLIBC_FILE_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", func, __LINE__, VLIBCErrGet());
            return -1;
        }
    } else if (VEXOCrontabUpdate(s->command, line, 0) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", func, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOScheduleSetNoHup(PVEXOSCHEDULE pSchedule, int isAdd) try {
    return SetNoHup(__func__, pSchedule, isAdd);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOScheduleSet(PVEXOSCHEDULE pSchedule, int isAdd) try {
    char line[kLineSize];
    if (!Validate(__func__, pSchedule, line) || SetNoHup(__func__, pSchedule, isAdd) != 0) {
        return -1;
    }
    // The line is already stored, so a failed signal does not fail the call.
    if (SchedCrondHup() != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", __func__, __LINE__);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
