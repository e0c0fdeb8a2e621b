// The full run killed at the changes it makes to the boot partition, the
// factory partition and the data volume, then run again: once by a run that
// succeeds and once by one whose decompression fails.  Each kill point is a
// test of its own (ctest runs them side by side); the whole binary prints the
// table's counts at its end.
//
// A kill is SIGKILL to the updater at one event of its process tree (see
// tests/sleepshim/killshim.c), or a power cut: every process of the run at
// once, at one of its events or a moment after it ended.  A cut keeps of the
// three partitions only what had reached their devices: at the cut the test
// copies the loop devices' backing files (the kernel's dirty pages, of the
// files and of the devices' own caches, are not in them), and once the run's
// mounts are gone it writes that copy back through each device (opened
// exclusively, with O_DIRECT, read back and compared), checks each file
// system with e2fsck as a boot would, and then empties /tmp and resets the
// semaphores.  A sync anywhere on the machine would write what the cut is to
// lose: the run's own syncs reach only its own mounts (tests/sleepshim), and
// a file system of the run that nothing syncs shows a flush from elsewhere,
// after which the point is run again.  The boot partition is judged from its
// bytes (read with debugfs): the running system's images (OLD), the patch's
// complete images (NEW), or anything else (BROKEN).
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/sandbox.h"
#include "tools/appliance.h"
#include "tools/cksum_list.h"
#include "vexo/updater.h"

