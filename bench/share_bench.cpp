// The share database with 10,000 shares, each side against the db library's
// 1.85 calls doing the same database work in the same run:
//   - the rebuild that an open makes after smb.conf was touched, against
//     storing the same values natively in a fresh file;
//   - the smb.conf writer, against a native cursor walk that writes the same
//     text (made before the clock starts) through the same temporary file,
//     flush, sync and rename;
//   - 10,000 VEXOShareGet of random names, against a native open, get and
//     close per name;
//   - VEXOShareEnum of every kind, against a native walk collecting the names.
// The database and smb.conf live at fixed paths, so the library's side runs in
// the test sandbox (see sandbox_bench.h).
#include <db_185.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appliance_bench.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vlibc/lock.h"
#include "vlibc/szlist.h"

namespace {

using benchbits::Ns;
using benchbits::Upper;
using benchbits::Timed;

constexpr int kShares = 10000;
constexpr int kLookups = 10000;
constexpr const char kInnerEnv[] = "VEXO_SHARE_BENCH_INNER";
constexpr const char kDb[] = VEXO_SHARE_DB_PATH;
constexpr const char kSmbConf[] = VEXO_SHARE_SMB_CONF;

std::string Name(int i) {
    char sz[16];
    snprintf(sz, sizeof sz, "share%05d", i);
    return sz;
}

// A share section as the writer lays it out, with user lists to filter.
std::string Section(int i) {
    const std::string n = Name(i);
    std::string s = "[" + n + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,alice,admin,nobody\n";
    s += "\tcomment=\"Folder " + std::to_string(i) + "\"\n\tpath=/volume1/" + n + "\n\tguest ok=no\n";
    s += "\tbrowseable=yes\n";
    if (i % 5 == 0) {
        s += "\tencryption=yes\n\tlenEncKey=32\n";
    }
    s += "\tfileindex=no\n\tmediaindex=no\n\tedit vexoacl=no\n\tenable recycle bin=yes\n"
         "\trecycle bin admin only=no\n\thide unreadable=no\n\tftp disable list=no\n\tftp disable modify=no\n"
         "\tftp disable download=no\n\tread list=nobody,alice,nobody\n\twrite list=nobody,admin,@administrators,nobody\n"
         "\twriteable=no\n";
    return s;
}

DB *NativeOpen(const char *path, int flags) { return dbopen(path, flags, 0644, DB_BTREE, nullptr); }

struct Pair {
    std::string key, value;
};

// Every record of the live file as stored, in key order.
std::vector<Pair> NativeRecords() {
    std::vector<Pair> out;
    DB *db = NativeOpen(kDb, O_RDONLY);
    if (!db) {
        return out;
    }
    DBT k{}, v{};
    for (int rc = db->seq(db, &k, &v, R_FIRST); rc == 0; rc = db->seq(db, &k, &v, R_NEXT)) {
        out.push_back({std::string(static_cast<char *>(k.data), k.size), std::string(static_cast<char *>(v.data), v.size)});
    }
    db->close(db);
    return out;
}

// --- inside the sandbox ---

// The file's first check in this process is the open's cost, paid once.
int FirstOpen() {
    VEXO_SHARE *s = nullptr;
    int rc = VEXOShareGet(Name(0).c_str(), &s);
    VEXOShareFree(s);
    return rc;
}

// Reads a file through, as the writer that touched it would have left it:
// warm for the rebuild as the native side's values are, not only in the page
// cache but just reached.  On a virtual machine, memory left alone for the
// seconds of the settling below is several times slower to reach the first
// time, which the native side, reading its values from memory it has just
// filled, never pays.
bool ReadThrough(const char *path) {
    FILE *f = fopen(path, "re");
    if (!f) {
        return false;
    }
    static char piece[64 * 1024];
    while (fread(piece, 1, sizeof piece, f) > 0) {
    }
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int64_t Rebuild() {
    // The file the rebuild replaces has settled (the previous iteration made
    // it): its check is the first open's, not the rebuild's.
    struct stat st;
    if (stat(kDb, &st) != 0) {
        return -1;
    }
    const time_t settled = st.st_ctime + 3;
    while (time(nullptr) < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (FirstOpen() != 0 || stat(kSmbConf, &st) != 0) {
        return -1;
    }
    struct timeval tv[2] = {{st.st_mtime + 1, 0}, {st.st_mtime + 1, 0}};
    if (utimes(kSmbConf, tv) != 0 || !ReadThrough(kSmbConf)) {
        return -1;
    }
    return Timed([] {
        VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
        return db && VEXOShareDBClose(db) == 0 ? 0 : -1;
    });
}

int64_t RebuildNative() {
    const std::vector<Pair> pairs = NativeRecords();
    if (pairs.size() < kShares) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    unlink("/tmp/native.db");
    DB *db = NativeOpen("/tmp/native.db", O_RDWR | O_CREAT);
    if (!db) {
        return -1;
    }
    for (const Pair &p : pairs) {
        DBT k{const_cast<char *>(p.key.data()), p.key.size()};
        DBT v{const_cast<char *>(p.value.data()), p.value.size()};
        if (db->put(db, &k, &v, 0) != 0) {
            return -1;
        }
    }
    if (db->sync(db, 0) != 0 || db->close(db) != 0) {
        return -1;
    }
    return Ns(std::chrono::steady_clock::now() - t0);
}

int64_t Dump() {
    if (FirstOpen() != 0 || VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 5) != 0) {
        return -1;
    }
    VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
    if (!db) {
        return -1;
    }
    int64_t ns = Timed([&] { return VEXOShareDBDump(db); });
    VEXOShareDBClose(db);
    VLIBCFileUnlock(VLIBC_LOCK_SMB);
    return ns;
}

int64_t DumpNative() {
    // The text of each record in walk order: smb.conf cut at its headers.
    FILE *in = fopen(kSmbConf, "r");
    if (!in) {
        return -1;
    }
    std::vector<std::string> sections;
    char *line = nullptr;
    size_t cap = 0;
    for (ssize_t n; (n = getline(&line, &cap, in)) >= 0;) {
        if (line[0] == '[' || sections.empty()) {
            sections.emplace_back();
        }
        sections.back().append(line, static_cast<size_t>(n));
    }
    free(line);
    fclose(in);
    std::vector<const std::string *> byRecord;
    size_t next = 0;
    for (const Pair &p : NativeRecords()) {
        const bool section = p.key[0] != '#' || p.key.compare(0, 7, "#GLOBAL") == 0;
        byRecord.push_back(section && next < sections.size() ? &sections[next++] : nullptr);
    }
    auto t0 = std::chrono::steady_clock::now();
    DB *db = NativeOpen(kDb, O_RDONLY);
    FILE *out = fopen("/tmp/native.conf.tmp", "w");
    if (!db || !out) {
        return -1;
    }
    DBT k{}, v{};
    size_t i = 0;
    for (int rc = db->seq(db, &k, &v, R_FIRST); rc == 0; rc = db->seq(db, &k, &v, R_NEXT), ++i) {
        if (i < byRecord.size() && byRecord[i]) {
            fwrite(byRecord[i]->data(), 1, byRecord[i]->size(), out);
        }
    }
    if (fflush(out) != 0 || fsync(fileno(out)) != 0 || rename("/tmp/native.conf.tmp", "/tmp/native.conf") != 0) {
        return -1;
    }
    fclose(out);
    db->close(db);
    return Ns(std::chrono::steady_clock::now() - t0);
}

std::vector<std::string> RandomNames() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, kShares - 1);
    std::vector<std::string> names;
    for (int i = 0; i < kLookups; ++i) {
        names.push_back(Name(pick(rng)));
    }
    return names;
}

