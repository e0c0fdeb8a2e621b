// Sorted insertion of 10,000 names: a string list against a sorted
// std::vector<std::string> (binary search, then insert) in the same run.
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_report.h"
#include "vlibc/szlist.h"

namespace {

constexpr int kNames = 10000;

// Built once and then shared, so the list and the vector insert the same names in the same order.
// The numbers are not padded, so byte order is not numeric order: "user10-share" sorts before
// "user2-share".
const std::vector<std::string> &Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kNames; ++i) {
            v.push_back("user" + std::to_string(i) + "-share");
        }
        // The fixed seed repeats the same shuffle on each run of a build, which keeps runs
        // comparable.
        std::shuffle(v.begin(), v.end(), std::mt19937(12345));
        return v;
    }();
    return names;
}

int64_t ListInsertNs(int flags) {
    auto t0 = std::chrono::steady_clock::now();
    VLIBC_SZLIST *l = VLIBCSzListAlloc(0);
    // Set while the list is still empty, so that every push happens under the same order.
    l->sortFlags = flags;
    for (const auto &s : Names()) {
        VLIBCSzListPush(&l, s.c_str());
    }
    benchmark::DoNotOptimize(l->ppszItem[l->nItem / 2]);
    VLIBCSzListFree(l);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
}

int64_t VectorInsertNs() {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> v;
    for (const auto &s : Names()) {
        // lower_bound finds the first element not less than s, and insert shifts the rest up. With
        // "user1-share" and "user3-share" held, "user2-share" goes in at index 1.
        v.insert(std::lower_bound(v.begin(), v.end(), s), s);
    }
    benchmark::DoNotOptimize(v[v.size() / 2].data());
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SzListSortedInsert(benchmark::State &state) {
    for (auto _ : state) {
        // The returned nanoseconds serve only as a value to keep; the reported time is the
        // library's own timing of the loop.
        benchmark::DoNotOptimize(ListInsertNs(VLIBC_SZLIST_SORT_BYTE));
    }
}
BENCHMARK(BM_SzListSortedInsert)->Unit(benchmark::kMillisecond);

void BM_VectorSortedInsert(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(VectorInsertNs());
    }
}
BENCHMARK(BM_VectorSortedInsert)->Unit(benchmark::kMillisecond);

// The caseless order pays for ICU on every comparison.
void BM_SzListCaselessSortedInsert(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ListInsertNs(VLIBC_SZLIST_SORT_CASE));
    }
}
BENCHMARK(BM_SzListCaselessSortedInsert)->Unit(benchmark::kMillisecond);

// Both list orders are measured against the one byte-ordered vector. The names carry no size
// suffix because these benchmarks take no Arg.
const benchbits::Ratio kRatios[] = {
    {"BM_SzListSortedInsert", "BM_VectorSortedInsert"},
    {"BM_SzListCaselessSortedInsert", "BM_VectorSortedInsert"},
};
const benchbits::RatioRegistration kRegistration(kRatios, sizeof kRatios / sizeof kRatios[0]);

}  // namespace
