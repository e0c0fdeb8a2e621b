// The share setter and the one-time recycle-bin upgrade at several numbers of
// shares, each beside its linear form in the same run:
//   - the upgrade of the old global recycle-bin switch (every share's recycle
//     bin switched on), against the same records changed in one open of the
//     database, smb.conf written once and the settings changed once;
//   - the same upgrade where every share lies on a removable disk and so has an
//     entry in the share-right map, against that linear form with the map's
//     entries set from smb.conf in one rewrite;
//   - one VEXOShareSet among N shares (a share's recycle bin switched), against
//     the one smb.conf rewrite it makes.
// After the pairs, the growth exponent of each side between neighbouring
// sizes: log(t2/t1) / log(n2/n1), from the medians of the runs.
//
// The shares lie on /volume1, a tmpfs on a RAID 1 array that the md stand-in
// presents; the database and smb.conf live at fixed paths, so the library's
// side runs in the test sandbox (see sandbox_bench.h).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../storage/tests/raid_test_util.h"
#include "appliance_bench.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/lock.h"
#include "vlibc/szhash.h"

namespace {

using benchbits::Timed;

constexpr const char kInnerEnv[] = "VEXO_SHARE_SET_BENCH_INNER";
constexpr const char kSizeEnv[] = "VEXO_SHARE_SET_BENCH_SIZE";
constexpr const char kRemovableEnv[] = "VEXO_SHARE_SET_BENCH_REMOVABLE";
constexpr const char kSmbConf[] = VEXO_SHARE_SMB_CONF;
constexpr const char kInfo[] = "/etc/vexoinfo.conf";
constexpr const char kInfoText[] = "runsamba=\"yes\"\ncifs_recycle_bin_enabled=\"yes\"\n";
constexpr const char kKept[] = "/tmp/bench.smb.conf";  // smb.conf as placed, for each run to start from

// The numbers of shares of the unit.
const int kRowSizes[] = {10, 100, 1000, 3000};
const int kSetSizes[] = {10, 300, 3000};
const int kMapSizes[] = {300, 1000, 3000};

std::string Name(int i) {
    char sz[24];
    snprintf(sz, sizeof sz, "share%05d", i);
    return sz;
}

// Where the shares lie: a volume of the unit, or a removable disk.
const char *Root(bool removable) { return removable ? "/volumeUSB1" : "/volume1"; }

std::string Section(int i, bool removable) {
    const std::string n = Name(i);
    return "[" + n + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,alice,admin,nobody\n\tcomment=\"Folder " +
           std::to_string(i) + "\"\n\tpath=" + Root(removable) + "/" + n +
           "\n\tguest ok=no\n\tbrowseable=yes\n\tfileindex=no\n\tmediaindex=no\n\tedit vexoacl=no\n"
           "\tenable recycle bin=no\n\trecycle bin admin only=no\n\thide unreadable=no\n\tftp disable list=no\n"
           "\tftp disable modify=no\n\tftp disable download=no\n\tread list=nobody,alice,nobody\n"
           "\twrite list=nobody,admin,nobody\n\twriteable=no\n";
}

int Size() {
    const char *sz = getenv(kSizeEnv);
    return sz ? atoi(sz) : 0;
}

bool Removable() { return getenv(kRemovableEnv) != nullptr; }

// --- inside the sandbox ---

// The volume and the share folders, as every run finds them.
bool Volume(int n) {
    const char *root = Root(Removable());
    if (mount(Removable() ? "tmpfs" : "/dev/md2", root, "tmpfs", 0, "size=64m") != 0) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (mkdir((std::string(root) + "/" + Name(i)).c_str(), 0777) != 0) {
            return false;
        }
    }
    return true;
}

// The unit as placed: smb.conf, the old switch, no map; the database built
// from smb.conf before the clock starts.
bool Fresh() {
    FILE *in = fopen(kKept, "re");
    FILE *out = fopen(kSmbConf, "we");
    if (!in || !out) {
        return false;
    }
    char piece[64 * 1024];
    for (size_t n; (n = fread(piece, 1, sizeof piece, in)) > 0;) {
        fwrite(piece, 1, n, out);
    }
    fclose(in);
    if (fclose(out) != 0) {
        return false;
    }
    // Newer than the database's sync time: the next open rebuilds.
    const time_t t = time(nullptr) + 2;
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    FILE *info = fopen(kInfo, "we");
    if (!info || fputs(kInfoText, info) < 0 || fclose(info) != 0 || utimes(kSmbConf, tv) != 0) {
        return false;
    }
    unlink(VEXO_SHARE_RIGHT_MAP);
    if (Removable()) {
        FILE *map = fopen(VEXO_SHARE_RIGHT_MAP, "we");
        if (!map || fclose(map) != 0) {
            return false;
        }
    }
    VEXO_SHARE *s = nullptr;
    const int rc = VEXOShareGet(Name(0).c_str(), &s);
    VEXOShareFree(s);
    return rc == 0;
}

