// The row that moves the backup tasks' crontab schedules into scheduler tasks
// (UpdateBkpTaskConf) at growing numbers of backup tasks (local ones, and LUN
// ones, whose settings the row reads through the LUN tasks' reader), against
// its linear form in the same run: the settings file, the crontab and the task file read
// once, the "task_create" plug-ins run after each new task as the row runs
// them, and the two task files, the crontab and the settings file written
// once with the bytes the row leaves.  With VEXO_BENCH_TASK_BY_TASK set, the
// same row made task by task (BkpTaskSchedCreate for each) is measured too,
// against the same linear form.  The files live at fixed paths, so each side
// runs in the test sandbox (see sandbox_bench.h) and writes its n tasks there
// before its clock starts.  Beside them, the LUN tasks' settings read for n
// tasks in turn, through the batch reader and through VEXOLunBkpTaskConfigGet
// for each, against the file read once and each task's section taken from it.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include <sys/stat.h>

#include <string_view>
#include <unordered_map>
#include <vector>

#include "../updater/libconfigupdate/config_handlers.h"
#include "task_file_bench.h"
#include "vexo/backup.h"
#include "vexo/backup_lun_batch.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/plugin.h"
#include "vlibc/szlist.h"

namespace {

using benchbits::Ns;
using taskbench::kCrontab;
using taskbench::kMaster;
using taskbench::kWork;

constexpr char kInnerEnv[] = "VEXO_BKP_TASK_CONF_BENCH_INNER";
constexpr char kBackup[] = "/etc/vexolocalbkp.conf";
constexpr char kLun[] = VEXO_LUNBKP_TASK_CONF;

// The local backup tasks, or the LUN ones (every other with a backup server).
struct App {
    const char *file, *program, *format, *section;
};
constexpr App kLocal = {kBackup, "/usr/vexo/bin/vexolocalbkp", "%s -a \"%s\"",
                        "\tdest=\"usbshare1\"\n\tbkp_folders=\"/photo:/music\"\n"};
constexpr App kLunApp = {kLun, "/usr/vexo/bin/vexolunbkp", "%s --eq \"%s\"",
                         "\tlunname=\"LUN-1\"\n\tfull_path=\"/usbshare1/lun\"\n\tstage=\"0\"\n"};

std::string Name(int i) { return "bkp " + std::to_string(i); }
std::string Cmd(const App &app, int i) {
    char cmd[1024];
    snprintf(cmd, sizeof cmd, app.format, app.program, Name(i).c_str());
    return cmd;
}
std::string OtherCmd(int i) { return "/usr/vexo/bin/other \"" + std::to_string(i) + "\""; }

// n backup tasks of the application, each with its crontab line, beside a
// task file of a few other tasks.
bool PlaceBackupTasks(int n, const App &app = kLocal) {
    std::string backup, crontab = taskbench::kCrontabHead;
    for (int i = 1; i <= n; ++i) {
        backup += "[" + Name(i) + "]\n" + app.section + (&app == &kLunApp && i % 2 ? "\tbkp_server=\"nas2\"\n" : "");
        crontab += std::to_string(i % 60) + "\t" + (i % 3 ? std::to_string(i % 24) : "1-22/3") + "\t*\t*\t" +
                   (i % 2 ? "*" : "1,3,5") + "\troot\t" + Cmd(app, i) + "\n";
    }
    mkdir("/usr/vexo/etc/lunbkp", 0755);
    return taskbench::PlaceTasks(5, OtherCmd) && taskbench::WriteWhole(app.file, backup) &&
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

int64_t Row(int n, bool each, const App &app = kLocal) {
    if (!PlaceBackupTasks(n, app)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    const int rc = each ? TaskByTask() : UpdateBkpTaskConf();
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 && taskbench::ReadWhole(kCrontab).find(app.program) == std::string::npos ? Ns(t1 - t0) : -1;
}

// One run of the plug-ins of a create: the stage after it.
bool CreatePlugins() {
    VLIBC_PLUGIN p{};
    bool ok = VLIBCPluginInit("task_scheduler", "task_create", &p) == 0 &&
              VLIBCPluginSetIntArg(&p, "RESULT", 0) == 0 && VLIBCPluginAction(VLIBC_PLUGIN_POST, &p) == 0;
    VLIBCPluginExit(&p);
    return ok;
}

int64_t RowRef(int n, const App &app = kLocal) {
    // The bytes the row leaves, then the files as they were.
    if (!PlaceBackupTasks(n, app) || UpdateBkpTaskConf() != 0) {
        return -1;
    }
    const std::string tasks = taskbench::ReadWhole(kWork), crontab = taskbench::ReadWhole(kCrontab),
                      backup = taskbench::ReadWhole(app.file);
    if (!PlaceBackupTasks(n, app)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    bool ok = !taskbench::ReadWhole(app.file).empty() && !taskbench::ReadWhole(kWork).empty() &&
              !taskbench::ReadWhole(kCrontab).empty();
    for (int i = 1; ok && i <= n; ++i) {
        ok = CreatePlugins();
    }
    ok = ok && taskbench::WriteWhole(kMaster, tasks) && taskbench::WriteWhole(kWork, tasks) &&
         taskbench::WriteWhole(kCrontab, crontab) && taskbench::WriteWhole(app.file, backup);
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

// The LUN tasks' settings read for n tasks in turn: through the batch reader,
// or each through VEXOLunBkpTaskConfigGet.
int64_t LunGet(int n, bool each) {
    if (!PlaceBackupTasks(n, kLunApp)) {
        return -1;
    }
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        names.push_back(Name(i));
    }
    auto t0 = std::chrono::steady_clock::now();
    vexoshare::LunBkpTaskReader reader;
    bool ok = true;
    for (const std::string &name : names) {
        VEXO_LUNBKP_TASK task{};
        ok = ok && (each ? VEXOLunBkpTaskConfigGet(name.c_str(), &task) : reader.Get(name.c_str(), &task)) > 0;
    }
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

// The file read once and each task's section taken from that image.
int64_t LunGetRef(int n) {
    if (!PlaceBackupTasks(n, kLunApp)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::string data;
    std::vector<vlibc::SectionSpan> spans;
    bool ok = vlibc::ReadSections(kLun, data, spans);
    std::unordered_map<std::string_view, std::string_view> bodies;
    for (const vlibc::SectionSpan &span : spans) {
        bodies.emplace(span.name, span.body);
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    for (int i = 1; ok && i <= n; ++i) {
        const auto it = bodies.find(Name(i));
        VLIBCSzHashClear(hash);
        ok = it != bodies.end() && vlibc::GetSectionPairs(it->second, &hash) > 0;
    }
    VLIBCSzHashFree(hash);
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

int64_t Run(const std::string &op, int n) {
    if (op == "row" || op == "each") {
        return Row(n, op == "each");
    }
    if (op == "lun") {
        return Row(n, false, kLunApp);
    }
    if (op == "lunget" || op == "luneach") {
        return LunGet(n, op == "luneach");
    }
    if (op == "lunget_ref" || op == "luneach_ref") {
        return LunGetRef(n);
    }
    if (op == "lun_ref") {
        return RowRef(n, kLunApp);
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
    taskbench::RegisterOperations(Appliance, {{"UpdateBkpTaskConf", "row", {300, 1000, 3000}},
                                              {"UpdateBkpTaskConfLun", "lun", {300, 1000, 3000}},
                                              {"LunTaskReaderGets", "lunget", {300, 1000, 3000}},
                                              {"LunTaskConfigGetEach", "luneach", {300, 1000, 3000}}});
[[maybe_unused]] const bool gEachRegistered =
    getenv("VEXO_BENCH_TASK_BY_TASK") &&
    taskbench::RegisterOperations(Appliance, {{"BkpTaskSchedCreateEach", "each", {10, 100, 1000}}});

}  // namespace
