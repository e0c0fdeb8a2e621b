// The row that moves the backup tasks' crontab schedules into scheduler tasks
// (UpdateBkpTaskConf) at growing numbers of backup tasks, against its linear
// form in the same run: the settings file, the crontab and the task file read
// once, the "task_create" plug-ins run after each new task as the row runs
// them, and the two task files, the crontab and the settings file written
// once with the bytes the row leaves.  With VEXO_BENCH_TASK_BY_TASK set, the
// same row made task by task (BkpTaskSchedCreate for each) is measured too,
// against the same linear form.  The files live at fixed paths, so each side
// runs in the test sandbox (see sandbox_bench.h) and writes its n tasks there
// before its clock starts.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "../updater/libconfigupdate/config_handlers.h"
#include "task_file_bench.h"
#include "vlibc/file.h"
#include "vlibc/plugin.h"
#include "vlibc/szlist.h"

namespace {

using benchbits::Ns;
using taskbench::kCrontab;
using taskbench::kMaster;
using taskbench::kWork;

constexpr char kInnerEnv[] = "VEXO_BKP_TASK_CONF_BENCH_INNER";
constexpr char kBackup[] = "/etc/vexolocalbkp.conf";

std::string Name(int i) { return "bkp " + std::to_string(i); }
std::string BackupCmd(int i) { return "/usr/vexo/bin/vexolocalbkp -a \"" + Name(i) + "\""; }
std::string OtherCmd(int i) { return "/usr/vexo/bin/other \"" + std::to_string(i) + "\""; }

// n backup tasks, each with its crontab line, beside a task file of a few
// other tasks.
bool PlaceBackupTasks(int n) {
    std::string backup, crontab = taskbench::kCrontabHead;
    for (int i = 1; i <= n; ++i) {
        backup += "[" + Name(i) + "]\n\tdest=\"usbshare1\"\n\tbkp_folders=\"/photo:/music\"\n";
        crontab += std::to_string(i % 60) + "\t" + (i % 3 ? std::to_string(i % 24) : "1-22/3") + "\t*\t*\t" +
                   (i % 2 ? "*" : "1,3,5") + "\troot\t" + BackupCmd(i) + "\n";
    }
    return taskbench::PlaceTasks(5, OtherCmd) && taskbench::WriteWhole(kBackup, backup) &&
           taskbench::WriteWhole(kCrontab, crontab);
}

int TaskByTask() {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    if (VLIBCFileEnumSection(kBackup, &list) > 0) {
        for (int i = 0; i < list->nItem; ++i) {
            const char *section = VLIBCSzListGet(list, i);
            const std::string cmd = "/usr/vexo/bin/vexolocalbkp -a \"" + std::string(section) + "\"";
            BkpTaskSchedCreate(cmd.c_str(), kBackup, section, 0);
        }
    }
    VLIBCSzListFree(list);
    return 0;
}

int64_t Row(int n, bool each) {
    if (!PlaceBackupTasks(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    const int rc = each ? TaskByTask() : UpdateBkpTaskConf();
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 && taskbench::ReadWhole(kCrontab).find("vexolocalbkp") == std::string::npos ? Ns(t1 - t0) : -1;
}

// One run of the plug-ins of a create: the stage after it.
bool CreatePlugins() {
    VLIBC_PLUGIN p{};
    bool ok = VLIBCPluginInit("task_scheduler", "task_create", &p) == 0 &&
              VLIBCPluginSetIntArg(&p, "RESULT", 0) == 0 && VLIBCPluginAction(VLIBC_PLUGIN_POST, &p) == 0;
    VLIBCPluginExit(&p);
    return ok;
}

int64_t RowRef(int n) {
    // The bytes the row leaves, then the files as they were.
    if (!PlaceBackupTasks(n) || UpdateBkpTaskConf() != 0) {
        return -1;
    }
    const std::string tasks = taskbench::ReadWhole(kWork), crontab = taskbench::ReadWhole(kCrontab),
                      backup = taskbench::ReadWhole(kBackup);
    if (!PlaceBackupTasks(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    bool ok = !taskbench::ReadWhole(kBackup).empty() && !taskbench::ReadWhole(kWork).empty() &&
              !taskbench::ReadWhole(kCrontab).empty();
    for (int i = 1; ok && i <= n; ++i) {
        ok = CreatePlugins();
    }
    ok = ok && taskbench::WriteWhole(kMaster, tasks) && taskbench::WriteWhole(kWork, tasks) &&
         taskbench::WriteWhole(kCrontab, crontab) && taskbench::WriteWhole(kBackup, backup);
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

int64_t Run(const std::string &op, int n) {
    if (op == "row" || op == "each") {
        return Row(n, op == "each");
    }
    return op == "row_ref" || op == "each_ref" ? RowRef(n) : -1;
}

[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, Run);

// --- outside

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, taskbench::PlaceTaskFolders,
                                               "the backup tasks could not be placed");
    return appliance;
}

[[maybe_unused]] const bool gRegistered =
    taskbench::RegisterOperations(Appliance, {{"UpdateBkpTaskConf", "row", {10, 100, 1000}}});
[[maybe_unused]] const bool gEachRegistered =
    getenv("VEXO_BENCH_TASK_BY_TASK") &&
    taskbench::RegisterOperations(Appliance, {{"BkpTaskSchedCreateEach", "each", {10, 100, 1000}}});

}  // namespace