int64_t Get() {
    const auto names = RandomNames();
    if (FirstOpen() != 0) {
        return -1;
    }
    VEXO_SHARE *s = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &n : names) {
        if (VEXOShareGet(n.c_str(), &s) != 0) {
            return -1;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    VEXOShareFree(s);
    return Ns(t1 - t0);
}

int64_t GetNative() {
    std::vector<std::string> keys;
    for (const std::string &n : RandomNames()) {
        keys.push_back(Upper(n));
    }
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &key : keys) {
        DB *db = NativeOpen(kDb, O_RDONLY);
        if (!db) {
            return -1;
        }
        DBT k{const_cast<char *>(key.c_str()), key.size() + 1}, v{};
        if (db->get(db, &k, &v, 0) != 0) {
            return -1;
        }
        benchmark::DoNotOptimize(v.data);
        db->close(db);
    }
    return Ns(std::chrono::steady_clock::now() - t0);
}

int64_t Enum() {
    if (FirstOpen() != 0) {
        return -1;
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    int64_t ns = Timed([&] { return VEXOShareEnum(&list, VEXO_SHARE_KIND_ALL) == kShares ? 0 : -1; });
    VLIBCSzListFree(list);
    return ns;
}

int64_t EnumNative() {
    auto t0 = std::chrono::steady_clock::now();
    DB *db = NativeOpen(kDb, O_RDONLY);
    if (!db) {
        return -1;
    }
    std::vector<std::string> names;
    DBT k{}, v{};
    for (int rc = db->seq(db, &k, &v, R_FIRST); rc == 0; rc = db->seq(db, &k, &v, R_NEXT)) {
        if (static_cast<char *>(k.data)[0] != '#') {
            names.emplace_back(static_cast<char *>(k.data));
        }
    }
    db->close(db);
    return names.size() == kShares ? Ns(std::chrono::steady_clock::now() - t0) : -1;
}

int64_t Prepare() {
    // Built from the file, then written back: smb.conf is the writer's own.
    return FirstOpen() == 0 && Dump() >= 0 ? 0 : -1;
}

const benchbits::InnerSide kSides[] = {
    {"prepare", Prepare}, {"rebuild", Rebuild}, {"rebuild_native", RebuildNative}, {"dump", Dump},
    {"dump_native", DumpNative}, {"get", Get}, {"get_native", GetNative}, {"enum", Enum},
    {"enum_native", EnumNative},
};
[[maybe_unused]] const bool gInner = benchbits::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside ---

// The appliance's files.
void Place(vexotest::Sandbox &sb) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf", benchbits::kDbKeyMaterial);
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    benchbits::PlaceShareAccounts(sb);
    std::string conf = "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n";
    for (int i = 0; i < kShares; ++i) {
        conf += Section(i);
    }
    sb.WriteFile(kSmbConf, conf);
}

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the share database could not be built");
    return appliance;
}

// Each must stay at 2.00x or less (within 2 times the reference).
const benchbits::SidePair kPairs[] = {
    {"BM_ShareDbRebuild", "rebuild", "BM_ShareNativePuts", "rebuild_native"},
    {"BM_ShareDbDump", "dump", "BM_ShareNativeWalkWrite", "dump_native"},
    {"BM_ShareGet", "get", "BM_ShareNativeOpenGets", "get_native"},
    {"BM_ShareEnum", "enum", "BM_ShareNativeWalk", "enum_native"},
};
[[maybe_unused]] const bool gRegistered = benchbits::RegisterPairs(Appliance, kPairs);

}  // namespace
