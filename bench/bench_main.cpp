// The benchmarks' common main.  The two sides of every registered pair (ours
// and its reference, or a part and its whole) run in turns, A B A B ..., for
// kRounds rounds, so that whatever the machine does meanwhile falls on both;
// every other benchmark runs once.  Then each ratio (our time divided by the
// reference's) and each share is printed as min/median/max over the rounds.
#include <stdio.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"

namespace benchbits {

namespace {

constexpr int kRounds = 5;

// Built on first use, because the registration objects of other source files call in during static
// initialization, when a plain global here might not be constructed yet. Shares() and Growths()
// follow the same pattern.
std::vector<Ratio> &Ratios() {
    static std::vector<Ratio> ratios;
    return ratios;
}

std::vector<Share> &Shares() {
    static std::vector<Share> shares;
    return shares;
}

std::vector<Growth> &Growths() {
    static std::vector<Growth> growths;
    return growths;
}

// Console output as usual (its heading once), and the real time of the last
// run of every benchmark kept by name, in seconds.
class Collector : public benchmark::ConsoleReporter {
public:
    // The library calls this at the start of each RunSpecifiedBenchmarks, and RunOnce makes one
    // such call per run. Returning true without printing lets the run go on; false would stop it.
    bool ReportContext(const Context &context) override {
        if (headed_) {
            return true;
        }
        headed_ = true;
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            // A failed or skipped run leaves no entry, which RunOnce turns into its negative
            // result.
            if (r.iterations > 0 && !r.error_occurred) {
                // The adjusted time is in the benchmark's own unit, so it is divided by that
                // unit's count per second: 250 ms / 1000 = 0.25 s.
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                history[r.benchmark_name()].push_back(seconds[r.benchmark_name()]);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, std::vector<double>> history;  // every run's time

private:
    bool headed_ = false;
};

// The names of the benchmarks the filter selects, as the library lists them.
std::vector<std::string> Names(const std::string &filter) {
    // Initialize parses from argv[1] on, so a dummy program name comes first. The flag it sets is
    // global to the library and stays set after the call.
    auto flag = [](const char *arg) {
        std::string a0 = "bench", a1 = arg;
        char *argv[] = {a0.data(), a1.data(), nullptr};
        int argc = 2;
        benchmark::Initialize(&argc, argv);
    };
    std::ostringstream out;
    benchmark::ConsoleReporter lister;
    lister.SetOutputStream(&out);
    lister.SetErrorStream(&out);
    flag("--benchmark_list_tests=true");
    benchmark::RunSpecifiedBenchmarks(&lister, filter);
    // Without this reset, every later run would only list names instead of timing anything.
    flag("--benchmark_list_tests=false");
    std::vector<std::string> names;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

// The library's filter is a regular expression that matches anywhere in a name, so the name is
// anchored and its special characters escaped: "a.b" becomes "^a\.b$". Without the anchors,
// "BM_X/1" would also run "BM_X/10".
std::string Exactly(const std::string &name) {
    std::string re = "^";
    for (char c : name) {
        if (std::string_view("^$.|?*+()[]{}\\").find(c) != std::string_view::npos) {
            re += '\\';
        }
        re += c;
    }
    return re + "$";
}

// The time of one run of the named benchmark, or a negative value when it
// reported none (skipped, failed).
double RunOnce(Collector &collector, const std::string &name) {
    // Drops the previous round's time, which would otherwise be returned as this round's if the
    // run fails.
    collector.seconds.erase(name);
    benchmark::RunSpecifiedBenchmarks(&collector, Exactly(name));
    auto it = collector.seconds.find(name);
    return it == collector.seconds.end() ? -1 : it->second;
}

// The share flag picks the table the pair is printed in and whether its values appear as
// percentages or as factors.
struct Pair {
    std::string a, b;
    bool share;
    std::vector<double> values;  // a / b per round
};

// Takes a copy, so the caller's order of runs is kept. The vector must not be empty; an even count
// averages the middle two, so {1, 3} gives 2.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The vector must not be empty; main skips pairs without values before calling this. A ratio of
// 0.25 prints as 0.25x with scale 1 and as 25.00% with scale 100.
void PrintSpread(std::vector<double> v, double scale, const char *unit) {
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    printf(" %8.2f%s %8.2f%s %8.2f%s %4zu\n", v.front() * scale, unit, median * scale, unit, v.back() * scale, unit,
           v.size());
}

}  // namespace

// Copies the structs but not the strings they point to, so the names must live until main has read
// them.
RatioRegistration::RatioRegistration(const Ratio *ratios, size_t n) {
    Ratios().insert(Ratios().end(), ratios, ratios + n);
}

ShareRegistration::ShareRegistration(const Share *shares, size_t n) {
    Shares().insert(Shares().end(), shares, shares + n);
}

GrowthRegistration::GrowthRegistration(const Growth &growth) { Growths().push_back(growth); }

}  // namespace benchbits

int main(int argc, char **argv) {
    using namespace benchbits;
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever remains is a mistyped or unknown
    // argument.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::vector<std::string> names = Names(benchmark::GetBenchmarkFilter());
    const std::set<std::string> selected(names.begin(), names.end());
    std::vector<Pair> pairs;
    std::set<std::string> paired;
    // A pair counts only if the filter selected both sides. If just one was selected, it stays out
    // of the paired set and runs once with the unpaired benchmarks.
    auto add = [&](const char *a, const char *b, bool share) {
        if (selected.count(a) && selected.count(b)) {
            pairs.push_back({a, b, share, {}});
            paired.insert(a);
            paired.insert(b);
        }
    };
    for (const Ratio &r : Ratios()) {
        add(r.ours, r.reference, false);
    }
    for (const Share &s : Shares()) {
        add(s.part, s.whole, true);
    }

    Collector collector;
    for (const std::string &name : names) {
        if (!paired.count(name)) {
            RunOnce(collector, name);
        }
    }
    // Rounds are the outer loop, so each pair's samples are spread over the whole session rather
    // than taken back to back.
    for (int round = 0; round < kRounds; ++round) {
        for (Pair &p : pairs) {
            const double a = RunOnce(collector, p.a);
            const double b = RunOnce(collector, p.b);
            // A round in which either side failed is dropped, so the "runs" column can show fewer
            // than kRounds. The test also keeps a zero time out of the division.
            if (a > 0 && b > 0) {
                p.values.push_back(a / b);
            }
        }
    }
    benchmark::Shutdown();

    size_t width = 8;
    for (const Pair &p : pairs) {
        width = std::max({width, p.a.size(), p.b.size()});
    }
    const int w = static_cast<int>(width);
    bool header = false;
    for (const Pair &p : pairs) {
        if (p.share || p.values.empty()) {
            continue;
        }
        if (!header) {
            printf("\nours / reference (time), over alternated runs\n%-*s %-*s %9s %9s %9s %4s\n", w, "ours", w,
                   "reference", "min", "median", "max", "runs");
            header = true;
        }
        printf("%-*s %-*s", w, p.a.c_str(), w, p.b.c_str());
        PrintSpread(p.values, 1, "x");
    }
    header = false;
    for (const Pair &p : pairs) {
        if (!p.share || p.values.empty()) {
            continue;
        }
        if (!header) {
            printf("\npart / whole (time), over alternated runs\n%-*s %-*s %9s %9s %9s %4s\n", w, "part", w, "whole",
                   "min", "median", "max", "runs");
            header = true;
        }
        printf("%-*s %-*s", w, p.a.c_str(), w, p.b.c_str());
        PrintSpread(p.values, 100, "%");
    }
    header = false;
    for (const Growth &g : Growths()) {
        std::string line;
        for (size_t i = 1; i < g.n; ++i) {
            // A size that was filtered out or never succeeded has no history; only the steps
            // touching it are skipped.
            auto a = collector.history.find(g.names[i - 1]), b = collector.history.find(g.names[i]);
            if (a == collector.history.end() || b == collector.history.end()) {
                continue;
            }
            char piece[96];
            // The exponent is the slope between neighbouring sizes on a log-log scale. From 10000
            // to 30000 users, a time that triples gives log 3 / log 3 = 1.00 (linear), and one
            // that grows ninefold gives 2.00 (quadratic).
            snprintf(piece, sizeof piece, "  %g->%g: %.2f", g.sizes[i - 1], g.sizes[i],
                     std::log(Median(b->second) / Median(a->second)) / std::log(g.sizes[i] / g.sizes[i - 1]));
            line += piece;
        }
        if (line.empty()) {
            continue;
        }
        if (!header) {
            printf("\ngrowth exponent log(t2/t1) / log(n2/n1), from the median times\n");
            header = true;
        }
        printf("%-*s%s\n", w, g.label, line.c_str());
    }
    return 0;
}
