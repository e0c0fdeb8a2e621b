// Verifying a 256 MiB image set (8 files of 32 MiB) against its checksum list,
// against what the verification cannot avoid: the "cksum -o 3" stand-in's own
// run on each of the files, in the same run.  A plain read loop computing the
// same CRC-32 over the same files is timed too, for scale.
//
// The verifier writes /tmp/cksum.tmp and runs /usr/bin/cksum, so it runs in the
// test sandbox with the stand-in placed at /usr/bin/cksum.  Every iteration
// starts this program again inside the sandbox (with the variable
// VEXO_CKSUM_BENCH_INNER naming the image folder); there it times one
// CksumDirVerify call and reports the time and the bytes that it read itself
// (from /proc/thread-self/io; own_bytes_read), which shows that the verifier
// leaves the file contents to the checksum program.  Only that call's time is counted; the
// sandbox start is not.  The page cache is warm for all sides alike.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cinttypes>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "sandbox/sandbox.h"
#include "tools/cksum_list.h"
#include "vexo/updater.h"

extern char **environ;

namespace {

constexpr int kFiles = 8;
constexpr size_t kFileSize = size_t(32) << 20;
constexpr const char kInnerEnv[] = "VEXO_CKSUM_BENCH_INNER";
constexpr const char kImageDir[] = "/tmp/images";  // inside the sandbox

// Bytes read by this thread itself so far (the process-wide count would take in
// the reaped children's reads as well).
uint64_t OwnBytesRead() {
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// Inside the sandbox: one verification; prints "<rc> <ns> <bytes read>".
int RunInner(const char *dir) {
    uint64_t before = OwnBytesRead();
    auto t0 = std::chrono::steady_clock::now();
    int rc = CksumDirVerify(dir, 1);
    auto t1 = std::chrono::steady_clock::now();
    uint64_t after = OwnBytesRead();
    printf("%d %" PRId64 " %" PRIu64 "\n", rc,
           int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()), after - before);
    return fflush(stdout) == 0 ? 0 : 1;
}

// The inner run takes over before the benchmarks' main.
[[maybe_unused]] const bool gInner = [] {
    if (const char *dir = getenv(kInnerEnv)) {
        _exit(RunInner(dir));
    }
    return false;
}();

// This program's path: the build tree is seen at its own path inside the sandbox.
std::string SelfExe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

struct ImageSet {
    std::string why;  // why the set cannot be had, "" when it can
    std::unique_ptr<vexotest::Sandbox> sb;
    std::vector<std::string> files;  // host paths
};

void FillRandom(std::string &buf, uint64_t seed) {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= buf.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        memcpy(&buf[i], &x, 8);
    }
}

const ImageSet &Images() {
    static ImageSet set = [] {
        ImageSet s;
        s.why = vexotest::SandboxUnavailable();
        if (!s.why.empty()) {
            return s;
        }
        try {
            s.sb = std::make_unique<vexotest::Sandbox>();
            std::ifstream standin(VEXO_CKSUM_STANDIN, std::ios::binary);
            std::stringstream bytes;
            bytes << standin.rdbuf();
            s.sb->WriteFile("/usr/bin/cksum", bytes.str(), 0755);
            s.sb->MakeDir(kImageDir);
            const std::string host = s.sb->HostPath(kImageDir);
            std::vector<std::string> names;
            std::string buf(kFileSize, '\0');
            for (int i = 0; i < kFiles; ++i) {
                names.push_back("image" + std::to_string(i) + ".img");
                FillRandom(buf, uint64_t(i) + 1);
                std::ofstream(host + "/" + names.back(), std::ios::binary) << buf;
                s.files.push_back(host + "/" + names.back());
            }
            vexotest::WriteChecksumList(host, names, true);
            s.sb->SetEnv(kInnerEnv, kImageDir);
        } catch (const std::exception &e) {
            s.why = e.what();
        }
        return s;
    }();
    return set;
}

// The read loop: the same CRC-32 over every file, each read once in 64 KiB blocks.
bool ReadLoop() {
    uint32_t all = 0;
    for (const std::string &f : Images().files) {
        all ^= vexotest::Crc32Bsd3File(f);
    }
    benchmark::DoNotOptimize(all);
    return true;
}

// The stand-in's own run on every file, its output to /dev/null.
bool StandinRuns() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    bool ok = true;
    for (const std::string &f : Images().files) {
        const char *argv[] = {VEXO_CKSUM_STANDIN, "-o", "3", f.c_str(), nullptr};
        pid_t pid;
        int status = 0;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char **>(argv), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ok = false;
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    return ok;
}

void BM_CksumDirVerify(benchmark::State &state) {
    const ImageSet &set = Images();
    if (!set.why.empty()) {
        state.SkipWithError(set.why.c_str());
        return;
    }
    uint64_t ownBytes = 0;
    for (auto _ : state) {
        vexotest::RunResult r = set.sb->Run({SelfExe()});
        int rc = -1;
        long long ns = 0;
        unsigned long long bytes = 0;
        if (!r.ok() || sscanf(r.out.c_str(), "%d %lld %llu", &rc, &ns, &bytes) != 3 || rc != 0) {
            state.SkipWithError(("the verification failed: " + r.out + r.err).c_str());
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
        ownBytes = bytes;
    }
    state.counters["own_bytes_read"] = double(ownBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles * kFileSize));
}

void BM_CksumReadLoop(benchmark::State &state) {
    if (!Images().why.empty()) {
        state.SkipWithError(Images().why.c_str());
        return;
    }
    for (auto _ : state) {
        ReadLoop();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles * kFileSize));
}

void BM_CksumStandin(benchmark::State &state) {
    if (!Images().why.empty()) {
        state.SkipWithError(Images().why.c_str());
        return;
    }
    for (auto _ : state) {
        if (!StandinRuns()) {
            state.SkipWithError("the stand-in failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles * kFileSize));
}

}  // namespace

BENCHMARK(BM_CksumDirVerify)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CksumReadLoop)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CksumStandin)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

namespace {
const benchbits::Ratio kRatios[] = {
    // The same work, the checksum program's runs over every file: must stay at
    // 1.20x or less (the verifier within 1.2 times the reference).
    {"BM_CksumDirVerify/min_time:2.000/manual_time", "BM_CksumStandin/min_time:2.000/real_time"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));
}  // namespace
