// The full run killed at the changes it makes to the boot partition, the
// factory partition and the data volume, then run again: once by a run that
// succeeds and once by one whose decompression fails.  Each kill point is a
// test of its own (ctest runs them side by side); the whole binary prints the
// table's counts at its end.
//
// A kill is SIGKILL to the updater at one event of its process tree (see
// tests/sleepshim/killshim.c), or a power cut: every process of the run at
// once, then the mounts gone, /tmp emptied and the semaphores reset.  The
// boot partition is judged from its bytes (read with debugfs): the running
// system's images (OLD), the patch's complete images (NEW), or anything else
// (BROKEN).
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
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

struct KillPoint {
    std::string name;
    std::string event;  // killshim's kind
    std::string match;  // a text of its words
    int nth = 1;
    std::string how = "kill";  // kill, after, cut, power
    bool firstFails = false;   // the killed run's decompression fails too (it rolls back)
};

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
    sb.SetEnv("VEXO_KILL_EVENT", k.event);
    sb.SetEnv("VEXO_KILL_MATCH", k.match);
    sb.SetEnv("VEXO_KILL_NTH", std::to_string(k.nth));
    sb.SetEnv("VEXO_KILL_HOW", k.how);
    const std::string updater = vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {});
    std::string script = std::string(kSnapshot) + "mark() { echo $1 $EPOCHREALTIME >> /kill/times; }\n"
                         "echo $$ > /kill/driver\n";
    if (k.firstFails) {
        script += ": > /kill/xzfail\n";
    }
    script += "mark start\n"
              "(VEXO_KILL_DIR=/kill; export VEXO_KILL_DIR; " + updater + ")\n"
              "echo $? > /kill/first.status\n"
              "mark killed-run\n"
              // Whatever the killed run left running ends first.
              "for i in $(seq 1 200); do\n"
              "  n=0; for d in /proc/[0-9]*; do p=${d#/proc/}; [ $p = 1 ] || [ $p = $$ ] || n=$((n+1)); done\n"
              "  [ $n -le 1 ] && break; sleep 0.05\n"
              "done\n"
              "rm -f /kill/xzfail\n";
    if (k.how == "power") {
        script += "while umount -l /tmp/bootmnt 2>/dev/null; do :; done\n"
                  "while umount -l /tmpRoot 2>/dev/null; do :; done\n"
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
    RunResult r = sb.Run({"/bin/bash", "-c", script}, std::nullopt, std::chrono::seconds(900));
    const double inRun = since(run);
    ReadTimes(sb.ReadFile("/kill/times").value_or(""), o);
    double marked = 0;
    for (size_t i = 1; i < o.times.size(); ++i) {
        marked += o.times[i].second;
    }
    o.times.emplace_back("sandbox", inRun - marked);  // its start and end, and the script's own
    Clock::time_point judging = Clock::now();
    o.dump = r.out + r.err + "event killed at: " + sb.ReadFile("/kill/fired").value_or("none\n");
    for (const std::string &t : sb.SyslogTexts()) {
        o.dump += "  " + t + "\n";
    }
    if (getenv("KILL_DUMP") != nullptr) {
        printf("%s\n", o.dump.c_str());
    }
    o.fired = sb.Exists("/kill/fired");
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
    printf("times: %s\n", TimesText(o.times).c_str());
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
