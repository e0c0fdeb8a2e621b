// The common part of the scheduler's benchmark files: the task files, the
// crontab and the backup settings of a simulated appliance with n tasks,
// written by the inner run before its clock starts; whole files read and
// written once, as the references do; and the registration of each operation
// at its sizes, ours beside its reference, with their growth.
#ifndef BENCH_TASK_FILE_BENCH_H
#define BENCH_TASK_FILE_BENCH_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bench_report.h"
#include "sandbox_bench.h"
#include "vexosched.h"
#include "vlibc/szhash.h"

namespace taskbench {

constexpr char kWork[] = "/tmp/scheduled_tasks";
constexpr char kMaster[] = "/usr/vexo/etc/scheduled_tasks";
constexpr char kCrontab[] = "/etc/crontab";
constexpr char kCrontabHead[] = "SHELL=/bin/sh\nPATH=/sbin:/bin:/usr/sbin:/usr/bin\n17\t3\t*\t*\t*\troot\t/bin/true\n";

// Task i of a fixture: weekly or daily, a run time that varies, enabled.
inline void FillTask(VEXO_SCHED_TASK *t, int i, const std::string &cmd) {
    memset(t, 0, sizeof *t);
    t->backend = -2;
    t->id = i;
    t->state = 1;
    t->type = i % 3 == 0 ? 1 : 2;  // daily, weekly
    snprintf(t->week, sizeof t->week, "%s", i % 2 ? "0101010" : "1111111");
    t->start_year = 2024;
    t->start_month = 1 + i % 12;
    t->start_day = 1 + i % 28;
    t->run_hour = static_cast<unsigned>(i % 24);
    t->run_min = static_cast<unsigned>(i % 60);
    t->repeat_hour = i % 4 == 0 ? 3 : 0;
    t->last_work_hour = i % 4 == 0 ? 21 : 0;
    t->can_run_app_same_time = 1;
    t->listable = 1;
    snprintf(t->name, sizeof t->name, "bkp %d", i);
    snprintf(t->app, sizeof t->app, "VEXO.KWD.BackupApp.LocalBackup");
    snprintf(t->app_name, sizeof t->app_name, "#backup:app_name#");
    snprintf(t->action, sizeof t->action, "#tree:leaf_usbbkp#");
    snprintf(t->edit_dialog, sizeof t->edit_dialog, "VEXO.KWD.TaskScheduler.EditDialog");
    snprintf(t->cmd, sizeof t->cmd, "%s", cmd.c_str());
}

// The task file of tasks 1..n as the writer lays it out (the first section
// after the blank line of a new file), each task's command given by cmd(i).
template <typename Cmd>
std::string TaskFileText(int n, Cmd cmd) {
    std::string text = "\n";
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    auto *t = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    for (int i = 1; hash && t && mem && i <= n; ++i) {
        FillTask(t, i, cmd(i));
        if (SchedTaskToHash(&hash, t) != 0 || VLIBCSzHash2File(mem, std::to_string(i).c_str(), hash, nullptr) < 0) {
            text.clear();
            break;
        }
    }
    if (mem) {
        fclose(mem);
        text.append(buf, len);
        free(buf);
    }
    free(t);
    VLIBCSzHashFree(hash);
    return text;
}

// Writes content whole: a temporary file beside it, written, synced and renamed
// over the name, the folder synced.  false on failure.
inline bool WriteWhole(const std::string &path, const std::string &content) {
    const std::string temp = path + ".benchtmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);  // path-ok: the bench's own file
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok && rename(temp.c_str(), path.c_str()) == 0;
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // path-ok: the folder synced
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return ok;
}

// Reads a file whole; "" when it cannot be read.
inline std::string ReadWhole(const char *path) {
    std::string out;
    FILE *f = fopen(path, "re");
    if (!f) {
        return out;
    }
    char piece[64 * 1024];
    for (size_t n; (n = fread(piece, 1, sizeof piece, f)) > 0;) {
        out.append(piece, n);
    }
    fclose(f);
    return out;
}

// Both task files and the crontab of tasks 1..n (no runner lines yet).
template <typename Cmd>
bool PlaceTasks(int n, Cmd cmd) {
    const std::string text = TaskFileText(n, cmd);
    return !text.empty() && WriteWhole(kMaster, text) && WriteWhole(kWork, text) && WriteWhole(kCrontab, kCrontabHead);
}

// The outside's part of the appliance: /tmp, the task files' folder and the
// crontab's head; the inner run places the rest before its clock starts.
inline void PlaceTaskFolders(vexotest::Sandbox &sb) {
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc");
    sb.WriteFile(kCrontab, kCrontabHead);
}

// The inner run: the side "<operation> <size>" named in envName, run by
// run(operation, size) (ns, or -1 on failure); its report ends the program.
// "prepare" has nothing to build.  Otherwise returns false.
inline bool RunInnerIfAsked(const char *envName, const std::function<int64_t(const std::string &, int)> &run) {
    const char *side = getenv(envName);
    if (!side) {
        return false;
    }
    char op[64] = {};
    int size = 0;
    int64_t ns = strcmp(side, "prepare") == 0                       ? 0
                 : sscanf(side, "%63s %d", op, &size) == 2 && size > 0 ? run(op, size)
                                                                   : -1;
    _exit(benchbits::PrintInner(ns));
}

// An operation of the inner run and what it times at a size (ns, or -1 on failure).
struct SizedSide {
    const char *name;
    int64_t (*run)(int);
};

// The inner run of operations that each time one side at a size.
template <size_t N>
bool RunInnerIfAsked(const char *envName, const SizedSide (&sides)[N]) {
    return RunInnerIfAsked(envName, [&sides](const std::string &op, int n) -> int64_t {
        for (const SizedSide &s : sides) {
            if (op == s.name) {
                return s.run(n);
            }
        }
        return -1;
    });
}

// The sizes of an operation: its own, or those of VEXO_SCHED_BENCH_SIZES
// ("10,30,100") when set, for a measurement at other sizes.
inline std::vector<int> Sizes(std::vector<int> own) {
    const char *env = getenv("VEXO_SCHED_BENCH_SIZES");
    if (!env || !*env) {
        return own;
    }
    std::vector<int> sizes;
    for (const char *p = env; *p;) {
        char *end = nullptr;
        long v = strtol(p, &end, 10);
        if (end == p) {
            break;
        }
        if (v > 0) {
            sizes.push_back(static_cast<int>(v));
        }
        p = *end ? end + 1 : end;
    }
    return sizes.empty() ? own : sizes;
}

// One operation: ours and its reference, each the inner side "<side> <size>".
struct Operation {
    const char *label;      // BM_<label>/<size> and BM_<label>Ref/<size>
    const char *side;       // the inner side of ours; <side>_ref is the reference's
    std::vector<int> sizes;
};

// Registers ours and the reference at every size (one iteration a run), the
// pair's ratio and the growth of each.
inline bool RegisterOperations(benchbits::BenchAppliance &(*appliance)(), const std::vector<Operation> &ops) {
    static std::deque<std::string> strings;  // names and sides stay put
    static std::deque<std::vector<const char *>> nameLists;
    static std::deque<std::vector<double>> sizeLists;
    for (const Operation &op : ops) {
        const std::vector<int> sizes = Sizes(op.sizes);
        std::vector<const char *> ours, refs;
        std::vector<double> fsizes;
        for (int n : sizes) {
            const char *full[2];
            for (int k = 0; k < 2; ++k) {
                const std::string base = std::string("BM_") + op.label + (k ? "Ref/" : "/") + std::to_string(n);
                const char *side =
                    strings.emplace_back(std::string(op.side) + (k ? "_ref " : " ") + std::to_string(n)).c_str();
                benchmark::RegisterBenchmark(base.c_str(), [appliance, side](benchmark::State &state) {
                    appliance().Run(state, side);
                })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
                full[k] = strings.emplace_back(base + "/iterations:1/manual_time").c_str();
            }
            const benchbits::Ratio r{full[0], full[1]};
            benchbits::RatioRegistration reg(&r, 1);
            ours.push_back(full[0]);
            refs.push_back(full[1]);
            fsizes.push_back(n);
        }
        const std::vector<double> &s = sizeLists.emplace_back(fsizes);
        const std::vector<const char *> &o = nameLists.emplace_back(ours);
        const std::vector<const char *> &f = nameLists.emplace_back(refs);
        benchbits::GrowthRegistration a({strings.emplace_back(std::string("BM_") + op.label).c_str(), o.data(),
                                         s.data(), s.size()});
        benchbits::GrowthRegistration b({strings.emplace_back(std::string("BM_") + op.label + "Ref").c_str(),
                                         f.data(), s.data(), s.size()});
    }
    return true;
}

}  // namespace taskbench

#endif