namespace {

using vexotest::PatchOptions;
using vexotest::RunResult;
using vexotest::Sandbox;

constexpr char kKillDir[] = "/kill";
constexpr char kBackup[] = "/volume1/vexob@ckup";
// The partitions a cut acts on, and the one that nothing syncs.
const char *const kParts[] = {"/dev/vexoboot1", "/dev/vexoboot2", "/dev/sda1"};
constexpr char kCanaryDev[] = "/dev/vexocanary";
constexpr char kCanaryMount[] = "/kill/canary";
constexpr char kCanaryText[] = "written-and-never-synced";
constexpr int kAttempts = 8;  // runs of a point whose cut a flush from elsewhere diluted

struct KillPoint {
    std::string name;
    std::string event;  // killshim's kind
    std::string match;  // a text of its words
    int nth = 1;
    std::string how = "kill";  // kill, after, cut, power, exit (a power cut once the run ended)
    bool firstFails = false;   // the killed run's decompression fails too (it rolls back)
    int exitCutMs = 0;         // exit: the time from the run's end to the cut
};

bool IsCut(const KillPoint &k) { return k.how == "power" || k.how == "exit"; }

void PrintTo(const KillPoint &k, std::ostream *os) { *os << k.name; }

std::vector<KillPoint> Table() {
    std::vector<KillPoint> t;
    auto add = [&](std::string name, std::string event, std::string match, int nth = 1, std::string how = "kill",
                   bool firstFails = false) {
        t.push_back({std::move(name), std::move(event), std::move(match), nth, std::move(how), firstFails});
    };
    // Progress points, the last of them as a power cut.
    const char *const progress[] = {"A:10:", "A:100:", "P:0:", "P:10:", "P:30:", "P:40:", "P:60:",
                                    "P:70:", "P:80:",  "P:100:", "C:0:", "C:70:", "C:100:"};
    int i = 0;
    for (const char *p : progress) {
        std::string n = std::string("Progress") + p;
        n.erase(std::remove(n.begin(), n.end(), ':'), n.end());
        add(n, "progress", p, 1, i++ % 3 == 2 ? "power" : "kill");
    }
    add("ProgressR0", "progress", "R:0:", 1);
    add("ProgressR0Closing", "progress", "R:0:", 2, "power");
    add("ProgressDecompressing", "progress", "C:", 2);
    // The backup: folder, each image's copy and rename, the marker.
    add("BackupFolder", "exec", "/bin/mkdir -p /volume1/vexob@ckup");
    const char *const images[] = {"zImage", "rd.gz", "vender", "grub_cksum.vexo", "updater", "VERSION"};
    i = 0;
    for (const char *img : images) {
        std::string tmp = std::string("vexob@ckup/") + img + ".tmp";
        add(std::string("BackupCopy_") + img, "exec", "/tmp/bootmnt/" + std::string(img) + " /volume1/" + tmp, 1,
            i % 2 ? "cut" : "kill");
        add(std::string("BackupRename_") + img, "rename", tmp, 1, i++ % 2 ? "after" : "power");
    }
    add("BackupCopy_checksum", "exec", "vexob@ckup/checksum.vexo.tmp");
    add("BackupMarkerBefore", "rename", UPDT_BACKUP_MARKER ".", 1, "kill");
    add("BackupMarkerAfter", "rename", UPDT_BACKUP_MARKER ".", 1, "after");
    // The install: each copy cut in half, the list, the sync.
    const char *const install[] = {"zImage", "rd.gz", "vender", "grub_cksum.vexo", "hda1.tgz", "updater", "VERSION"};
    i = 0;
    for (const char *img : install) {
        add(std::string("InstallCut_") + img, "exec", std::string("/bin/cp -f ") + img + " /tmp/bootmnt", 1,
            i++ % 3 == 1 ? "power" : "cut");
    }
    add("InstallGrep", "exec", "/bin/grep -i rd.gz checksum.vexo");
    add("InstallListCut", "exec", "/bin/cp -f /tmp/checksum.vexo.tmp", 1, "cut");
    add("InstallListPower", "exec", "/bin/cp -f /tmp/checksum.vexo.tmp", 1, "power");
    add("InstallSync", "exec", "/bin/sync");
    // The verification: closed, opened again, some of its checks; then closed.
    add("VerifyClose", "umount", "/tmp/bootmnt", 1);
    add("VerifyReopen", "mount", "/tmp/bootmnt /dev/vexoboot2", 2);
    add("VerifyCheck1", "exec", "/usr/bin/cksum -o 3 /tmp/bootmnt/", 1);
    add("VerifyCheck4", "exec", "/usr/bin/cksum -o 3 /tmp/bootmnt/", 4, "power");
    add("VerifyCheck7", "exec", "/usr/bin/cksum -o 3 /tmp/bootmnt/", 7);
    add("BootClose", "umount", "/tmp/bootmnt", 2);
    // The factory partition.
    add("FactoryOpen", "mount", "/tmp/bootmnt /dev/vexoboot1", 1, "after");
    add("FactoryCopyCut", "exec", "FvUpdateSpi.efi /tmp/bootmnt", 1, "cut");
    add("FactoryListCut", "exec", "/tmp/checksum.vexo.boot1 /tmp/bootmnt/checksum.vexo", 1, "cut");
    add("FactoryVerify", "mount", "/tmp/bootmnt /dev/vexoboot1", 2, "power");
    add("FactoryClose", "umount", "/tmp/bootmnt", 4);
    // The hand-over.
    add("DecompressStart", "exec", "/usr/bin/xz -cd");
    add("ArchiveRenameBefore", "rename", "VexoUpgrade.tar.tmp /volume1/VexoUpgrade.tar");
    add("ArchiveRenameAfter", "rename", "VexoUpgrade.tar.tmp /volume1/VexoUpgrade.tar", 1, "after");
    add("PackagesMove", "rename", "/volume1/upd@te/packages", 1, "after");
    add("IndexdbMove", "rename", "/volume1/upd@te/indexdb.tgz", 1, "power");
    add("MigrationMount", "mount", "/tmpRoot", 1, "after");
    add("MigrationCopy", "exec", "/tmpRoot/.vexo/patch", 3);
    add("ConfigRow", "rename", ".vexo_config_update_done", 3, "after");
    add("BackupRemoval", "exec", "/bin/rm -rf /volume1/vexob@ckup");
    add("BackupRemovalRename", "rename", "vexob@ckup /volume1/vexob@ckup.removed", 1, "after");
    // The rollback of a run whose decompression fails.
    add("HandOverFailed", "unlink", "VexoUpgrade.tar.tmp", 1, "kill", true);
    add("RollbackOpen", "mount", "/tmp/bootmnt /dev/vexoboot2", 3, "after", true);
    add("RollbackRemove_zImage", "unlink", "/tmp/bootmnt/zImage", 1, "after", true);
    add("RollbackRemove_VERSION", "unlink", "/tmp/bootmnt/VERSION", 1, "power", true);
    add("RollbackRemove_hda1", "unlink", "/tmp/bootmnt/hda1.tgz", 1, "after", true);
    add("RollbackRestore_zImage", "exec", "/volume1/vexob@ckup/zImage /tmp/bootmnt/zImage", 1, "cut", true);
    add("RollbackRestore_rd", "exec", "/volume1/vexob@ckup/rd.gz /tmp/bootmnt/rd.gz", 1, "power", true);
    add("RollbackRestore_list", "exec", "/volume1/vexob@ckup/checksum.vexo /tmp/bootmnt", 1, "cut", true);
    add("RollbackClose", "umount", "/tmp/bootmnt", 5, "kill", true);
    add("RollbackBackupRemoval", "rename", "vexob@ckup /volume1/vexob@ckup.removed", 1, "kill", true);
    // Power cuts after a run that ended: what it reported must have reached the disk.
    for (bool fails : {false, true}) {
        for (int ms : {0, 200, 1000}) {
            add(std::string(fails ? "Rollback" : "Success") + "ThenCut" + std::to_string(ms) + "ms", "none", "", 1,
                "exit", fails);
            t.back().exitCutMs = ms;
        }
    }
    // Random moments: a seeded choice among all events of the run, and of the kind of kill.
    std::mt19937 rng(58);
    const char *const hows[] = {"kill", "after", "power"};
    for (int r = 0; r < 12; ++r) {
        int nth = 1 + int(rng() % 80u);
        std::string how = hows[rng() % 3];
        bool fails = rng() % 4 == 0;
        add("Random" + std::to_string(r) + "_event" + std::to_string(nth) + "_" + how, "any", "", nth, how, fails);
    }
    return t;
}

enum class Boot { kOld, kNew, kBroken };
const char *BootName(Boot b) { return b == Boot::kOld ? "OLD" : b == Boot::kNew ? "NEW" : "BROKEN"; }

// The boot partition after a plain install of the patch: its images and the
// list lines for them.
std::map<std::string, std::string> NewBootFiles(const Sandbox &sb) {
    std::map<std::string, std::string> files;
    std::string list;
    for (const char *n : {"zImage", "rd.gz", "vender", "grub_cksum.vexo", "hda1.tgz", "updater", "VERSION"}) {
        files[n] = sb.ReadFile(std::string(vexotest::kPatchDir) + "/" + n).value_or("?");
        list += vexotest::ChecksumLine(sb.HostPath(vexotest::kPatchDir), n);
    }
    files[UPDT_CKSUM_LIST] = list;
    return files;
}

Boot Judge(const Sandbox &sb, const std::string &image, const std::map<std::string, std::string> &newFiles) {
    std::map<std::string, std::string> files = vexotest::ImageFiles(image);
    files.erase("bios.ROM");  // no patch here brings one
    if (files == vexotest::BuiltBootFiles(sb)) {
        return Boot::kOld;
    }
    return files == newFiles ? Boot::kNew : Boot::kBroken;
}

struct Counts {
    std::mutex m;
    std::map<std::string, int> n;
    int points = 0;
    std::vector<std::pair<std::string, double>> times;  // summed over the points, in their order
    void Add(const std::string &what) {
        std::lock_guard<std::mutex> l(m);
        ++n[what];
    }
    void AddTimes(const std::vector<std::pair<std::string, double>> &point) {
        std::lock_guard<std::mutex> l(m);
        ++points;
        for (const auto &[part, seconds] : point) {
            auto it = std::find_if(times.begin(), times.end(), [&](const auto &t) { return t.first == part; });
            if (it == times.end()) {
                times.emplace_back(part, seconds);
            } else {
                it->second += seconds;
            }
        }
    }
};

// The times as one line: "set-up 1.23 s, killed-run 0.40 s ...".
std::string TimesText(const std::vector<std::pair<std::string, double>> &times) {
    std::string text;
    char buf[64];
    for (const auto &[part, seconds] : times) {
        snprintf(buf, sizeof buf, "%.2f", seconds);
        text += (text.empty() ? "" : ", ") + part + " " + buf + " s";
    }
    return text;
}

Counts &TableCounts() {
    static Counts c;
    return c;
}

class PrintCounts : public testing::Environment {
public:
    void TearDown() override {
        Counts &c = TableCounts();
        if (c.n.empty()) {
            return;
        }
        printf("kill table:");
        for (const auto &[what, n] : c.n) {
            printf(" %s=%d", what.c_str(), n);
        }
        printf("\nkill table times of %d points: %s\n", c.points, TimesText(c.times).c_str());
    }
};

[[maybe_unused]] testing::Environment *const kPrintCounts = testing::AddGlobalTestEnvironment(new PrintCounts);

struct ReRun {
    Boot end = Boot::kBroken;
    int exit = -1;
    std::string handOver;  // complete, none or partial
    bool backupLeft = true;
};

struct Outcome {
    bool fired = false;
    int firstExit = -1;     // the killed run's status (an exit cut's run ended by itself)
    bool diluted = false;   // something outside the run flushed its file systems before the cut was taken
    double peakMiB = 0;     // the most the point's tree held in the tests' scratch space
    Boot afterKill = Boot::kBroken;
    bool markerAfterKill = false;  // the backup marked complete
    bool backupAfterKill = false;  // the backup folder, marked or not
    ReRun runs[2];                 // the succeeding re-run, the failing one
    std::string dump;
    std::vector<std::pair<std::string, double>> times;  // each part of the point's time, in order
};

std::string ReadHost(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A descriptor closed at the end of its scope.
struct HostFd {
    int fd;
    explicit HostFd(int f) : fd(f) {}
    ~HostFd() {
        if (fd >= 0) {
            close(fd);
        }
    }
    HostFd(const HostFd &) = delete;
    HostFd &operator=(const HostFd &) = delete;
};

// The bytes the files of a tree take (their blocks, a sparse file's holes not counted).
uint64_t TreeBytes(const std::string &dir) {
    static uint64_t sum;  // nftw's callback takes no argument
    sum = 0;
    nftw(
        dir.c_str(),
        [](const char *, const struct stat *st, int type, struct FTW *) {
            if (type == FTW_F) {
                sum += uint64_t(st->st_blocks) * 512;
            }
            return 0;
        },
        32, FTW_PHYS | FTW_MOUNT);
    return sum;
}

// A copy of a file that leaves its blocks of zeros as holes; "" or what failed.
std::string CopySparse(const std::string &from, const std::string &to) {
    HostFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    HostFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    struct stat st;
    if (in.fd < 0 || out.fd < 0 || fstat(in.fd, &st) != 0) {
        return "cannot copy " + from + " to " + to + ": " + strerror(errno);
    }
    static char zeros[4096];
    char block[4096];
    for (off_t at = 0; at < st.st_size;) {
        ssize_t n = pread(in.fd, block, sizeof block, at);
        if (n <= 0) {
            return "cannot read " + from;
        }
        if (memcmp(block, zeros, size_t(n)) != 0 && pwrite(out.fd, block, size_t(n), at) != n) {
            return "cannot write " + to;
        }
        at += n;
    }
    return ftruncate(out.fd, st.st_size) == 0 ? "" : "cannot size " + to;
}

// Writes an image to a block device that nothing holds (opened exclusively, with
// O_DIRECT: the device's cache is bypassed and dropped), then reads it back and
// compares it byte for byte; "" or what failed.
std::string WriteBack(const std::string &image, const std::string &dev) {
    std::string view = ReadHost(image);
    const size_t size = (view.size() + 4095) / 4096 * 4096;
    if (view.empty() || size != view.size()) {
        return image + ": not a whole number of 4 KiB blocks";
    }
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {  // the last unmount inside may still be letting it go
        fd = open(dev.c_str(), O_RDWR | O_DIRECT | O_EXCL | O_CLOEXEC);
        if (fd < 0 && errno == EBUSY) {
            usleep(10000);
        } else if (fd < 0) {
            break;
        }
    }
    HostFd dfd(fd);
    if (fd < 0) {
        return "cannot open " + dev + " exclusively: " + strerror(errno);
    }
    void *p = nullptr;
    if (posix_memalign(&p, 4096, size) != 0) {
        return "out of memory";
    }
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(p), &free);
    memcpy(buf.get(), view.data(), size);
    if (pwrite(fd, buf.get(), size, 0) != ssize_t(size) || fsync(fd) != 0) {
        return "cannot write " + dev + ": " + strerror(errno);
    }
    memset(buf.get(), 0, size);
    if (pread(fd, buf.get(), size, 0) != ssize_t(size)) {
        return "cannot read back " + dev + ": " + strerror(errno);
    }
    if (memcmp(buf.get(), view.data(), size) != 0) {
        return dev + " does not read back as the image written to it";
    }
    ioctl(fd, BLKFLSBUF, 0);
    return "";
}

// The host's part of a cut, between the script's marks in /kill: at "cut.ready" the
// view of every partition (and of the canary) from the backing files, then
// "view.taken"; at "unmounted" the view written back and checked as a boot would,
// then "view.back" ("view.failed" holds what went wrong).
class CutTaker {
public:
    explicit CutTaker(const Sandbox &sb) : sb_(sb), kill_(sb.HostPath(kKillDir)) {}

