// VEXOCopyDirectory of a tree of 20,000 small files (200 folders of 100, 0 to
// 4 KiB each) and three files of 256 MiB from one ext4 image to another,
// against `cp -a` of the same tree between the same images in the same run.
// File indexing is off; owners are kept (as cp -a keeps them) and the ACL tool
// is not asked to copy lists.  Each side starts from an empty destination
// with the images mounted afresh and nothing dirty: the removal of the last
// copy and the writeback of this one (at the unmount) lie outside the clock.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_report.h"
#include "sandbox_bench.h"
#include "vexo/copy.h"

namespace {

using benchbits::Timed;

constexpr const char kInnerEnv[] = "VEXO_COPY_BENCH_INNER";
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kBigFiles = 3;
constexpr size_t kBigSize = 256u << 20;
constexpr const char kTree[] = "/volume1/bench/tree";

int RunProgram(const std::vector<const char *> &argv) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Mount() {
    for (auto [dev, at] : {std::pair {"/dev/sdq1", "/volume1"}, std::pair {"/dev/sdr1", "/volume2"}}) {
        mkdir(at, 0755);
        if (mount(dev, at, "ext4", 0, "user_xattr,acl") != 0) {
            return -1;
        }
    }
    return 0;
}

// Writes back what is dirty on one volume (not on every file system of the machine).
void SyncVolume(const char *szVolume) {
    int fd = open(szVolume, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

void Unmount() {
    umount("/volume1");
    umount("/volume2");
}

bool WriteFile(const std::string &path, size_t size, char fill) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::string chunk(size < (1u << 20) ? size : (1u << 20), fill);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        const size_t n = left < chunk.size() ? left : chunk.size();
        ok = write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
        left -= n;
    }
    return close(fd) == 0 && ok;
}

int Prepare() {
    for (const char *d : {"/volume1/bench", kTree, "/volume2/out"}) {
        mkdir(d, 0755);
    }
    for (int d = 0; d < kFolders; ++d) {
        const std::string dir = std::string(kTree) + "/folder" + std::to_string(d);
        if (mkdir(dir.c_str(), 0755) != 0) {
            return -1;
        }
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const size_t size = static_cast<size_t>((d * kFilesPerFolder + f) * 37 % 4097);
            if (!WriteFile(dir + "/file" + std::to_string(f) + ".dat", size, char('a' + f % 26))) {
                return -1;
            }
        }
    }
    for (int i = 0; i < kBigFiles; ++i) {
        if (!WriteFile(std::string(kTree) + "/big" + std::to_string(i) + ".bin", kBigSize, char('A' + i))) {
            return -1;
        }
    }
    return 0;
}

int RunInner(const std::string &side) {
    if (Mount() != 0) {
        return benchbits::PrintInner(-1);
    }
    int64_t ns = -1;
    if (side == "prepare") {
        ns = Prepare() == 0 ? 0 : -1;
    } else if (RunProgram({"/bin/rm", "-rf", "/volume2/out/tree", nullptr}) == 0) {
        SyncVolume("/volume2");
        if (side == "ours") {
            VEXO_COPY_OPTION opt {};
            opt.keepOwner = 1;
            opt.noMediaIndex = 1;
            ns = Timed([&] { return VEXOCopyDirectory(kTree, "/volume2/out/tree", &opt); });
        } else if (side == "cp") {
            ns = Timed([] { return RunProgram({"/bin/cp", "-a", kTree, "/volume2/out/tree", nullptr}); });
        }
    }
    const int rc = benchbits::PrintInner(ns);
    Unmount();
    return rc;
}

[[maybe_unused]] const bool gInner = [] {
    if (const char *side = getenv(kInnerEnv)) {
        _exit(RunInner(side));
    }
    return false;
}();

void Place(vexotest::Sandbox &sb) {
    sb.AddBlockDevice("/dev/sdq1", vexotest::BootFs::kExt4, 1400);
    sb.AddBlockDevice("/dev/sdr1", vexotest::BootFs::kExt4, 1400);
}

void RunSide(benchmark::State &state, const char *side) {
    // The images take the writeback of about 1 GiB per run: in memory, unless
    // the caller chose a place for the sandbox.
    static const bool tmpdir = setenv("TMPDIR", "/dev/shm", 0) == 0;
    (void)tmpdir;
    static benchbits::BenchAppliance appliance(kInnerEnv, Place, "the tree to copy could not be made");
    appliance.Run(state, side);
}

void BM_CopyDirectory(benchmark::State &state) {
    RunSide(state, "ours");
}
void BM_CpArchive(benchmark::State &state) {
    RunSide(state, "cp");
}

}  // namespace

BENCHMARK(BM_CopyDirectory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CpArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {
const benchbits::Ratio kRatios[] = {
    // Target: within 1.5 times cp -a (0.67x or more).
    {"BM_CopyDirectory/iterations:1/manual_time", "BM_CpArchive/iterations:1/manual_time"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));
}  // namespace
