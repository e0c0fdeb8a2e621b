// Turns the S.M.A.R.T. test schedules of /usr/vexo/etc/smarttasks.info into
// tasks of the task scheduler, then drops their crontab lines.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vexo/disk.h"
#include "vexo/ebox.h"
#include "vexosched.h"
#include "vexoschedsetter.h"
#include "vexoschedule.h"

UPDLIB_UNIT();

namespace {

constexpr char kSmartTasksInfo[] = "/usr/vexo/etc/smarttasks.info";
constexpr char kSmartTest[] = "/usr/vexo/bin/vexo_smart_test";

// One line of the information file.
struct SmartLine {
    char disk[16] = {};
    char style[16] = {};
    unsigned int mask = 0;
    int hour = 0;
    int minute = 0;
};

std::string TaskName(const char *disk) {
    DISK_PATH_INFO info{};
    VEXODiskPathParse(disk, &info);
    char name[256] = {};
    switch (info.diskType) {
    case DISK_TYPE_EUNIT: {
        std::string path = strncmp(disk, "/dev/", 5) == 0 ? disk : std::string("/dev/") + disk;
        char unit[64] = {};
        VEXOEunitDiskNameGet(path.c_str(), unit, sizeof(unit));
        snprintf(name, sizeof(name), "Test on %s disk %d", unit, info.diskIndex);
        break;
    }
    case DISK_TYPE_ESATA:
        snprintf(name, sizeof(name), "Test on eSata");
        break;
    case DISK_TYPE_INTERNAL:
        snprintf(name, sizeof(name), "Test on disk %d", info.diskIndex);
        break;
    default:
        snprintf(name, sizeof(name), "Test on %s", disk);
        break;
    }
    return name;
}

// Fills the task from one line; false when a setter refused its value.
bool FillSmartTask(VEXO_SCHED_TASK *task, const SmartLine &l) {
    const bool quick = strcmp(l.style, "quick") == 0;
    const char *action = quick ? "\"#smart:smart_desc_quick_sel#\"" : "\"#smart:smart_desc_extend_sel#\"";
    std::string name = TaskName(l.disk);
    char cmd[256] = {};
    snprintf(cmd, sizeof(cmd), "%s --type=%s --disk=sel %s", kSmartTest, l.style, l.disk);
    char args[256] = {};
    snprintf(args, sizeof(args), "{\"selected_disks\":\"%s\",\"test_range\":\"sel\",\"test_style\":\"%s\"}",
             l.disk, l.style);
    char week[8] = {};
    for (int day = 0; day < 7; ++day) {
        week[day] = (l.mask >> day) & 1 ? '1' : '0';
    }
    const unsigned hour = static_cast<unsigned>(l.hour);
    return (l.mask == 0x7f ? VEXOSchedTaskSetDaily(task) : VEXOSchedTaskSetWeekly(task)) >= 0 &&
           VEXOSchedTaskSetName(task, name.c_str()) >= 0 && VEXOSchedTaskSetEnable(task, 1) >= 0 &&
           VEXOSchedTaskSetOwner(task, 0) >= 0 && VEXOSchedTaskSetWeek(task, week) >= 0 &&
           VEXOSchedTaskSetRunHour(task, hour) >= 0 &&
           VEXOSchedTaskSetRunMin(task, static_cast<unsigned>(l.minute)) >= 0 &&
           VEXOSchedTaskSetRepeatHour(task, 0) >= 0 && VEXOSchedTaskSetLastWorkHour(task, hour) >= 0 &&
           VEXOSchedTaskSetSimpleEditForm(task, 0) >= 0 && VEXOSchedTaskSetCanEditName(task, 1) >= 0 &&
           VEXOSchedTaskSetCanEditOwner(task, 0) >= 0 && VEXOSchedTaskSetCanRunAppSameTime(task, 1) >= 0 &&
           VEXOSchedTaskSetCanRunFromUI(task, 1) >= 0 && VEXOSchedTaskSetListable(task, 1) >= 0 &&
           VEXOSchedTaskSetApp(task, "VEXO.KWD.TaskScheduler.SMART") >= 0 &&
           VEXOSchedTaskSetAppName(task, "#smart:smart_toolbar_smart_test#") >= 0 &&
           VEXOSchedTaskSetAppArgs(task, args) >= 0 && VEXOSchedTaskSetAction(task, action) >= 0 &&
           VEXOSchedTaskSetCmd(task, cmd) >= 0;
}

// Converts every line; false after the first failure (logged).
bool ConvertLines(FILE *fp) {
    VEXO_SCHED_TASK *task = VEXOSchedTaskAlloc();
    if (!task) {
        UPDLIB_LOG("Failed to new task. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return false;
    }
    vlibc::ScopeExit freeTask([task] { VEXOSchedTaskFree(task); });
    char buf[4095];
    while (!feof(fp)) {
        if (VEXOSchedTaskLoad(-1, task) < 0) {
            UPDLIB_LOG("Load default task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return false;
        }
        if (!fgets(buf, sizeof(buf), fp)) {
            // A read error never reaches the end of the file: the lines not
            // read stay in the crontab.
            if (ferror(fp)) {
                return false;
            }
            continue;
        }
        SmartLine l;
        // A line without all five fields names no test: it is passed over.
        if (sscanf(buf, "%15s\t%15s\t%x\t%d:%d", l.disk, l.style, &l.mask, &l.hour, &l.minute) != 5) {
            continue;
        }
        if (!FillSmartTask(task, l) || VEXOSchedTaskSave(task) < 0) {
            UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return false;
        }
    }
    // The crontab lines go only once every test is a task.
    for (;;) {
        VEXOSCHEDULE sched{};
        if (VEXOScheduleGet("/usr/vexo/bin/smartctl", &sched) != 1 ||
            VEXOScheduleRemoveNoHup("/usr/vexo/bin/smartctl") < 0) {
            break;
        }
    }
    return true;
}

}  // namespace

extern "C" int UpdateSmartTasks(void) try {
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(kSmartTasksInfo);
    if (!fp) {
        const bool none = errno == ENOENT;
        unlink(kSmartTasksInfo);  // path-ok: root's own configuration folder
        if (none) {
            return 0;
        }
        // Something that is no regular file there: it cannot be read.
        UPDLIB_LOG("Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    bool ok = ConvertLines(fp.get());
    fp.reset();
    unlink(kSmartTasksInfo);  // path-ok: root's own configuration folder
    if (!ok) {
        UPDLIB_LOG("Failed to move smarttasks.info to task scheduler");
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