    // Called again and again while the run goes on; true once both steps are done.  What
    // fails here ends the run's script with the reason (the run's thread is still going).
    bool Step() {
        try {
            if (!taken_ && access((kill_ + "/cut.ready").c_str(), F_OK) == 0) {
                Take();
                taken_ = true;
                if (diluted_) {  // the point runs again: this run ends here
                    back_ = true;
                    Mark("view.failed", "diluted by a flush from outside the run\n");
                    Mark("view.back", "");
                }
                Mark("view.taken", "");
            }
            if (taken_ && !back_ && access((kill_ + "/unmounted").c_str(), F_OK) == 0) {
                std::string failed = Back();
                back_ = true;
                if (!failed.empty()) {
                    Mark("view.failed", failed + "\n");
                }
                Mark("view.back", "");
            }
        } catch (const std::exception &e) {
            taken_ = back_ = true;
            Mark("view.failed", std::string(e.what()) + "\n");
            Mark("view.taken", "");
            Mark("view.back", "");
        }
        return back_;
    }
    bool diluted() const { return diluted_; }
    const std::string &note() const { return note_; }

private:
    std::string View(const char *dev) const { return kill_ + "/view-" + std::string(dev).substr(5) + ".img"; }
    void Mark(const char *name, const std::string &text) const {
        std::ofstream(kill_ + "/" + name + ".tmp") << text;
        rename((kill_ + "/" + name + ".tmp").c_str(), (kill_ + "/" + name).c_str());
    }
    void Take() {
        std::vector<const char *> devs(std::begin(kParts), std::end(kParts));
        devs.push_back(kCanaryDev);  // last: a flush from elsewhere while the others were copied shows there
        for (const char *dev : devs) {
            std::string failed = CopySparse(sb_.DeviceImage(dev), View(dev));
            if (!failed.empty()) {
                note_ += failed + "\n";
            }
        }
        diluted_ = ReadHost(View(kCanaryDev)).find(kCanaryText) != std::string::npos;
    }
    std::string Back() {
        std::string failed;
        for (const char *dev : kParts) {
            std::string f = WriteBack(View(dev), sb_.DeviceLoop(dev));
            if (!f.empty()) {
                failed += f + "; ";
                continue;
            }
            // A boot checks a file system left mounted before it mounts it.
            RunResult r = vexotest::RunTool({"e2fsck", "-fy", sb_.DeviceLoop(dev)});
            if (r.exit_code != 0) {
                note_ += std::string("e2fsck of ") + dev + " exit " + std::to_string(r.exit_code) + ":\n" + r.out;
            }
            if (r.exit_code < 0 || r.exit_code >= 4) {
                failed += std::string("e2fsck left ") + dev + " with errors; ";
            }
        }
        return failed;
    }

