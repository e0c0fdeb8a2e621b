// Moves the crontab schedule of one backup task into a new task of the task
// scheduler and records the new task's id in the backup task's section.
#include <stdio.h>
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vexosched.h"
#include "vexoschedgetter.h"
#include "vexoschedsetter.h"
#include "vexoschedule.h"

UPDLIB_UNIT();

namespace {

struct AppFields {
    const char *app;
    const char *action;
};

// By scheduler type: 0 local, 1 network, 2 S3, 3 local LUN, 4 network LUN.
constexpr AppFields kAppFields[] = {
    {"VEXO.KWD.BackupApp.LocalBackup", "#tree:leaf_usbbkp#"},
    {"VEXO.KWD.BackupApp.NetBackup", "#netbackup:netbkp_subject#"},
    {"VEXO.KWD.BackupApp.S3Backup", "#netbackup:netbkp_s3_main_subject#"},
    {"VEXO.KWD.BackupApp.LUNBackup", "#lunbkp:local_lunbkp#"},
    {"VEXO.KWD.BackupApp.LUNBackup", "#lunbkp:net_lunbkp#"},
};

}  // namespace

void updlib::BkpSchedTaskFill(VEXO_SCHED_TASK *task, const char *szCmd, const char *szSection, int type,
                              const VEXOSCHEDULE &s) {
    VEXOSchedTaskSetID(task, -1);
    VEXOSchedTaskSetCmd(task, szCmd);
    VEXOSchedTaskSetEnable(task, 1);
    VEXOSchedTaskSetName(task, szSection);
    VEXOSchedTaskSetAppName(task, "#backup:app_name#");
    if (type >= 0 && type < static_cast<int>(std::size(kAppFields))) {
        VEXOSchedTaskSetApp(task, kAppFields[type].app);
        VEXOSchedTaskSetAction(task, kAppFields[type].action);
    }
    char week[8] = {};
    for (int day = 0; day < 7; ++day) {
        week[day] = (s.wday_mask >> day) & 1 ? '1' : '0';
    }
    VEXOSchedTaskSetWeek(task, week);
    VEXOSchedTaskSetWeekly(task);
    VEXOSchedTaskSetRunHour(task, static_cast<unsigned>(s.start_hour));
    VEXOSchedTaskSetRunMin(task, static_cast<unsigned>(s.minute));
    if (s.end_hour > 0) {
        VEXOSchedTaskSetLastWorkHour(task, static_cast<unsigned>(s.end_hour));
    }
    if (s.hour_step > 0) {
        VEXOSchedTaskSetRepeatHour(task, static_cast<unsigned>(s.hour_step));
    }
    VEXOSchedTaskSetCanRunAppSameTime(task, 1);
    VEXOSchedTaskSetCanRunTaskSameTime(task, 1);
    VEXOSchedTaskSetCanRunFromUI(task, 0);
    VEXOSchedTaskSetOwner(task, 0);
    VEXOSchedTaskSetCanEditName(task, 0);
    VEXOSchedTaskSetCanEditOwner(task, 0);
}

namespace {

bool SetValue(const char *szFile, const char *szSection, const char *szKey, const char *szValue) {
    // path-ok: root's own backup task files in /usr/vexo/etc
    if (VLIBCFileSetSectionValue(szFile, szSection, szKey, szValue, updlib::kBackupLineFormat) < 0) {
        UPDLIB_LOG("VLIBCFileSetSectionValue() failed!! task=[%s], vexoerr=[0x%04X]", szSection, VLIBCErrGet());
        return false;
    }
    return true;
}

// A section that already refers to a scheduler task was converted by an
// earlier run of the same upgrade.
bool HasSchedule(const char *szFile, const char *szSection) {
    char id[1024] = {};
    // path-ok: root's own backup task files in /usr/vexo/etc
    return VLIBCFileGetSectionValue(szFile, szSection, "schedule_id", id, sizeof(id)) == 0 &&
           strtol(id, nullptr, 10) > 0;
}

}  // namespace

extern "C" int BkpTaskSchedCreate(const char *szCmd, const char *szFile, const char *szSection, int type) try {
    if (!szCmd || !szFile || !szSection) {
        return -1;
    }
    if (HasSchedule(szFile, szSection)) {
        return 0;
    }
    long id = -1;
    VEXOSCHEDULE sched{};
    VEXO_SCHED_TASK *task = nullptr;
    vlibc::ScopeExit freeTask([&task] { VEXOSchedTaskFree(task); });
    if (VEXOScheduleGet(szCmd, &sched) == 1) {
        task = VEXOSchedTaskAlloc();
        if (!task) {
            UPDLIB_LOG("Failed to new task. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        updlib::BkpSchedTaskFill(task, szCmd, szSection, type, sched);
        if (VEXOSchedTaskSave(task) < 0) {
            UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        int newId = -1;
        if (VEXOSchedTaskGetID(&newId, task) < 0) {
            UPDLIB_LOG("Get schedule id failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        id = newId;
        // The crontab line goes only once the scheduler task stands.
        VEXOScheduleRemove(szCmd);
    }
    char value[32];
    snprintf(value, sizeof(value), "%ld", id);
    if (!SetValue(szFile, szSection, "schedule_id", value)) {
        return -1;
    }
    if (type == 3 || type == 4) {
        SetValue(szFile, szSection, "dest_type", type == 3 ? "0" : "1");
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