int64_t Row() {
    const int n = Size();
    if (!Volume(n) || !Fresh()) {
        return -1;
    }
    return Timed([] { return VEXOShareRecycleBinUpgrade(); });
}

// The share-right map's entries of the shares as smb.conf holds them, set in
// one rewrite of the map.
int MapOnce(int n) {
    std::string conf;
    std::vector<vlibc::SectionSpan> spans;
    if (!vlibc::ReadSections(kSmbConf, conf, spans)) {
        return -1;
    }
    std::map<std::string_view, std::string_view> bodies;
    for (const vlibc::SectionSpan &span : spans) {
        bodies.emplace(span.name, span.body);
    }
    std::vector<VLIBC_SZHASH *> hashes;
    std::vector<std::pair<std::string, const VLIBC_SZHASH *>> sections;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; ++i) {
        const std::string name = Name(i);
        VLIBC_SZHASH *h = VLIBCSzHashAlloc(1024);
        hashes.push_back(h);
        auto it = bodies.find(name);
        rc = h && it != bodies.end() && vlibc::GetSectionPairs(it->second, &hashes.back()) > 0 &&
                     VLIBCSzHashSetValue(&hashes.back(), "display name", name.c_str()) >= 0
                 ? 0
                 : -1;
        sections.emplace_back(name, hashes.back());
    }
    if (rc == 0 && vlibc::SetSections(VEXO_SHARE_RIGHT_MAP, sections, "\t%s=%s\n") < 0) {
        rc = -1;
    }
    for (VLIBC_SZHASH *h : hashes) {
        VLIBCSzHashFree(h);
    }
    return rc;
}

// The same records changed in one open, smb.conf written once, the homes'
// switch set and the old one removed once (and, on removable disks, the map
// set once).
int64_t RowLinear() {
    const int n = Size();
    if (!Volume(n) || !Fresh()) {
        return -1;
    }
    return Timed([n] {
        if (VLIBCINFOSetKeyValue("enable_homeshare_recyclebin", "yes") != 0 ||
            VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 5) != 0) {
            return -1;
        }
        VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
        if (!db) {
            return -1;
        }
        VEXO_SHARE *s = nullptr;
        int rc = 0;
        for (int i = 0; i < n && rc == 0; ++i) {
            const std::string name = Name(i);
            rc = VEXOShareDBGet(db, name.c_str(), &s);
            if (rc == 0) {
                s->status |= VEXO_SHARE_STATUS_RECYCLE_BIN;
                rc = VEXOShareDBSet(db, name.c_str(), s);
            }
        }
        VEXOShareFree(s);
        if (rc == 0) {
            rc = VEXOShareDBDump(db);
        }
        if (VEXOShareDBClose(db) != 0 || VLIBCFileUnlock(VLIBC_LOCK_SMB) != 0) {
            rc = -1;
        }
        VLIBCFileRemoveKey(kInfo, "cifs_recycle_bin_enabled");
        if (rc == 0 && Removable()) {
            rc = MapOnce(n);
        }
        return rc;
    });
}

// One share in the middle has its recycle bin switched.
int64_t Set() {
    const int n = Size();
    if (!Volume(n) || !Fresh()) {
        return -1;
    }
    VEXO_SHARE *s = nullptr;
    const std::string name = Name(n / 2);
    if (VEXOShareGet(name.c_str(), &s) != 0) {
        return -1;
    }
    s->status |= VEXO_SHARE_STATUS_RECYCLE_BIN;
    const int64_t ns = Timed([&] { return VEXOShareSet(name.c_str(), s, nullptr); });
    VEXOShareFree(s);
    return ns;
}

// The smb.conf rewrite of that change.
int64_t SetDump() {
    const int n = Size();
    if (!Volume(n) || !Fresh() || VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 5) != 0) {
        return -1;
    }
    VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
    if (!db) {
        return -1;
    }
    const int64_t ns = Timed([&] { return VEXOShareDBDump(db); });
    VEXOShareDBClose(db);
    VLIBCFileUnlock(VLIBC_LOCK_SMB);
    return ns;
}

int64_t Prepare() { return Volume(Size()) && Fresh() ? 0 : -1; }

const benchbits::InnerSide kSides[] = {
    {"prepare", Prepare}, {"row", Row}, {"row_linear", RowLinear}, {"set", Set}, {"set_dump", SetDump},
};
[[maybe_unused]] const bool gInner = benchbits::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside ---

