// Renews the command and the same-time flags of the scheduler tasks of one
// backup application.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vexosched.h"
#include "vexoschedsetter.h"
#include "vlibc/szlist.h"

UPDLIB_UNIT();

extern "C" int UpdateBackupSchedSetting(const char *szFile, const char *szProgram, const char *szFormat) try {
    if (!szFile || !szProgram || !szFormat) {
        return -1;
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    if (!list) {
        UPDLIB_LOG("Out of memory.");
        return -1;
    }
    VEXO_SCHED_TASK *task = nullptr;
    vlibc::ScopeExit freeAll([&list, &task] {
        VLIBCSzListFree(list);
        VEXOSchedTaskFree(task);
    });
    if (VLIBCFileEnumSection(szFile, &list) <= 0) {
        return 0;
    }
    for (int i = 0; i < list->nItem; ++i) {
        const char *section = VLIBCSzListGet(list, i);
        char value[1024] = {};
        if (VLIBCFileGetSectionValue(szFile, section, "schedule_id", value, sizeof(value)) != 0) {
            continue;
        }
        const long id = strtol(value, nullptr, 10);
        if (id <= 0) {
            continue;
        }
        VEXOSchedTaskFree(task);
        task = VEXOSchedTaskAlloc();
        if (!task) {
            UPDLIB_LOG("Failed to malloc task");
            return -1;
        }
        if (VEXOSchedTaskLoad(static_cast<int>(id), task) < 0) {
            UPDLIB_LOG("Failed to load schedule.");
            return -1;
        }
        char cmd[1024];
        if (!updlib::BackupTaskCommand(szFormat, szProgram, section, cmd)) {
            continue;
        }
        if (VEXOSchedTaskSetCmd(task, cmd) < 0 || VEXOSchedTaskSetCanRunAppSameTime(task, 1) < 0 ||
            VEXOSchedTaskSetCanRunTaskSameTime(task, 1) < 0 || VEXOSchedTaskSave(task) < 0) {
            UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
