// One named lock call taking n locks and giving them back, against the same open, flock,
// unlock and close of the n lock files done by hand, at n = 1, 4 and 16 locks of one mask.
// Each side repeats its call kCalls times in the test sandbox (the lock files live at fixed
// paths); the folder and its files are made before the clock starts.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "task_file_bench.h"
#include "vlibc/lock.h"

namespace {

using benchbits::Ns;

constexpr const char kInnerEnv[] = "VEXO_LOCK_BENCH_INNER";
constexpr int kCalls = 2000;

// The lock files of the n rows after the settings lock, in the table's order.
const char *const kFiles[] = {
    "/tmp/lock/lock_pw",       "/tmp/lock/lock_gr",       "/tmp/lock/lock_smb",      "/tmp/lock/lock_rc",
    "/tmp/lock/lock_host",     "/tmp/lock/lock_exports",  "/tmp/lock/lock_nw",       "/tmp/lock/lock_vexoinfo",
    "/tmp/lock/lock_apple",    "/tmp/lock/lock_snmp",     "/tmp/lock/lock_win",      "/tmp/lock/lock_tapebkp",
    "/tmp/lock/lock_connect",  "/tmp/lock/lock_usbidmap", "/tmp/lock/lock_duseruid", "/tmp/lock/lock_dusergid",
};

// The bits 0x10, 0x20, ... of the first n of them.
unsigned int Mask(int n) {
    unsigned int bits = 0;
    for (int i = 0; i < n; ++i) {
        bits |= 0x10u << i;
    }
    return bits;
}

int64_t Named(int n) {
    if (n > static_cast<int>(std::size(kFiles)) || VLIBCFileLockCheckDir() != 0) {
        return -1;
    }
    const unsigned int bits = Mask(n);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        if (VLIBCFileLock(bits | VLIBC_LOCK_EX, 5) != 0 || VLIBCFileUnlock(bits) != 0) {
            return -1;
        }
    }
    return Ns(std::chrono::steady_clock::now() - t0);
}

int64_t Bare(int n) {
    if (n > static_cast<int>(std::size(kFiles)) || VLIBCFileLockCheckDir() != 0) {
        return -1;
    }
    std::vector<int> fds(static_cast<size_t>(n));
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        for (int k = 0; k < n; ++k) {
            fds[k] = open(kFiles[k], O_RDONLY | O_CLOEXEC);
            if (fds[k] < 0 || flock(fds[k], LOCK_EX | LOCK_NB) != 0) {
                return -1;
            }
        }
        for (int k = 0; k < n; ++k) {
            flock(fds[k], LOCK_UN);
            close(fds[k]);
        }
    }
    return Ns(std::chrono::steady_clock::now() - t0);
}

const taskbench::SizedSide kSides[] = {{"lock", Named}, {"lock_ref", Bare}};

[[maybe_unused]] const bool gInner = taskbench::RunInnerIfAsked(kInnerEnv, kSides);

// --- outside

void Place(vexotest::Sandbox &sb) { sb.MakeDir("/tmp", 01777); }

benchbits::BenchAppliance &Appliance() {
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the lock folder could not be made");
    return appliance;
}

[[maybe_unused]] const bool gRegistered =
    taskbench::RegisterOperations(Appliance, {{"NamedLockCalls", "lock", {1, 4, 16}}});

}  // namespace