void Place(vexotest::Sandbox &sb, int n, bool removable) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf",
                 std::string(benchbits::kDbKeyMaterial) + "maxdisks=\"4\"\nsupportraid=\"yes\"\n");
    sb.WriteFile(kInfo, kInfoText);
    benchbits::PlaceShareAccounts(sb);
    std::string conf = "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n";
    for (int i = 0; i < n; ++i) {
        conf += Section(i, removable);
    }
    sb.WriteFile(kSmbConf, conf);
    sb.WriteFile(kKept, conf);
    raidtest::Array a;
    a.md = 2;
    a.level = 1;
    a.raidDisks = a.activeDisks = 2;
    a.members = raidtest::Members({"sda3", "sdb3"});
    raidtest::PlaceArrays(sb, {a});
    sb.WriteFile("/tmp/space/space_mapping.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n"
                 "\t<space path=\"/dev/md2\" reference=\"/volume1\" >\n\t\t<device>\n\t\t\t<raid path=\"/dev/md2\" "
                 "uuid=\"R2\" level=\"raid1\" version=\"1.2\">\n\t\t\t</raid>\n\t\t</device>\n\t\t<reference>\n"
                 "\t\t\t<volume path=\"/volume1\" dev_path=\"/dev/md2\">\n\t\t\t</volume>\n\t\t</reference>\n"
                 "\t</space>\n</spaces>\n");
    sb.SetEnv("LD_PRELOAD", VEXO_MDSHIM);
    sb.MakeDir(Root(removable));
    sb.SetEnv(kSizeEnv, std::to_string(n));
    if (removable) {
        sb.SetEnv(kRemovableEnv, "1");
    }
}

// The appliance of one size, made at its first use; the time of each run
// is kept by benchmark for the exponents.
benchbits::BenchAppliance &UnitOf(int n, bool removable) {
    static std::map<std::pair<int, bool>, std::unique_ptr<benchbits::BenchAppliance>> units;
    auto &u = units[{n, removable}];
    if (!u) {
        u = std::make_unique<benchbits::BenchAppliance>(
            kInnerEnv, [n, removable](vexotest::Sandbox &sb) { Place(sb, n, removable); },
            "the unit of " + std::to_string(n) + " shares could not be made", std::chrono::seconds(1800));
    }
    return *u;
}

// A measured series: one benchmark name per size and the times of its runs.
struct Series {
    std::string label;
    std::vector<int> sizes;
    std::vector<std::vector<double>> times;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Prints the exponents when the program ends, after the common main's tables.
struct Growth {
    std::deque<Series> series;
    ~Growth() {
        bool header = false;
        for (const Series &s : series) {
            std::string line;
            for (size_t i = 1; i < s.sizes.size(); ++i) {
                if (s.times[i - 1].empty() || s.times[i].empty()) {
                    continue;
                }
                const double e = log(Median(s.times[i]) / Median(s.times[i - 1])) / log(double(s.sizes[i]) / s.sizes[i - 1]);
                char sz[64];
                snprintf(sz, sizeof sz, " %d-%d: %.2f", s.sizes[i - 1], s.sizes[i], e);
                line += sz;
            }
            if (line.empty()) {
                continue;
            }
            if (!header) {
                printf("\ngrowth exponents (medians)\n");
                header = true;
            }
            printf("%-28s%s\n", s.label.c_str(), line.c_str());
        }
        fflush(stdout);
    }
};

Growth gGrowth;

template <size_t N>
void RegisterSeries(const char *ours, const char *oursSide, const char *ref, const char *refSide, const int (&sizes)[N],
                    bool removable = false) {
    static std::deque<std::string> names;  // the ratios' names stay put
    Series &a = gGrowth.series.emplace_back(Series{ours, {}, {}});
    Series &b = gGrowth.series.emplace_back(Series{ref, {}, {}});
    a.times.reserve(N);
    b.times.reserve(N);
    for (int n : sizes) {
        a.sizes.push_back(n);
        b.sizes.push_back(n);
        a.times.emplace_back();
        b.times.emplace_back();
        std::vector<double> *ta = &a.times.back(), *tb = &b.times.back();
        for (auto [base, side, times] : {std::tuple{ours, oursSide, ta}, std::tuple{ref, refSide, tb}}) {
            const std::string name = std::string(base) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), [n, side = side, times = times, removable](benchmark::State &state) {
                UnitOf(n, removable).Run(state, side, times);
            })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
            names.push_back(name + "/iterations:1/manual_time");
        }
        const benchbits::Ratio r{names[names.size() - 2].c_str(), names.back().c_str()};
        benchbits::RatioRegistration reg(&r, 1);
    }
}

[[maybe_unused]] const bool gRegistered = [] {
    RegisterSeries("BM_ShareRecycleBinUpgrade", "row", "BM_ShareRecycleLinear", "row_linear", kRowSizes);
    RegisterSeries("BM_ShareRecycleUpgradeMapped", "row", "BM_ShareRecycleMappedLinear", "row_linear", kMapSizes, true);
    RegisterSeries("BM_ShareSetOne", "set", "BM_ShareSetDump", "set_dump", kSetSizes);
    return true;
}();

}  // namespace