    const Sandbox &sb_;
    const std::string kill_;
    bool taken_ = false;
    bool back_ = false;
    bool diluted_ = false;
    std::string note_;
};

// The state the run changes, kept after the kill so both re-runs start from
// it: the three partitions, the folders, and what was mounted where.
constexpr char kSnapshot[] =
    "snap() {\n"
    "  sync; : > /kill/mounts\n"
    "  for m in /tmp/bootmnt /tmpRoot; do\n"
    "    while d=$(findmnt -n -o SOURCE --mountpoint $m 2>/dev/null) && [ -n \"$d\" ]; do\n"
    "      echo \"$d $m\" >> /kill/mounts; umount $m || break\n"
    "    done\n"
    "  done\n"
    "  mkdir -p /kill/snap\n"
    "  for d in vexoboot1 vexoboot2 sda1; do cat /dev/$d > /kill/snap/$d.img; done\n"
    "  tar -C / --exclude=./etc/alternatives -cf /kill/snap/fs.tar ./volume1 ./etc ./var ./tmp\n"
    "  remount\n"
    "}\n"
    "remount() { tac /kill/mounts | while read d m; do mount $d $m; done; }\n"
    "unsnap() {\n"
    "  sync\n"
    "  for m in /tmp/bootmnt /tmpRoot; do while umount $m 2>/dev/null; do :; done; done\n"
    "  for d in vexoboot1 vexoboot2 sda1; do cat /kill/snap/$d.img > /dev/$d; done\n"
    "  blockdev --flushbufs /dev/vexoboot1 /dev/vexoboot2 /dev/sda1 2>/dev/null\n"
    "  find /volume1 /etc /var /tmp -mindepth 1 -maxdepth 1 ! -name alternatives -exec rm -rf {} +\n"
    "  tar -C / -xf /kill/snap/fs.tar\n"
    "  ipcrm -a 2>/dev/null\n"
    "  remount\n"
    "}\n"
    // What a re-run left: its status, the boot partition, the hand-over and the backup.
    "judge() {\n"
    "  echo $1 > /kill/status$2\n"
    "  sync; for m in /tmp/bootmnt /tmpRoot; do while umount $m 2>/dev/null; do :; done; done\n"
    "  cat /dev/vexoboot2 > /kill/end$2.img\n"
    "  v=/volume1\n"
    "  if cmp -s $v/VexoUpgrade.tar /kill/patch.tar && [ ! -e $v/VexoUpgrade.tar.gz ] &&\n"
    "     [ -e $v/VexoUpgradePackages/base.spk ] && [ -e $v/VexoUpgradeIndexdb.tgz ]; then h=complete\n"
    "  elif [ ! -e $v/VexoUpgrade.tar ] && [ ! -e $v/VexoUpgrade.tar.gz ] && [ ! -e $v/VexoUpgrade.tar.tmp ] &&\n"
    "     [ ! -e $v/VexoUpgradePackages ] && [ ! -e $v/VexoUpgradeIndexdb.tgz ]; then h=none\n"
    "  else h=partial; fi\n"
    "  echo $h > /kill/handover$2\n"
    "  ls -d $v/vexob@ckup* > /kill/backup$2 2>/dev/null\n"
    "}\n";

// The parts of a point's time that the script marks in /kill/times ("<part> <seconds since
// the epoch>" once the part is done, after a "start" line).
void ReadTimes(const std::string &text, Outcome &o) {
    std::istringstream in(text);
    std::string part;
    double at = 0, last = -1;
    while (in >> part >> at) {
        if (last >= 0) {
            o.times.emplace_back(part, at - last);
        }
        last = at;
    }
}

// One kill point followed by both re-runs.
Outcome RunKilled(const KillPoint &k) {
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    Clock::time_point start = Clock::now();
    Outcome o;
    Sandbox sb;
    // Every kill point starts from the same appliance and patch, made once.
    sb.StartFrom("appliance", [](Sandbox &first) {
        vexotest::ApplianceOptions a;
        a.build = 3700;  // the flash-image updater goes to the factory partition
        a.bootMiB = 4;
        vexotest::BuildAppliance(first, a);
        first.AddBlockDevice(kCanaryDev, vexotest::BootFs::kExt2, 1);
        PatchOptions p;
        p.archiveKb = 48;
        p.extra["FvUpdateSpi.efi"] = vexotest::FillerBytes(3000, 7);
        vexotest::BuildPatch(first, p);
        first.WriteFile("/opt/xz", ReadHost("/usr/bin/xz"), 0755);
        first.PlaceProgram("/usr/bin/xz",
                           "#!/bin/sh\n"
                           "if [ \"$1\" = -cd ] && [ -e /kill/xzfail ]; then head -c 5000 /dev/zero; exit 1; fi\n"
                           "exec /opt/xz \"$@\"\n");
        first.WriteFile("/kill/patch.tar", ReadHost(vexotest::PatchTar(first)));
    });
    vexotest::UseUpdaterEnv(sb, {VEXO_KILLSHIM});
    o.times.emplace_back("set-up", since(start));
    sb.SetEnv("VEXO_SYNC_SPARE", kCanaryMount);
    sb.SetEnv("VEXO_KILL_EVENT", k.event);
    sb.SetEnv("VEXO_KILL_MATCH", k.match);
    sb.SetEnv("VEXO_KILL_NTH", std::to_string(k.nth));
    sb.SetEnv("VEXO_KILL_HOW", k.how);
    const std::string updater = vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {});
    std::string script = std::string(kSnapshot) + "mark() { echo $1 $EPOCHREALTIME >> /kill/times; }\n"
                         "await() {\n"
                         "  for i in $(seq 1 12000); do [ -e /kill/$1 ] && return; sleep 0.01; done\n"
                         "  echo \"no /kill/$1 after 120 s\"; exit 3\n"
                         "}\n"
                         "echo $$ > /kill/driver\n";
    if (IsCut(k)) {
        // Data that only a sync from elsewhere writes to its device.
        script += std::string("mkdir -p ") + kCanaryMount + " && mount " + kCanaryDev + " " + kCanaryMount +
                  " && yes " + kCanaryText + " | head -c 65536 > " + kCanaryMount + "/data || exit 3\n";
    }
    if (k.firstFails) {
        script += ": > /kill/xzfail\n";
    }
    script += "mark start\n"
              "(VEXO_KILL_DIR=/kill; export VEXO_KILL_DIR; " + updater + ")\n"
              "echo $? > /kill/first.status\n";
    if (k.how == "exit") {
        char wait[32];
        snprintf(wait, sizeof wait, "%.3f", k.exitCutMs / 1000.0);
        script += std::string("sleep ") + wait + "\necho exit > /kill/fired\n"
                  "for d in /proc/[0-9]*; do p=${d#/proc/}; [ $p = 1 ] || [ $p = $$ ] || kill -9 $p 2>/dev/null; done\n";
    }
    script += "mark killed-run\n"
              // Whatever the killed run left running ends first.
              "for i in $(seq 1 200); do\n"
              "  n=0; for d in /proc/[0-9]*; do p=${d#/proc/}; [ $p = 1 ] || [ $p = $$ ] || n=$((n+1)); done\n"
              "  [ $n -le 1 ] && break; sleep 0.05\n"
              "done\n"
              "rm -f /kill/xzfail\n";
    if (IsCut(k)) {
        // The test takes the view; the mounts go (what they flush now is overwritten); the
        // view goes back onto the devices and is checked; then /tmp and the semaphores.
        script += ": > /kill/cut.ready\nawait view.taken\n"
                  "for m in /tmp/bootmnt /tmpRoot " + std::string(kCanaryMount) + "; do\n"
                  "  while umount $m 2>/dev/null; do :; done\n"
                  "done\n"
                  ": > /kill/unmounted\nawait view.back\n"
                  "if [ -e /kill/view.failed ]; then cat /kill/view.failed; exit 3; fi\n"
                  "find /tmp -mindepth 1 -delete\n"
                  "ipcrm -a 2>/dev/null\n";
    }
    script += "mark leftovers\n"
              "sync\n"
              "cat /dev/vexoboot2 > /kill/boot.img\n"
              "[ -e '" + std::string(kBackup) + "/" UPDT_BACKUP_MARKER "' ] && : > /kill/marker.kept\n"
              "[ -e '" + std::string(kBackup) + "' ] && : > /kill/backup.kept\n"
              "snap\nmark snapshot\n"
              "(" + updater + ")\njudge $? 0\nmark succeeding-re-run\n"
              "unsnap\nmark restore\n"
              ": > /kill/xzfail\n"
              "(" + updater + ")\njudge $? 1\nmark failing-re-run\n";
    Clock::time_point run = Clock::now();
    RunResult r;
    std::exception_ptr thrown;
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        try {
            r = sb.Run({"/bin/bash", "-c", script}, std::nullopt, std::chrono::seconds(900));
        } catch (...) {
            thrown = std::current_exception();
        }
        ended = true;
    });
    CutTaker cut(sb);
    const std::string top = sb.root().substr(0, sb.root().rfind('/'));
    uint64_t peak = 0;
    for (int tick = 0; !ended; ++tick) {
        if (IsCut(k) && cut.Step()) {
            usleep(5000);
        } else {
            usleep(2000);
        }
        if (tick % 50 == 0) {
            peak = std::max(peak, TreeBytes(top));
        }
    }
    runner.join();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    peak = std::max(peak, TreeBytes(top));
    o.peakMiB = double(peak) / (1 << 20);
    o.diluted = cut.diluted();
    if (o.diluted) {
        return o;  // judged no further: the point runs again
    }
    const double inRun = since(run);
    ReadTimes(sb.ReadFile("/kill/times").value_or(""), o);
    double marked = 0;
    for (size_t i = 1; i < o.times.size(); ++i) {
        marked += o.times[i].second;
    }
    o.times.emplace_back("sandbox", inRun - marked);  // its start and end, and the script's own
    Clock::time_point judging = Clock::now();
    o.dump = r.out + r.err + cut.note() + "event killed at: " + sb.ReadFile("/kill/fired").value_or("none\n");
    for (const std::string &t : sb.SyslogTexts()) {
        o.dump += "  " + t + "\n";
    }
    if (getenv("KILL_DUMP") != nullptr) {
        printf("%s\n", o.dump.c_str());
    }
    o.fired = sb.Exists("/kill/fired");
    o.firstExit = atoi(sb.ReadFile("/kill/first.status").value_or("-1").c_str());
    const auto newFiles = NewBootFiles(sb);
    o.afterKill = Judge(sb, sb.HostPath("/kill/boot.img"), newFiles);
    o.markerAfterKill = sb.Exists("/kill/marker.kept");
    o.backupAfterKill = sb.Exists("/kill/backup.kept");
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        ReRun &run = o.runs[i];
        run.exit = atoi(sb.ReadFile("/kill/status" + n).value_or("-1").c_str());
        run.end = Judge(sb, sb.HostPath("/kill/end" + n + ".img"), newFiles);
        run.handOver = sb.ReadFile("/kill/handover" + n).value_or("?\n");
        run.handOver.pop_back();
        run.backupLeft = !sb.ReadFile("/kill/backup" + n).value_or("").empty();
    }
    o.times.emplace_back("judging", since(judging));
    return o;
}

