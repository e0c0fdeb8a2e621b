// The "task_scheduler" plug-ins of a task operation: the task before and
// after the change, and the result, in the scripts' environment.
#include <stdio.h>
#include <string.h>

#include "sched_internal.h"

// Gives plug-in scripts a view of a task operation as named text variables. Init stores the
// event's plug-in and pointers to the old and new task, Run turns the result and the tasks into
// arguments and starts a stage, and Exit ends the plug-in. The tasks are not copied, so they must
// live until the last Run, which reads their fields as they stand at that moment.
VLIBC_UNIT("sched_task_plugin");

namespace {

// Every value is cut to 31 characters (the texts by their precision).
constexpr size_t kValueSize = 32;

struct Arg {
    const char *orgName;  // the variable for the task before the change
    const char *newName;  // and after it
    void (*print)(char *out, const VEXO_SCHED_TASK &t);
};

// The lambda captures nothing, so it converts to the plain function pointer of Arg. The expression
// given must call its task t, the lambda's parameter.
#define SCHED_PLUGIN_ARG(orgName, newName, fmt, expr) \
    {orgName, newName, [](char *out, const VEXO_SCHED_TASK &t) { snprintf(out, kValueSize, fmt, expr); }}

const Arg kArgs[] = {
    SCHED_PLUGIN_ARG("ORG_TASK_ID", "NEW_TASK_ID", "%ld", long(t.id)),
    SCHED_PLUGIN_ARG("ORG_BACKEND", "NEW_BACKEND", "%ld", long(t.backend)),
    SCHED_PLUGIN_ARG("ORG_OWNER", "NEW_OWNER", "%u", t.owner),
    SCHED_PLUGIN_ARG("ORG_NAME", "NEW_NAME", "%.31s", t.name),
    SCHED_PLUGIN_ARG("ORG_STATE", "NEW_STATE", "%d", t.state),
    SCHED_PLUGIN_ARG("ORG_TYPE", "NEW_TYPE", "%d", t.type),
    SCHED_PLUGIN_ARG("ORG_APP", "NEW_APP", "%.31s", t.app),
    SCHED_PLUGIN_ARG("ORG_YEAR", "NEW_YEAR", "%u", t.start_year),
    SCHED_PLUGIN_ARG("ORG_MONTH", "NEW_MONTH", "%u", t.start_month),
    SCHED_PLUGIN_ARG("ORG_DAY", "NEW_DAY", "%u", t.start_day),
    SCHED_PLUGIN_ARG("ORG_HOUR", "NEW_HOUR", "%u", t.run_hour),
    SCHED_PLUGIN_ARG("ORG_MIN", "NEW_MIN", "%u", t.run_min),
    SCHED_PLUGIN_ARG("ORG_REPEAT_HOUR", "NEW_REPEAT_HOUR", "%u", t.repeat_hour),
    SCHED_PLUGIN_ARG("ORG_LAST_WORK_HOUR", "NEW_LAST_WORK_HOUR", "%u", t.last_work_hour),
    SCHED_PLUGIN_ARG("ORG_WEEK", "NEW_WEEK", "%s", t.week),
};

#undef SCHED_PLUGIN_ARG

// Stops at the first argument that is refused; those after it are not set.
bool SetTaskArgs(VLIBC_PLUGIN *plugin, bool before, const VEXO_SCHED_TASK &t) {
    for (const Arg &a : kArgs) {
        char value[kValueSize];
        a.print(value, t);
        if (VLIBCPluginSetArg(plugin, before ? a.orgName : a.newName, value) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int SchedTaskPluginInit(SCHED_TASK_PLUGIN *pPlugin, const char *szEvent, const VEXO_SCHED_TASK *pOrgTask,
                        const VEXO_SCHED_TASK *pNewTask) {
    // One task may be null, and Run then sets no variables for that side. With neither there is
    // nothing to report.
    if (!pPlugin || !szEvent || (!pOrgTask && !pNewTask)) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Clears the inited flag that Run tests, before the plug-in's own init works on the struct.
    memset(pPlugin, 0, sizeof *pPlugin);
    pPlugin->result = 0;
    pPlugin->pOrgTask = pOrgTask;
    pPlugin->pNewTask = pNewTask;
    if (VLIBCPluginInit("task_scheduler", szEvent, &pPlugin->plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to do plugin init" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

int SchedTaskPluginRun(int stage, SCHED_TASK_PLUGIN *pPlugin) {
    if (!pPlugin || !pPlugin->plugin.inited) {
        return -1;
    }
    if (!pPlugin->pOrgTask && !pPlugin->pNewTask) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // No script for the event: nothing sees the arguments, so none is made.
    if (SchedPluginRunsNothing(pPlugin->plugin)) {
        // The action is still called, so the caller gets its return value as for an event with
        // scripts.
        return VLIBCPluginAction(stage, &pPlugin->plugin);
    }
    // Read afresh here, so a result stored in the struct between two stages reaches the later one.
    if (VLIBCPluginSetIntArg(&pPlugin->plugin, "RESULT", pPlugin->result) != 0) {
        return -1;
    }
    if (pPlugin->pOrgTask && !SetTaskArgs(&pPlugin->plugin, true, *pPlugin->pOrgTask)) {
        return -1;
    }
    if (pPlugin->pNewTask && !SetTaskArgs(&pPlugin->plugin, false, *pPlugin->pNewTask)) {
        return -1;
    }
    return VLIBCPluginAction(stage, &pPlugin->plugin);
}

int SchedTaskPluginExit(SCHED_TASK_PLUGIN *pPlugin) {
    if (!pPlugin) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCPluginExit(&pPlugin->plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to do plugin exit" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
