// 100,000 puts and 100,000 gets in a key/value database file through the
// library, against the same calls made straight to the db library's 1.85
// interface in the same run, and a short-lived process's open and one get of
// a 100,000-record file against the same raw calls.  The library scrambles
// every value and copies it into the caller's buffer; the direct calls store
// the plain bytes and only look at the value where the library left it.
//
// The library's values are scrambled with the database table set, whose key
// material the factory settings hold: each side runs in the test sandbox (see
// sandbox_bench.h), whose /etc.defaults/vexoinfo.conf has it.
#include <db_185.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "appliance_bench.h"
#include "vlibc/bdb.h"

namespace {

using benchbits::Ns;

constexpr int kRecords = 100000;
constexpr size_t kValueSize = 100;
constexpr const char kInnerEnv[] = "VEXO_BDB_BENCH_INNER";
constexpr const char kOurs[] = "/tmp/bench-ours.db";
constexpr const char kNative[] = "/tmp/bench-native.db";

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

// --- inside the sandbox ---

int64_t Prepare() { return OursFill(kOurs) && NativeFill(kNative) ? 0 : -1; }

// A fresh file filled: open, the puts, the flush and close.
int64_t Put() {
    TheData();
    unlink("/tmp/put-ours.db");
    auto t0 = std::chrono::steady_clock::now();
    return OursFill("/tmp/put-ours.db") ? Ns(std::chrono::steady_clock::now() - t0) : -1;
}

int64_t PutNative() {
    TheData();
    unlink("/tmp/put-native.db");
    auto t0 = std::chrono::steady_clock::now();
    return NativeFill("/tmp/put-native.db") ? Ns(std::chrono::steady_clock::now() - t0) : -1;
}

// Every key read from the file opened before the clock starts.
int64_t Get() {
    const Data &d = TheData();
    VLIBC_BDB *h = VLIBCBdbOpen(kOurs, O_RDONLY, 0);
    if (!h) {
        return -1;
    }
    void *buf = nullptr;
    size_t cb = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &k : d.keys) {
        if (VLIBCBdbGet(h, k.c_str(), k.size() + 1, &buf, &cb) != 0) {
            return -1;
        }
        benchmark::DoNotOptimize(buf);
    }
    const int64_t ns = Ns(std::chrono::steady_clock::now() - t0);
    VLIBCBdbDataFree(buf);
    VLIBCBdbClose(h);
    return ns;
}

int64_t GetNative() {
    const Data &d = TheData();
    DB *db = dbopen(kNative, O_RDONLY, 0666, DB_BTREE, nullptr);
    if (!db) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &k : d.keys) {
        DBT key{const_cast<char *>(k.c_str()), k.size() + 1}, data{};
        if (db->get(db, &key, &data, 0) != 0) {
            return -1;
        }
        benchmark::DoNotOptimize(data.data);
    }
    const int64_t ns = Ns(std::chrono::steady_clock::now() - t0);
    db->close(db);
    return ns;
}

// What a short-lived caller pays: this process's first open of the file,
// one get and the close.
int64_t OpenGet() {
    const std::string &k = TheData().keys[kRecords / 2];
    void *buf = nullptr;
    size_t cb = 0;
    auto t0 = std::chrono::steady_clock::now();
    VLIBC_BDB *h = VLIBCBdbOpen(kOurs, O_RDONLY, 0);
    if (!h || VLIBCBdbGet(h, k.c_str(), k.size() + 1, &buf, &cb) != 0) {
        return -1;
    }
    VLIBCBdbClose(h);
    const int64_t ns = Ns(std::chrono::steady_clock::now() - t0);
    VLIBCBdbDataFree(buf);
    return ns;
}

int64_t OpenGetNative() {
    const std::string &k = TheData().keys[kRecords / 2];
    auto t0 = std::chrono::steady_clock::now();
    DB *db = dbopen(kNative, O_RDONLY, 0666, DB_BTREE, nullptr);
    DBT key{const_cast<char *>(k.c_str()), k.size() + 1}, data{};
    if (!db || db->get(db, &key, &data, 0) != 0) {
        return -1;
    }
    benchmark::DoNotOptimize(data.data);
    db->close(db);
    return Ns(std::chrono::steady_clock::now() - t0);
}

const benchbits::InnerSide kSides[] = {
    {"prepare", Prepare}, {"put", Put},         {"put_native", PutNative},       {"get", Get},
    {"get_native", GetNative}, {"open_get", OpenGet}, {"open_get_native", OpenGetNative},
};
[[maybe_unused]] const bool gInner = benchbits::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside ---

void Place(vexotest::Sandbox &sb) { sb.WriteFile("/etc.defaults/vexoinfo.conf", benchbits::kDbKeyMaterial); }

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the database files could not be made");
    return appliance;
}

// Each must stay at 2.00x or less (within 2 times the reference).
const benchbits::SidePair kPairs[] = {
    {"BM_BdbPut", "put", "BM_NativePut", "put_native"},
    {"BM_BdbGet", "get", "BM_NativeGet", "get_native"},
    {"BM_BdbOpenGet", "open_get", "BM_NativeOpenGet", "open_get_native"},
};
[[maybe_unused]] const bool gRegistered = benchbits::RegisterPairs(Appliance, kPairs);

}  // namespace