void Expect(const KillPoint &k, const Outcome &o) {
    EXPECT_TRUE(o.fired) << k.name << ": the kill point was never reached\n" << o.dump;
    EXPECT_TRUE(o.afterKill != Boot::kBroken || o.markerAfterKill)
        << k.name << ": a broken boot partition without the backup after the kill\n" << o.dump;
    if (k.how == "exit") {
        // What the run reported holds on the disk: the new system, or the old one rolled back.
        EXPECT_EQ(o.firstExit, k.firstFails ? 26 : 0) << k.name << "\n" << o.dump;
        EXPECT_STREQ(BootName(o.afterKill), k.firstFails ? "OLD" : "NEW") << k.name << "\n" << o.dump;
    }
    const ReRun &ok = o.runs[0];
    EXPECT_EQ(ok.exit, 0) << k.name << "\n" << o.dump;
    EXPECT_STREQ(BootName(ok.end), "NEW") << k.name << "\n" << o.dump;
    EXPECT_EQ(ok.handOver, "complete") << k.name << "\n" << o.dump;
    EXPECT_FALSE(ok.backupLeft) << k.name << ": the backup folder is left\n" << o.dump;
    // A run killed once it had put the new images in place and removed the
    // backup had done its work: a failing run after it starts from the new system.
    const bool done = o.afterKill == Boot::kNew && !o.backupAfterKill;
    const ReRun &bad = o.runs[1];
    EXPECT_EQ(bad.exit, 26) << k.name << "\n" << o.dump;
    EXPECT_STREQ(BootName(bad.end), done ? "NEW" : "OLD") << k.name << "\n" << o.dump;
    EXPECT_EQ(bad.handOver, done ? "complete" : "none") << k.name << "\n" << o.dump;
    EXPECT_FALSE(bad.backupLeft) << k.name << ": the backup folder is left\n" << o.dump;
}

