// Inserting and looking up 10,000, 100,000 and 1,000,000 keys of the shape
// the system uses ("share_<i>_path") in the string hash, against
// std::unordered_map<std::string, std::string> doing the same work.  Each
// side also reports the heap bytes per key its filled table holds.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report.h"
#include "vlibc/szhash.h"

namespace {

// keys[i] and values[i] belong together, and both sides walk them by index. For n = 10000, i = 2
// gives the key "share_2_path" and the value "/volume1/folder5838" (15838 % 10000). The 64-bit
// product is needed at the largest size: 999999 * 7919 is about 7.9 billion, past a 32-bit int.
struct Pairs {
    std::vector<std::string> keys, values;
    explicit Pairs(int n) {
        for (int i = 0; i < n; ++i) {
            keys.push_back("share_" + std::to_string(i) + "_path");
            values.push_back("/volume1/folder" + std::to_string(int64_t(i) * 7919 % n));
        }
    }
};

// Builds the pairs of a size at its first request and hands out the same object afterwards, so
// both tables get identical input. The references stay valid while other sizes are added, because
// std::map never moves its nodes.
const Pairs &TestPairs(int n) {
    static std::map<int, Pairs> pairs;
    auto it = pairs.find(n);
    return it != pairs.end() ? it->second : pairs.emplace(n, Pairs(n)).first->second;
}

using Map = std::unordered_map<std::string, std::string>;

// A hash built from an empty one (default pool), so every growth step is paid.
VLIBC_SZHASH *Build(const Pairs &p) {
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(0);
    for (size_t i = 0; i < p.keys.size(); ++i) {
        // The call takes the address of h and may change the pointer, so only the value h holds
        // after the last call is returned.
        VLIBCSzHashSetValue(&h, p.keys[i].c_str(), p.values[i].c_str());
    }
    return h;
}

void Fill(Map &m, const Pairs &p) {
    for (size_t i = 0; i < p.keys.size(); ++i) {
        m[p.keys[i]] = p.values[i];
    }
}

// The sum is needed because malloc counts large blocks that it maps directly in hblkhd, not in
// uordblks.
size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Heap bytes per key that make(p) leaves in use until the returned object goes.
template <typename Make>
double BytesPerKey(const Pairs &p, Make make) {
    // p is already built here, so its own strings are part of the starting figure and drop out of
    // the difference.
    const size_t before = HeapInUse();
    // make must return an owning object: it has to stay alive through the second reading below and
    // release the table on return.
    auto kept = make(p);
    const double per = double(HeapInUse() - before) / double(p.keys.size());
    return per;
}

void BM_SzHashInsert(benchmark::State &state) {
    const Pairs &p = TestPairs(int(state.range(0)));
    for (auto _ : state) {
        VLIBC_SZHASH *h = Build(p);
        benchmark::DoNotOptimize(h);
        // Freeing is part of the timed loop, as the destruction of m at the end of each pass is
        // for the reference.
        VLIBCSzHashFree(h);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Runs after the timed loop on a table built just for this, so the heap readings cost the
    // measurement nothing.
    state.counters["bytes/key"] = BytesPerKey(p, [](const Pairs &q) {
        return std::unique_ptr<VLIBC_SZHASH, void (*)(VLIBC_SZHASH *)>(Build(q), VLIBCSzHashFree);
    });
}

void BM_UnorderedMapInsert(benchmark::State &state) {
    const Pairs &p = TestPairs(int(state.range(0)));
    for (auto _ : state) {
        Map m;
        Fill(m, p);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes/key"] = BytesPerKey(p, [](const Pairs &q) {
        // The map object itself is put on the heap so that its own bytes are counted along with
        // its nodes and strings.
        auto m = std::make_unique<Map>();
        Fill(*m, q);
        return m;
    });
}

void BM_SzHashLookup(benchmark::State &state) {
    const Pairs &p = TestPairs(int(state.range(0)));
    // Built before the loop and freed after it, so only the lookups are timed. Every key looked up
    // is present.
    VLIBC_SZHASH *h = Build(p);
    for (auto _ : state) {
        for (size_t i = 0; i < p.keys.size(); ++i) {
            benchmark::DoNotOptimize(VLIBCSzHashGetValue(h, p.keys[i].c_str()));
        }
    }
    VLIBCSzHashFree(h);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMapLookup(benchmark::State &state) {
    const Pairs &p = TestPairs(int(state.range(0)));
    Map m;
    Fill(m, p);
    for (auto _ : state) {
        for (size_t i = 0; i < p.keys.size(); ++i) {
            // find() adds nothing on a miss, unlike operator[], and the result is reduced to a
            // char pointer.
            auto it = m.find(p.keys[i]);
            benchmark::DoNotOptimize(it == m.end() ? nullptr : it->second.c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each Arg becomes a name suffix, such as BM_SzHashInsert/10000. The strings in kRatios must match
// these names, so a size changed here has to change there too.
BENCHMARK(BM_SzHashInsert)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SzHashLookup)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000)->Arg(1000000);

// Each within 2 times the reference; the time per key grows with neither.
const benchbits::Ratio kRatios[] = {
    {"BM_SzHashInsert/10000", "BM_UnorderedMapInsert/10000"},
    {"BM_SzHashInsert/100000", "BM_UnorderedMapInsert/100000"},
    {"BM_SzHashInsert/1000000", "BM_UnorderedMapInsert/1000000"},
    {"BM_SzHashLookup/10000", "BM_UnorderedMapLookup/10000"},
    {"BM_SzHashLookup/100000", "BM_UnorderedMapLookup/100000"},
    {"BM_SzHashLookup/1000000", "BM_UnorderedMapLookup/1000000"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));

}  // namespace
