// Renews the command and the same-time flags of the scheduler tasks of one
// backup application.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "updater_lib_internal.h"
#include "vexosched.h"
#include "vexosched_batch.h"
#include "vexoschedsetter.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"

UPDLIB_UNIT();

namespace {

// The schedule id of a backup task as VLIBCFileGetSectionValue reads it
// (cut to the buffer); false when the section has no pairs or not that key.
bool ScheduleIdOf(const vlibc::SectionSpan &section, VLIBC_SZHASH **ppHash, char (&value)[1024]) {
    VLIBCSzHashClear(*ppHash);
    if (vlibc::GetSectionPairs(section.body, ppHash) <= 0) {
        return false;
    }
    const char *v = VLIBCSzHashGetValue(*ppHash, "schedule_id");
    if (!v) {
        return false;
    }
    snprintf(value, sizeof value, "%s", v);
    return true;
}

}  // namespace

extern "C" int UpdateBackupSchedSetting(const char *szFile, const char *szProgram, const char *szFormat) try {
    if (!szFile || !szProgram || !szFormat) {
        return -1;
    }
    VLIBC_SZHASH *pairs = VLIBCSzHashAlloc(1024);
    if (!pairs) {
        UPDLIB_LOG("Out of memory.");
        return -1;
    }
    VEXO_SCHED_TASK *task = nullptr;
    VEXO_SCHED_TASK *defaults = nullptr;  // the first new record, copied for each task
    vlibc::ScopeExit freeAll([&] {
        VLIBCSzHashFree(pairs);
        VEXOSchedTaskFree(task);
        VEXOSchedTaskFree(defaults);
    });
    // The settings file and the task file are each read once; the tasks'
    // changes are written together when the loop is done.
    std::string data;
    std::vector<vlibc::SectionSpan> sections;
    if (!vlibc::ReadSections(szFile, data, sections) || sections.empty()) {
        return 0;
    }
    SchedTaskBatch batch;
    for (const vlibc::SectionSpan &span : sections) {
        const std::string section(span.name);
        char value[1024] = {};
        if (!ScheduleIdOf(span, &pairs, value)) {
            continue;
        }
        const long id = strtol(value, nullptr, 10);
        if (id <= 0) {
            continue;
        }
        // Every task starts from a new record's defaults, in one block kept
        // for the whole loop; the release of the record before is only that
        // of the first, which has none (and says so).
        if (!task) {
            VEXOSchedTaskFree(task);
        }
        if (!defaults) {
            defaults = VEXOSchedTaskAlloc();
        }
        if (defaults && !task) {
            task = static_cast<VEXO_SCHED_TASK *>(malloc(sizeof(VEXO_SCHED_TASK)));
        }
        if (!task) {
            UPDLIB_LOG("Failed to malloc task");
            return -1;
        }
        memcpy(task, defaults, sizeof *task);
        if (VEXOSchedTaskLoad(static_cast<int>(id), task) < 0) {
            UPDLIB_LOG("Failed to load schedule.");
            return -1;
        }
        char cmd[1024];
        if (!updlib::BackupTaskCommand(szFormat, szProgram, section.c_str(), cmd)) {
            continue;
        }
        if (VEXOSchedTaskSetCmd(task, cmd) < 0 || VEXOSchedTaskSetCanRunAppSameTime(task, 1) < 0 ||
            VEXOSchedTaskSetCanRunTaskSameTime(task, 1) < 0 || VEXOSchedTaskSave(task) < 0) {
            UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
    }
    for (int failed = batch.Commit(); failed > 0; --failed) {
        UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