class KillTable : public testing::TestWithParam<KillPoint> {};

TEST_P(KillTable, RunAgainEndsOldOrNew) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const KillPoint &k = GetParam();
    Outcome o = RunKilled(k);
    for (int attempt = 1; o.diluted && attempt < kAttempts; ++attempt) {
        printf("%s: a flush from outside the run reached its disks before the cut; again\n", k.name.c_str());
        usleep(500000 * attempt);  // flushes come in bursts: a later moment may be quieter
        o = RunKilled(k);
    }
    if (o.diluted) {
        TableCounts().Add("diluted");
        GTEST_SKIP() << k.name << ": flushes from outside the run reached its disks before each of " << kAttempts
                     << " cuts";
    }
    Expect(k, o);
    Counts &c = TableCounts();
    c.Add(std::string("killed:") + BootName(o.afterKill));
    std::string row = k.name + " (" + k.how + "): killed " + BootName(o.afterKill) +
                      (o.markerAfterKill ? "+backup" : "");
    for (int i = 0; i < 2; ++i) {
        const ReRun &r = o.runs[i];
        const char *which = i == 0 ? "succeeding" : "failing";
        c.Add(std::string(which) + ":" + BootName(r.end));
        row += std::string("; ") + which + " re-run " + BootName(r.end) + " exit " + std::to_string(r.exit) +
               " hand-over " + r.handOver + (r.backupLeft ? " backup left" : "");
    }
    printf("%s\n", row.c_str());
    printf("times: %s; scratch space at most %.1f MiB\n", TimesText(o.times).c_str(), o.peakMiB);
    c.AddTimes(o.times);
}

