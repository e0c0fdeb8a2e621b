// Reading and setting one key of a settings file, against plain C++ doing the
// same work in the same process (a read and a scan; a read, the line changed,
// a temporary file written, synced and renamed over the file, the folder
// synced) and, for scale, against grep and sed -i, which start a process; the
// share of the folder sync that makes a set survive a power loss in the time
// of the set; and what the check of a fixed-path reader costs (the readers'
// own open: the folder looked at, an open that does not block, a regular file
// made sure of, the non-blocking mode dropped) against a plain open of the
// same file.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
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

std::string ReadAll(const std::string &file) {
    std::string text;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, size_t(n));
    }
    close(fd);
    return text;
}

// Where the value of key begins in text (the line "key=..."), or npos.
size_t ValueAt(const std::string &text, const std::string &key) {
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, key.size(), key) == 0 && text.size() > at + key.size() && text[at + key.size()] == '=') {
            return at + key.size() + 1;
        }
        size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return std::string::npos;
}

void BM_PlainGet(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), key = LastKey(lines);
    char buf[128];
    for (auto _ : state) {
        const std::string text = ReadAll(file);
        const size_t at = ValueAt(text, key);
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (at != std::string::npos) {
            std::string value = text.substr(at, end - at);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            snprintf(buf, sizeof buf, "%s", value.c_str());
        }
        benchmark::DoNotOptimize(buf);
    }
    std::filesystem::remove(file);
}

// The set as plain C++ with the library's syncs: the file read, the line
// changed, a temporary file beside it written and synced, renamed over it,
// the folder synced.
bool PlainSet(const std::string &file, const std::string &key, const std::string &value) {
    std::string text = ReadAll(file);
    const size_t at = ValueAt(text, key);
    if (at == std::string::npos) {
        return false;
    }
    const size_t end = text.find('\n', at);
    text.replace(at, (end == std::string::npos ? text.size() : end) - at, "\"" + value + "\"");
    const std::string tmp = file + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok && rename(tmp.c_str(), file.c_str()) == 0;
    return ok && vlibc::SyncParentDir(file);
}

void BM_PlainSet(benchmark::State &state) {
    int lines = static_cast<int>(state.range(0));
    std::string file = MakeSettings(lines), key = LastKey(lines);
    int i = 0;
    for (auto _ : state) {
        if (!PlainSet(file, key, std::to_string(i++))) {
            state.SkipWithError("the plain set failed");
            break;
        }
    }
    std::filesystem::remove(file);
}

// The fixed-path reader's open and its checks, then the close.
void BM_OpenNonblockCheck(benchmark::State &state) {
    std::string file = MakeSettings(100);
    for (auto _ : state) {
        vlibc::UniqueFd fd = vlibc::OpenRegular(file.c_str());
        if (!fd) {
            state.SkipWithError("the checked open failed");
            break;
        }
    }
    std::filesystem::remove(file);
}

void BM_PlainOpen(benchmark::State &state) {
    std::string file = MakeSettings(100);
    for (auto _ : state) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("the open failed");
            break;
        }
        close(fd);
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
BENCHMARK(BM_PlainGet)->Arg(100)->Arg(10000);
BENCHMARK(BM_Grep)->Arg(100)->Arg(10000);
BENCHMARK(BM_SetKeyValue)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSet)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SedInPlace)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenNonblockCheck);
BENCHMARK(BM_PlainOpen);
BENCHMARK(BM_DirSync)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

const benchbits::Ratio kRatios[] = {
    {"BM_GetKeyValue/100", "BM_PlainGet/100"},
    {"BM_GetKeyValue/10000", "BM_PlainGet/10000"},
    {"BM_SetKeyValue/100", "BM_PlainSet/100"},
    {"BM_SetKeyValue/10000", "BM_PlainSet/10000"},
    {"BM_OpenNonblockCheck", "BM_PlainOpen"},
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
