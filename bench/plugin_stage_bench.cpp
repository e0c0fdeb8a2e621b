// One plug-in stage (VLIBCPluginAction) from a caller holding 10 to 1,000 MB of
// heap, every page of it touched: with no script for the event, against a bare
// fork of the same caller (what a stage cost when it copied the caller), and
// with one script, against posix_spawn of that script with the same
// environment, streams, session and folder.  The script folders are fixed
// paths, so each side runs in the test sandbox (see sandbox_bench.h); the heap
// is made and touched before the clock starts, and each side's time is the
// mean of a few stages.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "task_file_bench.h"
#include "vlibc/plugin.h"

namespace {

using benchbits::Ns;

constexpr char kInnerEnv[] = "VEXO_PLUGIN_STAGE_BENCH_INNER";
constexpr char kOneEvent[] = "bench_stage_one";
constexpr char kNoEvent[] = "bench_stage_none";
constexpr char kScript[] = "/usr/libexec/bench_stage_one/one";
constexpr char kPath[] = "PATH=/sbin:/bin:/usr/sbin:/usr/bin:/usr/vexo/sbin:/usr/vexo/bin:/usr/local/sbin:/usr/local/bin";
constexpr int kStages = 10;

// mb megabytes of heap, every page written, held by the caller for the run.
std::vector<char> *Heap(int mb) {
    auto *heap = new std::vector<char>(static_cast<size_t>(mb) << 20);
    for (size_t i = 0; i < heap->size(); i += 4096) {
        (*heap)[i] = static_cast<char>(i);
    }
    return heap;
}

// The mean time of kStages stages of the event, its plug-in set up before.
int64_t Stages(const char *event) {
    VLIBC_PLUGIN p{};
    if (VLIBCPluginInit("user", event, &p) != 0 || VLIBCPluginSetIntArg(&p, "RESULT", 0) != 0 ||
        VLIBCPluginSetArg(&p, "USER_NAME", "bench") != 0) {
        return -1;
    }
    bool ok = true;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; ok && i < kStages; ++i) {
        ok = VLIBCPluginAction(VLIBC_PLUGIN_POST, &p) == 0;
    }
    auto t1 = std::chrono::steady_clock::now();
    VLIBCPluginExit(&p);
    return ok ? Ns(t1 - t0) / kStages : -1;
}

// A bare fork of the caller whose child ends at once, waited for.
int64_t Forks() {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kStages; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            return -1;
        }
    }
    return Ns(std::chrono::steady_clock::now() - t0) / kStages;
}

// The script started as a stage starts it, by posix_spawn, and waited for.
int64_t Spawns() {
    char *argv[] = {const_cast<char *>(kScript), const_cast<char *>("--post"), nullptr};
    char *envp[] = {const_cast<char *>(kPath), const_cast<char *>("RESULT=0"), const_cast<char *>("USER_NAME=bench"),
                    nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    bool ok = true;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; ok && i < kStages; ++i) {
        pid_t pid = -1;
        int status = 0;
        ok = posix_spawn(&pid, kScript, &fa, &attr, argv, envp) == 0 && waitpid(pid, &status, 0) == pid &&
             WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    auto t1 = std::chrono::steady_clock::now();
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return ok ? Ns(t1 - t0) / kStages : -1;
}

int64_t Run(const std::string &op, int mb) {
    std::vector<char> *heap = Heap(mb);
    const int64_t ns = op == "none"       ? Stages(kNoEvent)
                       : op == "none_ref" ? Forks()
                       : op == "one"      ? Stages(kOneEvent)
                       : op == "one_ref"  ? Spawns()
                                          : -1;
    delete heap;
    return ns;
}

[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, Run);

// --- outside

void PlaceScript(vexotest::Sandbox &sb) {
    sb.MakeDir("/tmp", 01777);
    sb.PlaceProgram(kScript, "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\nexit 0\n");
}

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, PlaceScript, "the plug-in script could not be placed");
    return appliance;
}

[[maybe_unused]] const bool gRegistered = taskbench::RegisterOperations(
    Appliance, {{"PluginStageNoScript", "none", {10, 100, 300, 1000}},
                {"PluginStageOneScript", "one", {10, 100, 300, 1000}}});

}  // namespace