INSTANTIATE_TEST_SUITE_P(FullRun, KillTable, testing::ValuesIn(Table()),
                         [](const testing::TestParamInfo<KillPoint> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n) {
                                 if (!isalnum((unsigned char)ch)) {
                                     ch = '_';
                                 }
                             }
                             return n;
                         });

}  // namespace

namespace {

// The tests' sync reaches the file systems of the run's own devices, and leaves the spared
// one alone (a flush from elsewhere could reach it as well: then it is tried again).  An
// O_DIRECT read of a device shows what its file system had written to it.
TEST(KillTableCut, SyncReachesTheRunsOwnDisksButTheSpared) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.AddBlockDevice("/dev/vexoown", vexotest::BootFs::kExt2, 1);
    sb.AddBlockDevice("/dev/vexospare", vexotest::BootFs::kExt2, 1);
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    sb.SetEnv("VEXO_SYNC_SPARE", "/mnt/spare");
    const char *const script =
        "set -e\n"
        "for d in own spare; do mkdir -p /mnt/$d; mount /dev/vexo$d /mnt/$d; done\n"
        "for d in own spare; do yes $d-data-$0 | head -c 65536 > /mnt/$d/f; done\n"
        "sync\n"
        "for d in own spare; do\n"
        "  if dd if=/dev/vexo$d bs=4096 iflag=direct 2>/dev/null | grep -aq $d-data-$0; then echo $d:written\n"
        "  else echo $d:not-written; fi\n"
        "done\n";
    RunResult r;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) {
            usleep(200000 * attempt);  // flushes come in bursts: a later moment may be quieter
        }
        r = sb.Run({"/bin/bash", "-c", script, std::to_string(attempt)});  // a text of its own each time
        if (r.out != "own:written\nspare:written\n") {
            break;
        }
        printf("a flush from outside reached the spared disk (attempt %d); again\n", attempt + 1);
    }
    EXPECT_EQ(r.out, "own:written\nspare:not-written\n") << "exit " << r.exit_code << "\n" << r.err;
}

}  // namespace
