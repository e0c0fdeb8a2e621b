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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Runs this program in the sandbox with envName=side, each run within limit;
// the iteration's time is the one the inner run reports (also added to
// *pTimes, in seconds, when given).
inline void RunInSandbox(benchmark::State &state, vexotest::Sandbox &sb, const char *envName, const char *side,
                         std::vector<double> *pTimes = nullptr,
                         std::chrono::seconds limit = std::chrono::seconds(600)) {
    for (auto _ : state) {
        sb.SetEnv(envName, side);
        vexotest::RunResult r = sb.Run({SelfExe()}, std::nullopt, limit);
        int rc = -1;
        long long ns = 0;
        if (!r.ok() || sscanf(r.out.c_str(), "%d %lld", &rc, &ns) != 2 || rc != 0) {
            state.SkipWithError((std::string(side) + " failed: " + r.out + r.err).c_str());
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
        if (pTimes) {
            pTimes->push_back(double(ns) / 1e9);
        }
    }
}

// The simulated appliance of a benchmark file: a sandbox whose fixture place()
// writes, prepared once by the inner side "prepare" (which builds what the
// sides read) and then left to settle, as files checked sound are not
// checked again once they have.  Made at its first use.
class BenchAppliance {
public:
    // Each side's run ends within limit.
    BenchAppliance(const char *envName, std::function<void(vexotest::Sandbox &)> place, std::string failure,
                   std::chrono::seconds limit = std::chrono::seconds(600))
        : env_(envName), place_(std::move(place)), failure_(std::move(failure)), limit_(limit) {}

    // The side's iterations (their times also added to *pTimes when given),
    // or the benchmark skipped with the reason.
    void Run(benchmark::State &state, const char *side, std::vector<double> *pTimes = nullptr) {
        if (!made_) {
            Make();
        }
        if (!why_.empty()) {
            state.SkipWithError(why_.c_str());
            return;
        }
        RunInSandbox(state, *sb_, env_, side, pTimes, limit_);
    }

private:
    void Make() {
        made_ = true;
        why_ = vexotest::SandboxUnavailable();
        if (!why_.empty()) {
            return;
        }
        try {
            sb_ = std::make_unique<vexotest::Sandbox>();
            place_(*sb_);
            sb_->SetEnv(env_, "prepare");
            vexotest::RunResult r = sb_->Run({SelfExe()}, std::nullopt, std::chrono::seconds(600));
            if (!r.ok() || r.out.rfind("0 ", 0) != 0) {
                why_ = failure_ + ": " + r.out + r.err;
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
        } catch (const std::exception &e) {
            why_ = e.what();
        }
    }

    const char *env_;
    std::function<void(vexotest::Sandbox &)> place_;
    std::string failure_;
    std::chrono::seconds limit_;
    bool made_ = false;
    std::string why_;  // why it cannot be had, "" when it can
    std::unique_ptr<vexotest::Sandbox> sb_;
};

}  // namespace benchbits

#endif
