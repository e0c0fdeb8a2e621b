// Deleting n shares on removable disks in one VEXOShareDelete (their data
// kept), at growing numbers of shares, against its linear form in the same
// run: the records deleted in one open of the database, smb.conf written
// once and the shares' sections removed from the share-right map in one
// rewrite.  The per-share steps of a deletion (the mount test, the settings
// that may name a share) stay per share, so the row is to grow linearly.
// The database, smb.conf and the map live at fixed paths, so each side runs
// in the test sandbox (see sandbox_bench.h) and places its n shares there
// before its clock starts.
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <string>
#include <vector>

#include "appliance_bench.h"
#include "task_file_bench.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vlibc/impl/sections.h"
#include "vlibc/lock.h"
#include "vlibc/mresult.h"

namespace {

using benchbits::Ns;

constexpr char kInnerEnv[] = "VEXO_SHARE_DELETE_BENCH_INNER";
constexpr char kSmbConf[] = VEXO_SHARE_SMB_CONF;
constexpr char kMap[] = VEXO_SHARE_RIGHT_MAP;

std::string Name(int i) {
    char sz[24];
    snprintf(sz, sizeof sz, "usbshare%05d", i);
    return sz;
}

// n shares on a removable disk, their folders, each with its entry in the
// map; the database built from smb.conf before the clock starts.
bool PlaceShares(int n, std::vector<std::string> &names) {
    if (mount("tmpfs", "/volumeUSB1", "tmpfs", 0, "size=64m") != 0) {
        return false;
    }
    std::string conf = "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n", map;
    for (int i = 0; i < n; ++i) {
        const std::string name = Name(i), path = "/volumeUSB1/" + name;
        names.push_back(name);
        if (mkdir(path.c_str(), 0777) != 0) {
            return false;
        }
        conf += "[" + name + "]\n\tpath=" + path + "\n\tcomment=\"disk " + std::to_string(i) +
                "\"\n\tvalid users=nobody,alice,admin\n\twriteable=yes\n\tbrowseable=yes\n";
        map += "[" + name + "]\n\tpath=" + path + "\n\tdisplay name=" + name + "\n\twriteable=yes\n";
    }
    if (!taskbench::WriteWhole(kSmbConf, conf) || !taskbench::WriteWhole(kMap, map)) {
        return false;
    }
    // Newer than the database's sync time: the next open rebuilds.
    const time_t t = time(nullptr) + 2;
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    VEXO_SHARE *s = nullptr;
    const bool ok = utimes(kSmbConf, tv) == 0 && VEXOShareGet(names[0].c_str(), &s) == 0;
    VEXOShareFree(s);
    return ok;
}

int64_t Delete(int n) {
    std::vector<std::string> names;
    if (!PlaceShares(n, names)) {
        return -1;
    }
    std::vector<const char *> list;
    for (const std::string &name : names) {
        list.push_back(name.c_str());
    }
    VLIBC_MRESULT *result = VLIBCMResultAlloc();
    auto t0 = std::chrono::steady_clock::now();
    const int rc = VEXOShareDelete(list.data(), n, 0, &result);
    auto t1 = std::chrono::steady_clock::now();
    VLIBCMResultFree(result);
    return rc == 0 && taskbench::ReadWhole(kMap).empty() ? Ns(t1 - t0) : -1;
}

int64_t DeleteRef(int n) {
    std::vector<std::string> names;
    if (!PlaceShares(n, names)) {
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 5) != 0) {
        return -1;
    }
    VEXO_SHARE_DB *db = VEXOShareDBOpenDefault();
    int rc = db ? 0 : -1;
    for (size_t i = 0; rc == 0 && i < names.size(); ++i) {
        rc = VEXOShareDBDelete(db, names[i].c_str());
    }
    if (rc == 0 && vlibc::RemoveSections(kMap, names) != 1) {
        rc = -1;
    }
    if (rc == 0) {
        rc = VEXOShareDBDump(db);
    }
    if (db) {
        VEXOShareDBClose(db);
    }
    VLIBCFileUnlock(VLIBC_LOCK_SMB);
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? Ns(t1 - t0) : -1;
}

const taskbench::SizedSide kSides[] = {{"delete", Delete}, {"delete_ref", DeleteRef}};
[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside

void Place(vexotest::Sandbox &sb) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf", benchbits::kDbKeyMaterial);
    sb.WriteFile("/etc/vexoinfo.conf", "runsamba=\"yes\"\n");
    benchbits::PlaceShareAccounts(sb);
    sb.WriteFile(kSmbConf, "[global]\n\tsecurity=user\n\tworkgroup=WORKGROUP\n");
    sb.MakeDir("/volumeUSB1");
    sb.MakeDir("/tmp", 01777);
}

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the shares could not be placed");
    return appliance;
}

[[maybe_unused]] const bool gRegistered =
    taskbench::RegisterOperations(Appliance, {{"ShareDeleteRemovable", "delete", {300, 1000, 3000}}});

}  // namespace
