// Reading and setting one key of a settings file, against grep and sed -i doing
// the same work on the same file; and the share of the folder sync that makes
// a set survive a power loss in the time of the set.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "file_internal.h"
#include "vlibc/file.h"

extern char **environ;

namespace {

std::string MakeSettings(int lines) {
    static int seq = 0;
    std::string dir = std::filesystem::temp_directory_path().string();
    std::string path = dir + "/vexo-bench-" + std::to_string(getpid()) + "-" + std::to_string(seq++) + ".conf";
    std::ofstream out(path);
    for (int i = 0; i < lines; ++i) {
        if (i % 10 == 0) {
            out << "# section " << i << "\n";
        }
        out << "setting_" << i << "=\"value number " << i << "\"\n";
    }
    return path;
}

int Run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The key looked for is near the end of the file, so every reader scans it all.
std::string LastKey(int lines) { return "setting_" + std::to_string(lines - 1); }

void BM_GetKeyValue(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), key = LastKey(lines);
    char buf[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(VLIBCFileGetKeyValue(file.c_str(), key.c_str(), buf, sizeof buf, 0));
    }
    std::filesystem::remove(file);
}

void BM_Grep(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), key = LastKey(lines);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Run({"grep", "-m1", "^" + key + "=", file}));
    }
    std::filesystem::remove(file);
}

void BM_SetKeyValue(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), key = LastKey(lines);
    int i = 0;
    for (auto _ : state) {
        std::string value = std::to_string(i++);
        benchmark::DoNotOptimize(VLIBCFileSetKeyValue(file.c_str(), key.c_str(), value.c_str(), nullptr));
    }
    std::filesystem::remove(file);
}

// The folder sync alone, as every set does it after its rename: each round
// first renames a new copy over the file (not timed), so the folder has a
// change to write.
void BM_DirSync(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), copy = file + ".copy";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(copy, file);
        state.ResumeTiming();
        if (!vlibc::SyncParentDir(file)) {
            state.SkipWithError("folder sync failed");
            break;
        }
    }
    std::filesystem::remove(file);
}

void BM_SedInPlace(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), key = LastKey(lines);
    int i = 0;
    for (auto _ : state) {
        std::string expr = "s/^" + key + "=.*/" + key + "=" + std::to_string(i++) + "/";
        benchmark::DoNotOptimize(Run({"sed", "-i", expr, file}));
    }
    std::filesystem::remove(file);
}

BENCHMARK(BM_GetKeyValue)->Arg(100)->Arg(10000);
BENCHMARK(BM_Grep)->Arg(100)->Arg(10000);
BENCHMARK(BM_SetKeyValue)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SedInPlace)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirSync)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

const benchbits::Ratio kRatios[] = {
    {"BM_GetKeyValue/100", "BM_Grep/100"},
    {"BM_GetKeyValue/10000", "BM_Grep/10000"},
    {"BM_SetKeyValue/100", "BM_SedInPlace/100"},
    {"BM_SetKeyValue/10000", "BM_SedInPlace/10000"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));

const benchbits::Share kShares[] = {
    {"BM_DirSync/100", "BM_SetKeyValue/100"},
    {"BM_DirSync/10000", "BM_SetKeyValue/10000"},
};
benchbits::ShareRegistration shares(kShares, std::size(kShares));

}  // namespace
