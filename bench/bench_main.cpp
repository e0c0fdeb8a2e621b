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

// Console output as usual, and the real time of every run kept by name.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.iterations > 0) {
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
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
    return 0;
}
