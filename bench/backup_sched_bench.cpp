// The backup-schedule upgrade row (UpdateBackupSchedSetting) at growing
// numbers of backup tasks, against its linear form in the same run: the
// backup settings and the task file read once, the "task_edit" plug-ins run
// before and after each task as the row runs them, and the two task files and
// the crontab written once with the bytes the row leaves.  The files live at
// fixed paths, so each side runs in the test sandbox (see sandbox_bench.h)
// and writes its n tasks there before its clock starts.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "../updater/libconfigupdate/config_handlers.h"
#include "task_file_bench.h"
#include "vlibc/plugin.h"

namespace {

using benchbits::Ns;
using taskbench::kCrontab;
using taskbench::kMaster;
using taskbench::kWork;

constexpr char kInnerEnv[] = "VEXO_BACKUP_SCHED_BENCH_INNER";
constexpr char kBackup[] = "/etc/vexolocalbkp.conf";
constexpr char kProgram[] = "/usr/vexo/bin/vexolocalbkp";
constexpr char kFormat[] = "%s -a \"%s\"";

std::string OldCmd(int i) { return "/usr/vexo/bin/localbkp.old \"bkp " + std::to_string(i) + "\""; }

// n backup tasks, each naming its scheduler task, and the task files and
// crontab of those tasks before the row.
bool PlaceBackupTasks(int n) {
    std::string backup;
    for (int i = 1; i <= n; ++i) {
        backup += "[bkp " + std::to_string(i) + "]\n\tdest=\"usbshare1\"\n\tbkp_folders=\"/photo:/music\"\n"
                  "\tschedule_id=\"" + std::to_string(i) + "\"\n";
    }
    VEXO_SCHED_BACKEND backend{};
    return taskbench::PlaceTasks(n, OldCmd) && taskbench::WriteWhole(kBackup, backup) &&
           vexoschedule_init("vexoschedule", &backend) == 0 && backend.sync() == 0;
}

int64_t Row(int n) {
    if (!PlaceBackupTasks(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    const int rc = UpdateBackupSchedSetting(kBackup, kProgram, kFormat);
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? Ns(t1 - t0) : -1;
}

// One run of the plug-ins of an edit: both stages.
bool EditPlugins() {
    VLIBC_PLUGIN p{};
    bool ok = VLIBCPluginInit("task_scheduler", "task_edit", &p) == 0 && VLIBCPluginSetIntArg(&p, "RESULT", 0) == 0 &&
              VLIBCPluginAction(VLIBC_PLUGIN_PRE, &p) == 0 && VLIBCPluginAction(VLIBC_PLUGIN_POST, &p) == 0;
    VLIBCPluginExit(&p);
    return ok;
}

int64_t RowRef(int n) {
    // The bytes the row leaves, then the files as they were.
    if (!PlaceBackupTasks(n) || UpdateBackupSchedSetting(kBackup, kProgram, kFormat) != 0) {
        return -1;
    }
    const std::string tasks = taskbench::ReadWhole(kWork), crontab = taskbench::ReadWhole(kCrontab);
    if (!PlaceBackupTasks(n)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    bool ok = !taskbench::ReadWhole(kBackup).empty() && !taskbench::ReadWhole(kWork).empty();
    for (int i = 1; ok && i <= n; ++i) {
        ok = EditPlugins();
    }
    ok = ok && taskbench::WriteWhole(kMaster, tasks) && taskbench::WriteWhole(kWork, tasks) &&
         taskbench::WriteWhole(kCrontab, crontab);
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

const taskbench::SizedSide kSides[] = {{"row", Row}, {"row_ref", RowRef}};

[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, taskbench::PlaceTaskFolders,
                                               "the backup tasks could not be placed");
    return appliance;
}

[[maybe_unused]] const bool gRegistered =
    taskbench::RegisterOperations(Appliance, {{"UpdateBackupSchedSetting", "row", {300, 1000, 3000}}});

}  // namespace
