// The account caches with 100,000 users (passwd, shadow, vexouser.conf and
// smbpasswd lines; one group holding them all), each side against the db
// library's 1.85 calls doing the same database work in the same run:
//   - the user database rebuild, against storing the same pairs natively in
//     six fresh files (the pairs made before the clock starts);
//   - 100,000 VEXOUserGet of random names, against a loop that per name opens
//     the six files natively, reads the three records and closes them;
//   - the group database rebuild, against the same member checks as native
//     gets on the user name table (in a process that has opened the user
//     database before: its first open checks the files whole).  The native
//     side opens the table read-only, which the db library maps into memory;
//     the build reads it through the user database, whose tables are open
//     read-write, so every page passes through the library's own cache.
//
// The caches live at fixed paths under /tmp and read the account files under
// /etc, so the library's side runs in the test sandbox.  Every iteration starts
// this program again inside it (VEXO_ACCOUNT_BENCH_INNER names the side), where
// it times the one call or loop and prints "<rc> <ns>"; only that is counted.
#include <db_185.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appliance_bench.h"
#include "sandbox/sandbox.h"
#include "vexo/group.h"
#include "vexo/user.h"

namespace {

constexpr int kUsers = 100000;
constexpr const char kUsersEnv[] = "VEXO_ACCOUNT_BENCH_USERS";
// The group rebuild is also timed at smaller numbers of users, each in an
// appliance of its own, for its growth.
const double kGroupSizes[] = {10000, 30000, kUsers};

// The number of users of the appliance the inner run is in.
int Users() {
    const char *sz = getenv(kUsersEnv);
    return sz && atoi(sz) > 0 ? atoi(sz) : kUsers;
}
constexpr int kLookups = 100000;
constexpr const char kInnerEnv[] = "VEXO_ACCOUNT_BENCH_INNER";

std::string Name(int i) {
    char sz[16];
    snprintf(sz, sizeof sz, "user%06d", i);
    return sz;
}

std::string PasswdLine(int i) {
    return Name(i) + ":x:" + std::to_string(2000 + i) + ":100:User " + std::to_string(i) +
           ":/var/services/homes/" + Name(i) + ":/bin/sh";
}
std::string ShadowLine(int i) { return Name(i) + ":$1$salt$abcdefghijklmnopqrstuv:19000:0:99999:7:::"; }
std::string UserConfLine(int i) { return Name(i) + ":" + std::to_string(i % 8) + ":quota=" + std::to_string(i); }
std::string SmbLine(int i) {
    return Name(i) + ":" + std::to_string(2000 + i) +
           ":0123456789ABCDEF0123456789ABCDEF:FEDCBA9876543210FEDCBA9876543210:[U          ]:LCT-5F000000:";
}

using benchbits::Ns;
using benchbits::Upper;
using benchbits::Timed;

// --- inside the sandbox ---

struct Pair {
    std::string key;  // with its NUL
    std::string value;
};

// What a rebuild stores, made before the clock starts.
std::vector<std::vector<Pair>> Pairs() {
    std::vector<std::vector<Pair>> t(6);
    for (int i = 0; i < Users(); ++i) {
        const std::string key = Upper(Name(i)) + '\0';
        char uid[17];
        snprintf(uid, sizeof uid, "%016d", 2000 + i);
        t[0].push_back({key, PasswdLine(i) + '\0'});
        t[1].push_back({std::string(uid, 17), key});
        t[2].push_back({key, ShadowLine(i) + '\0'});
        t[3].push_back({key, UserConfLine(i) + '\0'});
        t[4].push_back({key, SmbLine(i) + '\0'});
    }
    t[5].push_back({std::string("USER000001\0", 11), std::string(64, 'p')});
    return t;
}

const char *const kSuffixes[] = {".name.3827", ".uid.3827", ".shadow.3827", ".misc.3827", ".smb.3827",
                                 ".appprivilege.3827"};

DB *NativeOpen(const std::string &path, int flags, bool dup) {
    BTREEINFO info{};
    info.flags = R_DUP;
    return dbopen(path.c_str(), flags, 0644, DB_BTREE, dup ? &info : nullptr);
}

int64_t RebuildNative() {
    const auto pairs = Pairs();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
        const std::string path = std::string("/tmp/native") + kSuffixes[i];
        unlink(path.c_str());
        DB *db = NativeOpen(path, O_RDWR | O_CREAT, i == 1);
        if (!db) {
            return -1;
        }
        for (const Pair &p : pairs[i]) {
            DBT k{const_cast<char *>(p.key.data()), p.key.size()};
            DBT v{const_cast<char *>(p.value.data()), p.value.size()};
            if (db->put(db, &k, &v, 0) != 0) {
                return -1;
            }
        }
        if (db->close(db) != 0) {  // as the rebuild: no sync of its own
            return -1;
        }
    }
    return Ns(std::chrono::steady_clock::now() - t0);
}

