#include <stdio.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench_report.h"

namespace benchbits {

static std::vector<Ratio> &Ratios() {
    static std::vector<Ratio> ratios;
    return ratios;
}

RatioRegistration::RatioRegistration(const Ratio *ratios, size_t n) {
    Ratios().insert(Ratios().end(), ratios, ratios + n);
}

static std::vector<Share> &Shares() {
    static std::vector<Share> shares;
    return shares;
}

ShareRegistration::ShareRegistration(const Share *shares, size_t n) {
    Shares().insert(Shares().end(), shares, shares + n);
}

// Console output as usual, and the real time of every run kept by name, in seconds.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.iterations > 0) {
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace benchbits

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchbits::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    bool header = false;
    for (const benchbits::Ratio &r : benchbits::Ratios()) {
        auto a = collector.seconds.find(r.ours), b = collector.seconds.find(r.reference);
        if (a == collector.seconds.end() || b == collector.seconds.end() || a->second <= 0) {
            continue;
        }
        if (!header) {
            printf("\n%-32s %-32s %10s\n", "ours", "reference", "speed-up");
            header = true;
        }
        printf("%-32s %-32s %9.2fx\n", r.ours, r.reference, b->second / a->second);
    }

    header = false;
    for (const benchbits::Share &s : benchbits::Shares()) {
        auto p = collector.seconds.find(s.part), w = collector.seconds.find(s.whole);
        if (p == collector.seconds.end() || w == collector.seconds.end() || w->second <= 0) {
            continue;
        }
        if (!header) {
            printf("\n%-32s %-32s %12s %12s %7s\n", "part", "whole", "part us", "whole us", "share");
            header = true;
        }
        printf("%-32s %-32s %12.1f %12.1f %6.1f%%\n", s.part, s.whole, p->second * 1e6, w->second * 1e6,
               100.0 * p->second / w->second);
    }
    return 0;
}
