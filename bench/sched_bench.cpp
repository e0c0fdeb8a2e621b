// The task-file back end at growing numbers of tasks, each beside a reference
// in the same run:
//   - the list of every task, against one pass over the same bytes that cuts
//     the task file into sections and pairs;
//   - the sort of a list by id as the list delivers it (in reverse), against
//     a walk that puts each task at its id's place;
//   - saving one task among n, against writing the two task files and the
//     crontab once with the bytes the save leaves;
//   - the crontab rebuilt from the task file, against reading the task file
//     once and writing the crontab once with the same bytes.
// The files live at fixed paths, so each side runs in the test sandbox (see
// sandbox_bench.h) and writes its n tasks there before its clock starts.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "task_file_bench.h"
#include "vexoschedsetter.h"

namespace {

using benchbits::Ns;
using taskbench::kCrontab;
using taskbench::kWork;

constexpr char kInnerEnv[] = "VEXO_SCHED_BENCH_INNER";

std::string Cmd(int i) { return "/usr/vexo/bin/vexolocalbkp -a \"bkp " + std::to_string(i) + "\""; }

VEXO_SCHED_BACKEND &Backend() {
    static VEXO_SCHED_BACKEND backend{};
    if (!backend.list) {
        backend.id = -2;
        vexoschedule_init("vexoschedule", &backend);
    }
    return backend;
}

// --- inside the sandbox

int64_t List(int n) {
    if (!taskbench::PlaceTasks(n, Cmd)) {
        return -1;
    }
    VEXO_SCHED_TASK *list = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    const int got = Backend().list(&list, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    VEXOSchedTaskListFree(&list);
    return got == n ? Ns(t1 - t0) : -1;
}

int64_t ListRef(int n) {
    if (!taskbench::PlaceTasks(n, Cmd)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    const std::string data = taskbench::ReadWhole(kWork);
    std::vector<std::vector<std::pair<std::string, std::string>>> sections;
    for (size_t pos = 0; pos < data.size();) {
        size_t nl = data.find('\n', pos);
        std::string_view line(data.data() + pos, (nl == std::string::npos ? data.size() : nl) - pos);
        pos = nl == std::string::npos ? data.size() : nl + 1;
        if (!line.empty() && line.front() == '[') {
            sections.emplace_back();
        } else if (size_t eq = line.find('='); eq != std::string_view::npos && !sections.empty()) {
            sections.back().emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    return static_cast<int>(sections.size()) == n ? Ns(t1 - t0) : -1;
}

// n tasks linked by falling id, as the list hands them over.
VEXO_SCHED_TASK *ListFallingIds(int n) {
    VEXO_SCHED_TASK *head = nullptr;
    for (int i = 1; i <= n; ++i) {
        auto *t = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
        if (!t) {
            break;
        }
        taskbench::FillTask(t, i, Cmd(i));
        t->next = head;
        head = t;
    }
    return head;
}

bool Ascending(const VEXO_SCHED_TASK *t, int n) {
    int want = 1;
    for (; t; t = t->next, ++want) {
        if (t->id != want) {
            return false;
        }
    }
    return want == n + 1;
}

int64_t Sort(int n) {
    VEXO_SCHED_TASK *list = ListFallingIds(n);
    auto t0 = std::chrono::steady_clock::now();
    const int rc = VEXOSchedTaskListSort(&list, "id", 1);
    auto t1 = std::chrono::steady_clock::now();
    const bool ok = rc == 0 && Ascending(list, n);
    VEXOSchedTaskListFree(&list);
    return ok ? Ns(t1 - t0) : -1;
}

int64_t SortRef(int n) {
    VEXO_SCHED_TASK *list = ListFallingIds(n);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<VEXO_SCHED_TASK *> at(static_cast<size_t>(n) + 1);
    for (VEXO_SCHED_TASK *t = list; t; t = t->next) {
        at[static_cast<size_t>(t->id)] = t;
    }
    for (int i = 1; i < n; ++i) {
        at[static_cast<size_t>(i)]->next = at[static_cast<size_t>(i) + 1];
    }
    at[static_cast<size_t>(n)]->next = nullptr;
    list = at[1];
    auto t1 = std::chrono::steady_clock::now();
    const bool ok = Ascending(list, n);
    VEXOSchedTaskListFree(&list);
    return ok ? Ns(t1 - t0) : -1;
}

// The task files and the crontab of n tasks with their runner lines.
bool PlaceSynced(int n) { return taskbench::PlaceTasks(n, Cmd) && Backend().sync() == 0; }

// Saves task n/2 with a new command; the time of the save alone.
int64_t SaveOne(int n) {
    auto *t = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    if (!t || VEXOSchedTaskLoad(n / 2 + 1, t) != 0 || VEXOSchedTaskSetCmd(t, "/bin/true changed") != 0) {
        free(t);
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    const int rc = VEXOSchedTaskSave(t);
    auto t1 = std::chrono::steady_clock::now();
    VEXOSchedTaskFree(t);
    return rc == 0 ? Ns(t1 - t0) : -1;
}

int64_t Save(int n) { return PlaceSynced(n) ? SaveOne(n) : -1; }

int64_t SaveRef(int n) {
    if (!PlaceSynced(n) || SaveOne(n) < 0) {
        return -1;
    }
    const std::string tasks = taskbench::ReadWhole(kWork), crontab = taskbench::ReadWhole(kCrontab);
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = taskbench::WriteWhole(taskbench::kMaster, tasks) && taskbench::WriteWhole(kWork, tasks) &&
                    taskbench::WriteWhole(kCrontab, crontab);
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

int64_t Crontab(int n) {
    if (!taskbench::PlaceTasks(n, Cmd)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    const int rc = Backend().sync();
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? Ns(t1 - t0) : -1;
}

int64_t CrontabRef(int n) {
    if (!PlaceSynced(n)) {
        return -1;
    }
    const std::string crontab = taskbench::ReadWhole(kCrontab);
    auto t0 = std::chrono::steady_clock::now();
    const std::string tasks = taskbench::ReadWhole(kWork);
    const bool ok = !tasks.empty() && taskbench::WriteWhole(kCrontab, crontab);
    auto t1 = std::chrono::steady_clock::now();
    return ok ? Ns(t1 - t0) : -1;
}

const taskbench::SizedSide kSides[] = {
    {"list", List}, {"list_ref", ListRef}, {"sort", Sort},       {"sort_ref", SortRef},
    {"save", Save}, {"save_ref", SaveRef}, {"crontab", Crontab}, {"crontab_ref", CrontabRef},
};

[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, taskbench::PlaceTaskFolders,
                                               "the task files could not be placed");
    return appliance;
}

[[maybe_unused]] const bool gRegistered = taskbench::RegisterOperations(
    Appliance, {
                   {"SchedTaskList", "list", {100, 1000, 10000}},
                   {"SchedTaskSortById", "sort", {100, 1000, 10000}},
                   {"SchedTaskSaveOne", "save", {30, 300, 3000}},
                   {"SchedCrontabSync", "crontab", {30, 300, 3000}},
               });

}  // namespace