std::vector<std::string> RandomNames() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, Users() - 1);
    std::vector<std::string> names;
    for (int i = 0; i < kLookups; ++i) {
        names.push_back(Name(pick(rng)));
    }
    return names;
}

int64_t Get() {
    const auto names = RandomNames();
    VEXO_USER *u = nullptr;
    if (VEXOUserGet(names[0].c_str(), &u) != 0) {  // the files' first check in this process
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &n : names) {
        if (VEXOUserGet(n.c_str(), &u) != 0) {
            return -1;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    VEXOUserFree(u);
    return Ns(t1 - t0);
}

int64_t GetNative() {
    const auto names = RandomNames();
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &n : names) {
        const std::string key = Upper(n);
        DB *db[6];
        for (int i = 0; i < 6; ++i) {
            db[i] = NativeOpen(std::string("/tmp/.db.user") + kSuffixes[i], O_RDONLY, i == 1);
            if (!db[i]) {
                return -1;
            }
        }
        for (int i : {0, 2, 3}) {  // name, shadow, misc
            DBT k{const_cast<char *>(key.c_str()), key.size() + 1}, v{};
            if (db[i]->get(db[i], &k, &v, 0) != 0) {
                return -1;
            }
            benchmark::DoNotOptimize(v.data);
        }
        for (DB *d : db) {
            d->close(d);
        }
    }
    return Ns(std::chrono::steady_clock::now() - t0);
}

int64_t GroupNative() {
    std::vector<std::string> keys;
    for (int i = 0; i < Users(); ++i) {
        keys.push_back(Upper(Name(i)));
    }
    auto t0 = std::chrono::steady_clock::now();
    DB *db = NativeOpen("/tmp/.db.user.name.3827", O_RDONLY, false);
    if (!db) {
        return -1;
    }
    for (const std::string &key : keys) {
        DBT k{const_cast<char *>(key.c_str()), key.size() + 1}, v{};
        if (db->get(db, &k, &v, 0) != 0) {
            return -1;
        }
        benchmark::DoNotOptimize(v.data);
    }
    db->close(db);
    return Ns(std::chrono::steady_clock::now() - t0);
}

int64_t Prepare() {
    VEXO_USER_DB *u = VEXOUserDBOpen();
    VEXO_GROUP_DB *g = VEXOGroupDBOpen();
    const int64_t ns = u && g ? 0 : -1;
    VEXOUserDBClose(u);
    VEXOGroupDBClose(g);
    return ns;
}

int64_t Group() {
    // The process's first open of the user database checks its files
    // whole; that is the open's cost, paid once per process, not the build's.
    VEXOUserDBClose(VEXOUserDBOpen());
    return Timed(VEXOGroupDBRebuild);
}

const benchbits::InnerSide kSides[] = {
    {"prepare", Prepare},
    {"rebuild", [] { return Timed(VEXOUserDBRebuild); }},
    {"rebuild_native", RebuildNative},
    {"get", Get},
    {"get_native", GetNative},
    {"group", Group},
    {"group_native", GroupNative},
};
[[maybe_unused]] const bool gInner = benchbits::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside ---

std::string Lines(int n, std::string (*line)(int)) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += line(i);
        s += '\n';
    }
    return s;
}

