// 100,000 puts and 100,000 gets in a key/value database file through the
// library, against the same calls made straight to the db library's 1.85
// interface in the same run.  The library scrambles every value and copies it
// into the caller's buffer; the direct calls store the plain bytes and only
// look at the value where the library left it.
//
// The library's values are scrambled with the database table set, whose key
// material is read from the factory settings (dbscramblekey and dbscramblesalt
// in /etc.defaults/vexoinfo.conf).  Where they are absent the library's side
// is skipped with that reason: run the benchmarks in a root that has them.
#include <db_185.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "vlibc/bdb.h"
#include "vlibc/crypt.h"

namespace {

constexpr int kRecords = 100000;
constexpr size_t kValueSize = 100;

struct Data {
    std::vector<std::string> keys;  // in a shuffled order, stored with their NUL
    std::string value;
};

const Data &TheData() {
    static const Data d = [] {
        Data d;
        for (int i = 0; i < kRecords; ++i) {
            char k[16];
            snprintf(k, sizeof k, "user%07d", i);
            d.keys.emplace_back(k);
        }
        std::shuffle(d.keys.begin(), d.keys.end(), std::mt19937(42));
        for (size_t i = 0; i < kValueSize; ++i) {
            d.value.push_back(static_cast<char>('a' + i % 26));
        }
        return d;
    }();
    return d;
}

std::string TempPath(const char *name) {
    return std::filesystem::temp_directory_path().string() + "/vexo-bench-" + std::to_string(getpid()) + "-" + name;
}

// Why the library cannot scramble here, or nullptr.
const char *NoKeyMaterial() {
    char in = 'x', out = 0;
    int cb = 1;
    return VEXOBdbBufCrypt(&in, 1, &out, &cb) == 0
               ? nullptr
               : "no database key material (dbscramblekey, dbscramblesalt) in /etc.defaults/vexoinfo.conf";
}

bool OursFill(const std::string &path) {
    const Data &d = TheData();
    VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0);
    if (!h) {
        return false;
    }
    bool ok = true;
    for (const std::string &k : d.keys) {
        ok = ok && VLIBCBdbSet(h, k.c_str(), k.size() + 1, d.value.data(), d.value.size()) == 0;
    }
    return VLIBCBdbClose(h) == 0 && ok;
}

bool NativeFill(const std::string &path) {
    const Data &d = TheData();
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666, DB_BTREE, nullptr);
    if (!db) {
        return false;
    }
    bool ok = true;
    for (const std::string &k : d.keys) {
        DBT key{const_cast<char *>(k.c_str()), k.size() + 1};
        DBT data{const_cast<char *>(d.value.data()), d.value.size()};
        ok = ok && db->put(db, &key, &data, 0) == 0;
    }
    ok = db->sync(db, 0) == 0 && ok;
    return db->close(db) == 0 && ok;
}

// Each iteration fills a fresh file: open, the puts, the flush and close.
void BM_BdbPut(benchmark::State &state) {
    if (const char *why = NoKeyMaterial()) {
        state.SkipWithError(why);
        return;
    }
    const std::string path = TempPath("put-ours.db");
    for (auto _ : state) {
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
        if (!OursFill(path)) {
            state.SkipWithError("a put failed");
            break;
        }
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_NativePut(benchmark::State &state) {
    const std::string path = TempPath("put-native.db");
    for (auto _ : state) {
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
        if (!NativeFill(path)) {
            state.SkipWithError("a put failed");
            break;
        }
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The file is filled and opened once; each iteration reads every key.
void BM_BdbGet(benchmark::State &state) {
    if (const char *why = NoKeyMaterial()) {
        state.SkipWithError(why);
        return;
    }
    const Data &d = TheData();
    const std::string path = TempPath("get-ours.db");
    VLIBC_BDB *h = OursFill(path) ? VLIBCBdbOpen(path.c_str(), O_RDONLY, 0) : nullptr;
    if (!h) {
        state.SkipWithError("the file could not be made");
        return;
    }
    void *buf = nullptr;
    size_t cb = 0;
    for (auto _ : state) {
        for (const std::string &k : d.keys) {
            if (VLIBCBdbGet(h, k.c_str(), k.size() + 1, &buf, &cb) != 0) {
                state.SkipWithError("a get failed");
                break;
            }
            benchmark::DoNotOptimize(buf);
        }
    }
    VLIBCBdbDataFree(buf);
    VLIBCBdbClose(h);
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_NativeGet(benchmark::State &state) {
    const Data &d = TheData();
    const std::string path = TempPath("get-native.db");
    DB *db = NativeFill(path) ? dbopen(path.c_str(), O_RDONLY, 0666, DB_BTREE, nullptr) : nullptr;
    if (!db) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        for (const std::string &k : d.keys) {
            DBT key{const_cast<char *>(k.c_str()), k.size() + 1}, data{};
            if (db->get(db, &key, &data, 0) != 0) {
                state.SkipWithError("a get failed");
                break;
            }
            benchmark::DoNotOptimize(data.data);
        }
    }
    db->close(db);
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Opening and closing the filled file, changed just before each open: the
// library checks the pages of a file it has not seen unchanged before.
void BM_BdbOpenClose(benchmark::State &state) {
    if (const char *why = NoKeyMaterial()) {
        state.SkipWithError(why);
        return;
    }
    const std::string path = TempPath("open-ours.db");
    if (!OursFill(path)) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        state.ResumeTiming();
        VLIBC_BDB *h = VLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
        if (!h) {
            state.SkipWithError("the open failed");
            break;
        }
        VLIBCBdbClose(h);
    }
    unlink(path.c_str());
}

void BM_NativeOpenClose(benchmark::State &state) {
    const std::string path = TempPath("open-native.db");
    if (!NativeFill(path)) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        state.ResumeTiming();
        DB *db = dbopen(path.c_str(), O_RDONLY, 0666, DB_BTREE, nullptr);
        if (!db) {
            state.SkipWithError("the open failed");
            break;
        }
        db->close(db);
    }
    unlink(path.c_str());
}

BENCHMARK(BM_BdbPut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativePut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BdbGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BdbOpenClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeOpenClose)->Unit(benchmark::kMillisecond);

const benchbits::Ratio kRatios[] = {
    {"BM_BdbPut", "BM_NativePut"},
    {"BM_BdbGet", "BM_NativeGet"},
    {"BM_BdbOpenClose", "BM_NativeOpenClose"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));

}  // namespace
