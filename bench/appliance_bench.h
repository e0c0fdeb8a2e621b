// The common part of the benchmark files that time the library inside a
// simulated appliance (see sandbox_bench.h): the factory key material of the
// database files, the inner run that picks its side by name, and the
// registration of each pair of benchmarks (ours and its reference) with their
// ratio.
#ifndef BENCH_APPLIANCE_BENCH_H
#define BENCH_APPLIANCE_BENCH_H

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include "bench_report.h"
#include "sandbox_bench.h"

namespace benchbits {

// The database files' scrambling keys in the factory settings.
constexpr const char kDbKeyMaterial[] = "dbscramblekey=\"table set key\"\ndbscramblesalt=\"Db\"\n";

// The accounts of the share benchmarks' appliance: root, admin and alice, admin in
// administrators and both in users, without settings, passwords or privileges.
inline void PlaceShareAccounts(vexotest::Sandbox &sb) {
    sb.WriteFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nadmin:x:1024:100::/:/bin/sh\n"
                                "alice:x:1025:100::/:/bin/sh\n");
    sb.WriteFile("/etc/shadow", "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\n"
                                "alice:*:19000:0:99999:7:::\n", 0600);
    sb.WriteFile("/etc/vexouser.conf", "");
    sb.WriteFile("/usr/vexo/etc/private/smbpasswd", "");
    sb.WriteFile("/etc/vexoappprivilege.conf", "");
    sb.WriteFile("/etc/group", "administrators:x:101:admin\nusers:x:100:admin,alice\n");
    sb.WriteFile("/etc/group_desc", "");
}

inline std::string Upper(std::string s) {
    for (char &c : s) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// A side of the inner run: its name and what it times (ns, or -1 on failure).
struct InnerSide {
    const char *name;
    int64_t (*run)();
};

// In the inner run (envName set), runs the side it names, prints its report
// and ends the program; otherwise returns false.
template <size_t N>
bool RunInnerIfAsked(const char *envName, const InnerSide (&sides)[N]) {
    const char *side = getenv(envName);
    if (!side) {
        return false;
    }
    int64_t ns = -1;
    for (const InnerSide &s : sides) {
        if (strcmp(s.name, side) == 0) {
            ns = s.run();
        }
    }
    _exit(PrintInner(ns));
}

// Two benchmarks timed in the appliance, ours and the reference, each by the
// inner side it names.
struct SidePair {
    const char *ours, *oursSide, *reference, *referenceSide;
};

// Registers the pairs' benchmarks in their order (one iteration a run, the
// common main alternates the runs) and their ratios.
template <size_t N>
bool RegisterPairs(BenchAppliance &(*appliance)(), const SidePair (&pairs)[N]) {
    static std::deque<std::string> names;  // the ratios' names stay put
    for (const SidePair &p : pairs) {
        for (auto [name, side] : {std::pair{p.ours, p.oursSide}, std::pair{p.reference, p.referenceSide}}) {
            benchmark::RegisterBenchmark(name, [appliance, side = side](benchmark::State &state) {
                appliance().Run(state, side);
            })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
            names.push_back(std::string(name) + "/iterations:1/manual_time");
        }
        const Ratio r{names[names.size() - 2].c_str(), names.back().c_str()};
        RatioRegistration reg(&r, 1);
    }
    return true;
}

}  // namespace benchbits

#endif
