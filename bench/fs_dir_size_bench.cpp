// The size of a folder tree of 100,000 files in 1,000 folders, against a plain
// std::filesystem walk summing the same regular-file sizes, in the same run.
// The tree is made once (the files sparse, of sizes 0 to 8 KiB) in the temporary
// folder; the page and inode caches are warm for both sides alike.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_report.h"
#include "vexo/fs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

// Ten top folders of a hundred folders each, a hundred files in every one of those.
class Tree {
public:
    Tree() {
        root_ = fs::temp_directory_path() / ("vexo-bench-dirsize-" + std::to_string(getpid()));
        for (int d = 0; d < kFolders; ++d) {
            fs::path dir = root_ / ("top" + std::to_string(d / 100)) / ("folder" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const std::string file = (dir / ("file" + std::to_string(f) + ".dat")).string();
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    const off_t size = (d * kFilesPerFolder + f) % 8193;
                    total_ += static_cast<uint64_t>(size);
                    if (ftruncate(fd, size) != 0) {
                        total_ = 0;
                    }
                    close(fd);
                }
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path &root() const { return root_; }
    uint64_t total() const { return total_; }

private:
    fs::path root_;
    uint64_t total_ = 0;
};

Tree &SharedTree() {
    static Tree tree;
    return tree;
}

uint64_t PlainWalk(const fs::path &root) {
    uint64_t sum = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            sum += it->file_size(ec);
        }
    }
    return sum;
}

void BM_FullDirSizeGet(benchmark::State &state) {
    Tree &tree = SharedTree();
    const std::string root = tree.root().string();
    for (auto _ : state) {
        const uint64_t size = VEXOFSFullDirSizeGet(root.c_str());
        if (size != tree.total()) {
            state.SkipWithError("VEXOFSFullDirSizeGet gave a wrong total");
            break;
        }
    }
}

void BM_FilesystemWalk(benchmark::State &state) {
    Tree &tree = SharedTree();
    for (auto _ : state) {
        const uint64_t size = PlainWalk(tree.root());
        if (size != tree.total()) {
            state.SkipWithError("the plain walk gave a wrong total");
            break;
        }
    }
}

BENCHMARK(BM_FullDirSizeGet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilesystemWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

const benchbits::Ratio kRatios[] = {
    {"BM_FullDirSizeGet/real_time", "BM_FilesystemWalk/real_time"},
};
benchbits::RatioRegistration reg(kRatios, std::size(kRatios));

}  // namespace
