// Benchmarks of code that reads and writes fixed paths, so that it runs in the
// test sandbox.  Every iteration starts this program again inside the
// sandbox with the side to time named in an environment variable; the inner
// run times the one call or loop, prints "<rc> <ns>" and exits, and only that
// time is counted.
#ifndef BENCH_SANDBOX_BENCH_H
#define BENCH_SANDBOX_BENCH_H

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "sandbox/sandbox.h"

namespace benchbits {

inline int64_t Ns(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// The time fn takes when it returns 0, else -1.
template <typename Fn>
int64_t Timed(Fn fn) {
    auto t0 = std::chrono::steady_clock::now();
    return fn() == 0 ? Ns(std::chrono::steady_clock::now() - t0) : -1;
}

// The inner run's report; its exit status.
inline int PrintInner(int64_t ns) {
    printf("%d %" PRId64 "\n", ns < 0 ? -1 : 0, ns);
    return fflush(stdout) == 0 ? 0 : 1;
}

inline std::string SelfExe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Runs this program in the sandbox with envName=side; the iteration's time is
// the one the inner run reports.
inline void RunInSandbox(benchmark::State &state, vexotest::Sandbox &sb, const char *envName, const char *side) {
    for (auto _ : state) {
        sb.SetEnv(envName, side);
        vexotest::RunResult r = sb.Run({SelfExe()}, std::nullopt, std::chrono::seconds(600));
        int rc = -1;
        long long ns = 0;
        if (!r.ok() || sscanf(r.out.c_str(), "%d %lld", &rc, &ns) != 2 || rc != 0) {
            state.SkipWithError((std::string(side) + " failed: " + r.out + r.err).c_str());
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
}

}  // namespace benchbits

#endif
