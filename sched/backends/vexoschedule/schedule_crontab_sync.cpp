// /etc/crontab rebuilt from the task file: one task-runner line per enabled task.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "sched_internal.h"
#include "vexoschedule.h"

VLIBC_UNIT("schedule_crontab_sync");

namespace {

bool Day(unsigned d) { return d >= 1 && d <= 31; }
bool Month(unsigned m) { return m >= 1 && m <= 12; }

// The line of an enabled task, or false when cron could not take it: a field
// out of range (a new task's date is 0/0/0) or a weekly task without a day.
// cron ignores the whole file for one bad line, so such a task gets none.
bool TaskLine(const VEXO_SCHED_TASK &t, std::string &line) {
    if (t.run_min > 59 || t.run_hour > 23) {
        return false;
    }
    char buf[128];
    if (t.repeat_hour == 0) {
        snprintf(buf, sizeof buf, "%u\t%u\t", t.run_min, t.run_hour);
        line = buf;
    } else {
        const unsigned long long last = std::max(t.run_hour, t.last_work_hour);
        if (last > 23) {
            return false;
        }
        std::string hours = std::to_string(t.run_hour);
        for (unsigned long long h = t.run_hour + static_cast<unsigned long long>(t.repeat_hour); h <= last;
             h += t.repeat_hour) {
            hours += "," + std::to_string(h);
        }
        snprintf(buf, sizeof buf, "%u\t%s\t", t.run_min, hours.c_str());
        line = buf;
    }
    switch (t.type) {
    case SCHED_TYPE_ONCE:
    case SCHED_TYPE_YEARLY:
        if (!Day(t.start_day) || !Month(t.start_month)) {
            return false;
        }
        snprintf(buf, sizeof buf, "%u\t%u\t*\t", t.start_day, t.start_month);
        break;
    case SCHED_TYPE_WEEKLY: {
        std::string days;
        for (int d = 0; d < 7; ++d) {
            if (SchedWeekDayOn(t.week, d)) {
                days += (days.empty() ? "" : ",") + std::to_string(d);
            }
        }
        if (days.empty()) {
            return false;
        }
        snprintf(buf, sizeof buf, "*\t*\t%s\t", days.c_str());
        break;
    }
    case SCHED_TYPE_MONTHLY:
        if (!Day(t.start_day)) {
            return false;
        }
        snprintf(buf, sizeof buf, "%u\t*\t*\t", t.start_day);
        break;
    case SCHED_TYPE_DAILY:
        snprintf(buf, sizeof buf, "*\t*\t*\t");
        break;
    default:
        return false;
    }
    line += buf;
    snprintf(buf, sizeof buf, "root\t%s --run id=%ld\n", SCHED_TASK_RUNNER, long(t.id));
    line += buf;
    return true;
}

// An enabled task's crontab line, or none when cron could not take it.
struct EnabledTask {
    int id;
    bool valid;
    std::string line;
};

// Copies the lines that are not task-runner lines and appends the tasks' lines.
bool Rewrite(const std::vector<EnabledTask> &tasks) {
    vlibc::FileRewrite rw(kUnit);
    if (rw.OpenExisting(VEXO_CRONTAB_PATH) != 1 || !rw.Read(VLIBC_E_WRITE)) {
        return false;
    }
    std::string &out = rw.out();
    vlibc::ForEachLine(rw.data(), [&](std::string_view line) {
        if (line.find(SCHED_TASK_RUNNER) == std::string_view::npos) {
            out.append(line);
        }
        return true;
    });
    if (!out.empty() && out.back() != '\n') {
        out.push_back('\n');  // a last line without its newline would take in the next one
    }
    for (const EnabledTask &t : tasks) {
        if (!t.valid) {
            VLIBC_LOG(LOG_ERR, "task [%ld] has no valid schedule, no crontab line written.", long(t.id));
            continue;
        }
        out += t.line;
    }
    return rw.Commit();
}

}  // namespace

int ScheduleCrontabSync(void) try {
    if (SchedBatchDefersSync()) {
        return 0;  // once, when the batch is written
    }
    // The tasks as the list holds them (reverse file order), sorted by id
    // ascending with equal ids in that order, as the list sort orders them;
    // only the enabled ones' lines are kept, each task read into one block.
    std::vector<EnabledTask> tasks;
    std::string line;
    bool held = true;  // false: no memory to hold the tasks in order
    const int listed = ScheduleTaskWalk(nullptr, [&](VEXO_SCHED_TASK *t) {
        if (t->state == SCHED_STATE_ENABLED && held) {
            const bool valid = TaskLine(*t, line);
            try {
                tasks.push_back({t->id, valid, valid ? line : std::string()});
            } catch (const std::bad_alloc &) {
                held = false;
            }
        }
        return false;
    });
    if (listed < 0) {
        VLIBC_LOG(LOG_ERR, "get task list failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (!held) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        VLIBC_LOG(LOG_ERR, "failed to sort task list. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    std::reverse(tasks.begin(), tasks.end());
    std::stable_sort(tasks.begin(), tasks.end(), [](const EnabledTask &a, const EnabledTask &b) { return a.id < b.id; });
    if (!Rewrite(tasks)) {
        VLIBC_LOG(LOG_ERR, "sync task list failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (SchedCrondHup() != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to hup crond.");
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
