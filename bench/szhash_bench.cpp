// Inserting and looking up 100,000 keys in the string hash, against
// std::unordered_map<std::string, std::string> doing the same work.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report.h"
#include "vlibc/szhash.h"

namespace {

constexpr int kKeys = 100000;

struct Pairs {
    std::vector<std::string> keys, values;
    Pairs() {
        for (int i = 0; i < kKeys; ++i) {
            keys.push_back("share_" + std::to_string(i) + "_path");
            values.push_back("/volume1/folder" + std::to_string(i * 7919 % kKeys));
        }
    }
};

const Pairs &TestPairs() {
    static const Pairs pairs;
    return pairs;
}

// A hash built from an empty one (default pool), so every growth step is paid.
VLIBC_SZHASH *Build(const Pairs &p) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
    for (int i = 0; i < kKeys; ++i) {
        VLIBCSzHashSetValue(&h, p.keys[i].c_str(), p.values[i].c_str());
    }
    return h;
}

void BM_SzHashInsert(benchmark::State &state) {
    const Pairs &p = TestPairs();
    for (auto _ : state) {
        VLIBC_SZHASH *h = Build(p);
        benchmark::DoNotOptimize(h);
        VLIBCSzHashFree(h);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsert(benchmark::State &state) {
    const Pairs &p = TestPairs();
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> m;
        for (int i = 0; i < kKeys; ++i) {
            m[p.keys[i]] = p.values[i];
        }
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SzHashLookup(benchmark::State &state) {
    const Pairs &p = TestPairs();
    VLIBC_SZHASH *h = Build(p);
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            benchmark::DoNotOptimize(VLIBCSzHashGetValue(h, p.keys[i].c_str()));
        }
    }
    VLIBCSzHashFree(h);
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapLookup(benchmark::State &state) {
    const Pairs &p = TestPairs();
    std::unordered_map<std::string, std::string> m;
    for (int i = 0; i < kKeys; ++i) {
        m[p.keys[i]] = p.values[i];
    }
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            auto it = m.find(p.keys[i]);
            benchmark::DoNotOptimize(it == m.end() ? nullptr : it->second.c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_SzHashInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SzHashLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond);

const benchbits::Ratio kRatios[] = {
    {"BM_SzHashInsert", "BM_UnorderedMapInsert"},
    {"BM_SzHashLookup", "BM_UnorderedMapLookup"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));

}  // namespace