// The appliance's files, with n users.
void Place(vexotest::Sandbox &sb, int n) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf", benchbits::kDbKeyMaterial);
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    sb.WriteFile("/usr/vexo/etc/smb.conf", "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n");
    sb.WriteFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n" + Lines(n, PasswdLine));
    sb.WriteFile("/etc/shadow", "root:*:19000:0:99999:7:::\n" + Lines(n, ShadowLine), 0600);
    sb.WriteFile("/etc/vexouser.conf", "#$_@UID__INDEX@_$1030$\n" + Lines(n, UserConfLine));
    sb.WriteFile("/usr/vexo/etc/private/smbpasswd", Lines(n, SmbLine));
    sb.WriteFile("/etc/vexoappprivilege.conf", "user000001:a:b\n");
    std::string members;
    for (int i = 0; i < n; ++i) {
        members += (i ? "," : "") + Name(i);
    }
    sb.WriteFile("/etc/group", "everyone:x:100:" + members + "\n");
    sb.WriteFile("/etc/group_desc", "everyone:All users\n");
    sb.SetEnv(kUsersEnv, std::to_string(n));
}

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(
        kInnerEnv, [](vexotest::Sandbox &sb) { Place(sb, kUsers); }, "the databases could not be built");
    return appliance;
}

template <int N>
benchbits::BenchAppliance &ApplianceOf() {
    static benchbits::BenchAppliance appliance(
        kInnerEnv, [](vexotest::Sandbox &sb) { Place(sb, N); }, "the databases could not be built");
    return appliance;
}

// Each must stay at 2.00x or less (within 2 times the reference).
const benchbits::SidePair kPairs[] = {
    {"BM_UserDbRebuild", "rebuild", "BM_UserDbNativePuts", "rebuild_native"},
    {"BM_UserGet", "get", "BM_UserNativeOpenGets", "get_native"},
    {"BM_GroupDbRebuild", "group", "BM_GroupNativeGets", "group_native"},
};
[[maybe_unused]] const bool gRegistered = benchbits::RegisterPairs(Appliance, kPairs);

// The group rebuild and its reference at the smaller sizes, and the growth of
// each over all three.
const benchbits::SidePair kGroup10k[] = {
    {"BM_GroupDbRebuild/10000", "group", "BM_GroupNativeGets/10000", "group_native"}};
const benchbits::SidePair kGroup30k[] = {
    {"BM_GroupDbRebuild/30000", "group", "BM_GroupNativeGets/30000", "group_native"}};
[[maybe_unused]] const bool gGroupSizes =
    benchbits::RegisterPairs(ApplianceOf<10000>, kGroup10k) && benchbits::RegisterPairs(ApplianceOf<30000>, kGroup30k);
const char *const kGroupOurs[] = {"BM_GroupDbRebuild/10000/iterations:1/manual_time",
                                  "BM_GroupDbRebuild/30000/iterations:1/manual_time",
                                  "BM_GroupDbRebuild/iterations:1/manual_time"};
const char *const kGroupRefs[] = {"BM_GroupNativeGets/10000/iterations:1/manual_time",
                                  "BM_GroupNativeGets/30000/iterations:1/manual_time",
                                  "BM_GroupNativeGets/iterations:1/manual_time"};
const benchbits::GrowthRegistration gGroupGrowth({"BM_GroupDbRebuild", kGroupOurs, kGroupSizes, 3});
const benchbits::GrowthRegistration gGroupRefGrowth({"BM_GroupNativeGets", kGroupRefs, kGroupSizes, 3});

}  // namespace
