// The next run of a task, for display in its next trigger time field.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "sched_internal.h"

// Works out when a task runs next and writes it as text into the task record itself. FirstStep
// judges today's date against the task's type, TodayTime then looks for an hour still to come, and
// when there is none LaterDay moves the date on and leaves it to SchedDateNormalize to carry a day
// or month past its end. Only once, monthly and yearly tasks look at the start date. On a failure
// the old text stays, since nothing is written before the error returns.
VLIBC_UNIT("sched_next_trigger");

namespace {

// Times of one day hold at most this many runs.
constexpr int kMaxTimes = 32;

void WriteDate(VEXO_SCHED_TASK *t, unsigned year, unsigned month, unsigned day) {
    snprintf(t->next_trigger_time, sizeof t->next_trigger_time, "%04u-%02u-%02u %02u:%02u", year, month, day,
             t->run_hour, t->run_min);
}

void WriteTime(VEXO_SCHED_TASK *t, const SCHED_DATE &d, uint64_t hour) {
    snprintf(t->next_trigger_time, sizeof t->next_trigger_time, "%04u-%02u-%02u %02u:%02u", unsigned(d.year),
             unsigned(d.month), unsigned(d.day), unsigned(hour), t->run_min);
}

void WriteNA(VEXO_SCHED_TASK *t) { snprintf(t->next_trigger_time, sizeof t->next_trigger_time, "N/A"); }

// The hour of the first run of today still to come (times compare as
// hour*100+minute); false when none is.
bool TodayTime(const VEXO_SCHED_TASK *t, const SCHED_DATE &now, uint64_t *hour) {
    // Widened to 64 bits so that the sums and products of hours cannot wrap. With run hour 8,
    // minute 30, repeat 4 and last hour 18 the runs are at 8, 12 and 16; at 12:30 the test 1230 >
    // 1230 fails, so the answer is 16.
    const uint64_t h = t->run_hour, m = t->run_min, r = t->repeat_hour;
    // A last hour before the run hour is raised to it, which leaves the one run.
    const uint64_t last = std::max<uint64_t>(h, t->last_work_hour);
    const uint64_t current = uint64_t(unsigned(now.hour)) * 100 + unsigned(now.min);
    uint64_t hours[kMaxTimes];
    int n = 0;
    hours[n++] = h;
    // A repeat of 0 must stop here, or the same hour would fill the list; the test of n keeps the
    // writes inside the array.
    for (uint64_t k = 1; r != 0 && n < kMaxTimes && h + k * r <= last; ++k) {
        hours[n++] = h + k * r;
    }
    for (int i = 0; i < n; ++i) {
        if (hours[i] * 100 + m > current) {
            *hour = hours[i];
            return true;
        }
    }
    return false;
}

// kDone means the text is already written; kLaterDay skips the look at today's hours.
enum class Step { kToday, kLaterDay, kDone };

// Whether a run can still fall on today (or the start date lies ahead, or never).
Step FirstStep(VEXO_SCHED_TASK *t, const SCHED_DATE &now) {
    switch (t->type) {
    case SCHED_TYPE_ONCE:
    case SCHED_TYPE_MONTHLY:
    case SCHED_TYPE_YEARLY: {
        SCHED_DATE start = {int(t->start_year), int(t->start_month), int(t->start_day), 0, 0, 0};
        int c = SchedDateCompare(&now, &start);
        if (c < 0) {
            WriteDate(t, t->start_year, t->start_month, t->start_day);
            return Step::kDone;
        }
        if (c == 0) {
            return Step::kToday;
        }
        if (t->type == SCHED_TYPE_ONCE) {
            WriteNA(t);
            return Step::kDone;
        }
        bool sameDay = unsigned(now.day) == t->start_day;
        if (t->type == SCHED_TYPE_YEARLY) {
            sameDay = sameDay && unsigned(now.month) == t->start_month;
        }
        return sameDay ? Step::kToday : Step::kLaterDay;
    }
    case SCHED_TYPE_WEEKLY:
        return SchedWeekDayOn(t->week, now.wday) ? Step::kToday : Step::kLaterDay;
    default:
        return Step::kToday;
    }
}

// Moves now's date to the next day a run falls on; false for a once task.
bool LaterDay(const VEXO_SCHED_TASK *t, SCHED_DATE *d) {
    switch (t->type) {
    case SCHED_TYPE_ONCE:
        return false;
    case SCHED_TYPE_WEEKLY: {
        // Tries 1 to 7 days ahead, 7 being today's weekday next week. From weekday 5 with only day
        // 1 on, i stops at 3, as (5 + 3) % 7 is 1.
        int i = 1;
        while (i <= 7 && !SchedWeekDayOn(t->week, (d->wday + i) % 7)) {
            ++i;
        }
        d->day += i <= 7 ? i : 8;
        return true;
    }
    case SCHED_TYPE_MONTHLY:
        if (unsigned(d->day) >= t->start_day) {
            d->month += 1;
        }
        d->day = int(t->start_day);
        return true;
    case SCHED_TYPE_YEARLY: {
        // LaterDay is also reached on the day itself once its runs are over, so an equal date goes
        // to next year too.
        bool nextYear = t->start_month < unsigned(d->month) ||
                        (t->start_month == unsigned(d->month) && t->start_day <= unsigned(d->day));
        d->month = int(t->start_month);
        d->day = int(t->start_day);
        d->year += nextYear ? 1 : 0;
        return true;
    }
    default:  // daily
        d->day += 1;
        return true;
    }
}

}  // namespace

int SchedTaskNextTriggerUpdateAt(VEXO_SCHED_TASK *pTask, time_t now) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    SCHED_DATE today;
    auto fail = [&] {
        VLIBC_LOG(LOG_ERR, "get trigger date failed. [%ld] " VLIBC_ERR_FMT, long(pTask->id), VLIBC_ERR_ARGS);
        return -1;
    };
    if (SchedDateAt(now, &today) != 0) {
        VLIBC_LOG(LOG_ERR, "get date failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return fail();
    }
    Step step = FirstStep(pTask, today);
    if (step == Step::kDone) {
        return 0;
    }
    uint64_t hour = 0;
    if (step == Step::kToday && TodayTime(pTask, today, &hour)) {
        WriteTime(pTask, today, hour);
        return 0;
    }
    SCHED_DATE next = today;
    if (!LaterDay(pTask, &next)) {
        WriteNA(pTask);
        return 0;
    }
    if (SchedDateNormalize(&next) != 0) {
        VLIBC_LOG(LOG_ERR, "date normalization failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return fail();
    }
    // A later day begins with its first run, so WriteDate takes run_hour as it stands.
    WriteDate(pTask, unsigned(next.year), unsigned(next.month), unsigned(next.day));
    return 0;
}

extern "C" int SchedTaskNextTriggerUpdate(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    return SchedTaskNextTriggerUpdateAt(pTask, time(nullptr));
}
