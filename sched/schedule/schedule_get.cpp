// Reading a program's schedule from its /etc/crontab line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sched_internal.h"
#include "vexoschedule.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"

// Turns a crontab line into a schedule record. VEXOScheduleGet fetches the line that holds the
// command and passes it to SchedScheduleFromLine, which splits out the fields, checks the hours
// and derives the runs per day. The result is 1 for a parsed line, 0 when no line holds the
// command and -1 on failure; after -1 the record may be partly filled.
VLIBC_UNIT("schedule_get");

namespace {

// The weekday mask of a weekday field: "*" or numbers joined with ",".
int WeekdayMask(const char *func, const char *field) {
    if (strcmp(field, "*") == 0) {
        return 127;
    }
    int mask = 0;
    VLIBC_SZLIST *days = VLIBCSzListAlloc(512);
    if (!days) {
        return 0;
    }
    vlibc::ScopeExit freeDays([&] { VLIBCSzListFree(days); });
    int n = VLIBCStrTok(field, ",", &days);
    for (int i = 0; i < n; ++i) {
        int d = atoi(VLIBCSzListGet(days, i));
        if (d >= 0 && d <= 6) {
            // Bit 0 stands for day 0, so "1,3,5" gives 2 + 8 + 32 = 42.
            mask |= 1 << d;
        } else if (d != 7) {
            syslog(LOG_ERR, "%s(%d): wday field exceeded. : %d", func, __LINE__, d);
        }
    }
    return mask;
}

}  // namespace

void SchedScheduleLineUnread(const char *func) {
    syslog(LOG_ERR, "%s(%d): fail to get schedule line from /etc/crontab", func, __LINE__);
}

int SchedScheduleFromLine(const char *func, const char *line, PVEXOSCHEDULE pSchedule) {
    // Fields longer than 19 characters are read as their first 19.
    char hours[20] = "", wdays[20] = "";
    int minute = 0;
    // A tab in the format matches any run of white space, so lines spaced with blanks parse too.
    sscanf(line, "%d\t%19s\t*\t*\t%19s\troot\t%1023s", &minute, hours, wdays, pSchedule->command);
    pSchedule->minute = minute;
    // sscanf stops at the first mismatch and leaves the later fields at their empty start value,
    // which is how a line of another form shows here.
    if (!hours[0] || !wdays[0]) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        syslog(LOG_ERR, "%s(%d): wday or hours field from /etc/crontab is empty ", func, __LINE__);
        return -1;
    }
    pSchedule->wday_mask = WeekdayMask(func, wdays);

    if (strchr(hours, '-') && strchr(hours, '/')) {
        if (sscanf(hours, "%d-%d/%d", &pSchedule->start_hour, &pSchedule->end_hour, &pSchedule->hour_step) != 3) {
            VLIBC_ERR(VLIBC_E_LINEFORMAT);
            syslog(LOG_ERR, "%s(%d): hour field format error. : %s", func, __LINE__, hours);
            return -1;
        }
    } else if (strlen(hours) <= 2) {
        pSchedule->start_hour = pSchedule->end_hour = atoi(hours);
        pSchedule->hour_step = 0;
    } else {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        syslog(LOG_ERR, "%s(%d): hour field format error. : %s", func, __LINE__, hours);
        return -1;
    }
    // Cast to unsigned, a negative start hour becomes a huge number, so one comparison covers both
    // ends.
    if (static_cast<unsigned>(pSchedule->start_hour) > 23 || pSchedule->end_hour < 0 || pSchedule->end_hour > 23 ||
        pSchedule->hour_step < 0 || pSchedule->hour_step > 23) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        syslog(LOG_ERR, "%s(%d): hour field exceeded. : ", func, __LINE__);
        return -1;
    }
    // "8-20/4" gives (20 - 8) / 4 + 1 = 4 runs, at 8, 12, 16 and 20; testing the step first also
    // avoids a division by zero.
    pSchedule->runs_per_day =
        pSchedule->hour_step ? (pSchedule->end_hour - pSchedule->start_hour) / pSchedule->hour_step + 1 : 1;
    return 1;
}

extern "C" int VEXOScheduleGet(const char *szCommand, PVEXOSCHEDULE pSchedule) {
    if (!szCommand || !pSchedule) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char line[1024];
    int rc = VLIBCFileGetLine(VEXO_CRONTAB_PATH, szCommand, line, sizeof line, 0);
    if (rc < 0) {
        SchedScheduleLineUnread(__func__);
        return -1;
    }
    if (rc == 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return 0;
    }
    return SchedScheduleFromLine(__func__, line, pSchedule);
}
