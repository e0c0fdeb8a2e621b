// Black-box runs of the updater's full run on a simulated appliance: the ways
// out of the run, the progress it shows, the copy stage and the rollback.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "sandbox/sandbox.h"
#include "tools/appliance.h"
#include "tools/cksum_list.h"
#include "vexo/updater.h"

namespace {

using vexotest::ApplianceOptions;
using vexotest::PatchOptions;
using vexotest::RunResult;
using vexotest::Sandbox;

constexpr char kBackup[] = "/volume1/vexob@ckup";
constexpr char kSuccess[] = "Congratulation!! The update has been completed!!";

std::string Dump(const Sandbox &sb, const RunResult &r) {
    std::string s = "output:\n" + r.out + r.err + "syslog:\n";
    for (const std::string &t : sb.SyslogTexts()) {
        s += "  " + t + "\n";
    }
    s += "progress:";
    for (const std::string &p : vexotest::ProgressRecord(sb)) {
        s += " " + p;
    }
    return s + "\n";
}

// A syslog text equal to text, where one "%d" in text stands for a number (the
// line of a message that names its function).
bool Logged(const Sandbox &sb, const std::string &text) {
    size_t at = text.find("%d");
    for (const std::string &t : sb.SyslogTexts()) {
        if (at == std::string::npos) {
            if (t == text) {
                return true;
            }
            continue;
        }
        const std::string tail = text.substr(at + 2);
        size_t end = t.size() >= tail.size() ? t.size() - tail.size() : 0;
        if (t.compare(0, at, text, 0, at) == 0 && end > at && t.compare(end, std::string::npos, tail) == 0 &&
            t.find_first_not_of("0123456789", at) == end) {
            return true;
        }
    }
    return false;
}

bool LogHas(const Sandbox &sb, const std::string &text) {
    std::vector<std::string> t = vexotest::UpdateLogTexts(sb);
    return std::find(t.begin(), t.end(), text) != t.end();
}

int Count(const std::vector<std::string> &v, const std::string &x) { return int(std::count(v.begin(), v.end(), x)); }

// The progress record with the texts written while the archive was
// decompressed (those between the copy stage's "C:0:" and its "C:70:") taken
// out into *polls.
std::vector<std::string> WithoutPolls(const std::vector<std::string> &rec, std::vector<int> *polls) {
    auto begin = std::find(rec.begin(), rec.end(), "C:0:");
    auto end = std::find(rec.rbegin(), rec.rend(), "C:70:").base();
    if (begin == rec.end() || end == rec.begin() || end - 1 <= begin) {
        return rec;
    }
    std::vector<std::string> out(rec.begin(), begin + 1);
    for (auto it = begin + 1; it != end - 1; ++it) {
        polls->push_back(atoi(it->c_str() + 2));
    }
    out.insert(out.end(), end - 1, rec.end());
    return out;
}

// Replaces the fixture's /bin (a link to usr/bin) by a folder of links to
// every host program but the shell.
void RemoveShell(Sandbox &sb) {
    std::string bin = sb.HostPath("/bin");
    ASSERT_EQ(unlink(bin.c_str()), 0);
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    DIR *d = opendir("/usr/bin");
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "sh") {
            ASSERT_EQ(symlink(("/usr/bin/" + n).c_str(), (bin + "/" + n).c_str()), 0);
        }
    }
    closedir(d);
}

// Overwrites the boot partition's super block: it can no longer be mounted.
void BreakBootPartition(Sandbox &sb) {
    FILE *f = fopen(sb.BootImage(2).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::string zeros(2048, '\0');
    fseek(f, 1024, SEEK_SET);
    fwrite(zeros.data(), 1, zeros.size(), f);
    fclose(f);
}

// A stand-in decompressor: writes cb zero bytes to its output, then runs tail.
std::string XzStandin(size_t cb, const std::string &tail) {
    return "#!/bin/sh\nhead -c " + std::to_string(cb) + " /dev/zero\n" + tail + "\n";
}

std::string ReadHost(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return s.str();
}

// Replaces one file of the boot partition (before the run).
void PutBootFile(Sandbox &sb, const std::string &name, const std::string &content) {
    const std::string host = sb.root() + "/../put-" + name;
    std::ofstream(host, std::ios::binary | std::ios::trunc) << content;
    for (const std::string &cmd : {"rm /" + name, "write " + host + " " + name}) {
        vexotest::RunResult r = vexotest::RunTool({"debugfs", "-w", "-R", cmd, sb.BootImage(2)});
        if (!r.ok()) {
            throw std::runtime_error("debugfs " + cmd + ": " + r.err);
        }
    }
}

// What an earlier run of another system left in the backup folder: its
// kernel and ramdisk, and its VERSION or, when marked, the marker that
// calls them complete.
void StaleBackup(Sandbox &sb, bool marked) {
    sb.WriteFile(std::string(kBackup) + "/zImage", "kernel of another system\n");
    sb.WriteFile(std::string(kBackup) + "/rd.gz", "ramdisk of another system\n");
    if (marked) {
        sb.WriteFile(std::string(kBackup) + "/" + UPDT_BACKUP_MARKER,
                     "system=5.0.0.3000\nzImage=saved\nrd.gz=saved\nupdater=absent\n");
    } else {
        sb.WriteFile(std::string(kBackup) + "/VERSION", "majorversion=\"5\"\nminorversion=\"0\"\n"
                                                        "buildphase=\"0\"\nbuildnumber=\"3000\"\n");
    }
}

// The image rows of the table, in table order, as a plain install puts them
// on the partition.
const std::vector<std::string> kImageNames = {"zImage", "rd.gz",   "vender", "grub_cksum.vexo",
                                              "hda1.tgz", "updater", "VERSION"};

// The boot partition after a plain install of the patch in dir: its images,
// and the lines of its list for them.
std::map<std::string, std::string> NewBootFiles(const Sandbox &sb, const std::string &dir) {
    std::map<std::string, std::string> files;
    std::string list;
    for (const std::string &n : kImageNames) {
        files[n] = sb.ReadFile(dir + "/" + n).value_or("?");
        list += vexotest::ChecksumLine(sb.HostPath(dir), n);
    }
    files[UPDT_CKSUM_LIST] = list;
    return files;
}

// What the boot partition holds after a run.
enum class Boot {
    kAny,
    kRunning,      // the running system's images, byte for byte
    kNothingLost,  // every file it held is there, as it was or as the patch has it
};

void ExpectBoot(const Sandbox &sb, Boot boot) {
    if (boot == Boot::kAny) {
        return;
    }
    const std::map<std::string, std::string> after = vexotest::ImageFiles(sb.BootImage(2));
    const std::map<std::string, std::string> running = vexotest::BuiltBootFiles(sb);
    if (boot == Boot::kRunning) {
        EXPECT_TRUE(after == running) << "the boot partition does not hold the running system's images";
        return;
    }
    for (const auto &[name, content] : running) {
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " is gone from the boot partition";
        EXPECT_TRUE(it->second == content ||
                    it->second == sb.ReadFile(std::string(vexotest::kPatchDir) + "/" + name).value_or("?"))
            << name << " holds neither the old nor the patch's image";
    }
}

// ---------------------------------------------------------------------------
// One row per way out of the run.

struct WayOut {
    const char *name;
    std::function<void(Sandbox &)> setup;
    std::vector<std::string> args;
    int exit;
    const char *progress;  // the final progress text
    bool rollback;
    bool backupLeft;        // the backup folder (or what stands in its place) is still there
    const char *message;    // a syslog text the way out gives ("%d": a line number)
    const char *notShown = nullptr;  // a progress text the run never reaches
    Boot boot = Boot::kAny;
};

void Plain(Sandbox &sb, ApplianceOptions a = {}, PatchOptions p = {}) {
    vexotest::BuildAppliance(sb, a);
    vexotest::BuildPatch(sb, p);
}

const WayOut kWaysOut[] = {
    {"AnalysisRefused",
     [](Sandbox &sb) {
         PatchOptions p;
         p.build = vexotest::kApplianceBuild;
         Plain(sb, {}, p);
     },
     {}, 10, "A:-10:", false, false, "orgBuildNumber = 4000, newBuildNumber=4000"},
    {"ScriptCannotRun",
     [](Sandbox &sb) {
         PatchOptions p;
         p.extra["uboot_do_upd.sh"] = "exit 0\n";
         Plain(sb, {}, p);
         RemoveShell(sb);
     },
     {"-g"}, 19, "P:-19:", false, false, "fail to check if the uboot update is needed"},
    {"BootPartitionCannotBeOpened",
     [](Sandbox &sb) {
         Plain(sb);
         BreakBootPartition(sb);
     },
     {}, 21, "P:-21:", false, false, "fail to unlock boot partition"},
    {"BootPartitionCannotBeReopenedForTheVerification",
     [](Sandbox &sb) {
         Plain(sb);
         // While the run waits with the partition closed, its mount point becomes a file.
         sb.SetEnv("VEXO_SLEEPSHIM_HOOK", "rmdir /tmp/bootmnt && : > /tmp/bootmnt");
     },
     {}, 21, "P:-21:", false, true, "fail to rollback flash (mount)", "P:70:"},
    {"BootPartitionReadOnlyBeforeTheVerification",
     [](Sandbox &sb) {
         Plain(sb);
         sb.SetEnv("VEXO_SLEEPSHIM_HOOK", "blockdev --setro /dev/vexoboot2");
     },
     {}, 21, "P:-21:", false, true, "fail to rollback flash (mount)", "P:70:"},
    {"StaleMountAtTheBootMountPoint",
     [](Sandbox &sb) {
         Plain(sb);
         // Mounted while the run waits with the partition closed, as by a holder that died.
         sb.SetEnv("VEXO_SLEEPSHIM_HOOK", "mount /dev/vexoboot2 /tmp/bootmnt");
     },
     {}, 0, "R:0:", false, false, "boot_lock(%d): /dev/vexoboot2 already mounted at /tmp/bootmnt, unmount it"},
    {"ImageTableCannotBeFilled",
     [](Sandbox &sb) {
         PatchOptions p;
         p.leaveOut = {"rd.gz"};
         Plain(sb, {}, p);
     },
     {}, 19, "P:-19:", false, false, "fail to initialize patch info"},
    {"BackupFails",
     [](Sandbox &sb) {
         Plain(sb);
         sb.WriteFile(kBackup, "not a folder\n");
     },
     {}, 15, "P:-15:", false, true, "failed to backup images"},
    {"InstallFails",
     [](Sandbox &sb) {
         PatchOptions p;
         p.unlisted = {"updater"};
         Plain(sb, {}, p);
     },
     {}, 16, "P:-16:", false, true, "failed to install images", nullptr, Boot::kRunning},
    {"InstallFailsOnAFullBootPartition",
     [](Sandbox &sb) {
         ApplianceOptions a;
         a.bootMiB = 2;
         PatchOptions p;
         p.archiveKb = 3072;  // the archive row does not fit: its copy stops with the partition full
         p.cut = {{"zImage", 1000}, {"rd.gz", 1000}};  // smaller than the old ones: no room freed by them
         Plain(sb, a, p);
     },
     {}, 16, "P:-16:", false, true, "failed to install images", nullptr, Boot::kRunning},
    {"GroupUpdateInstallFailsAtALaterRow",
     [](Sandbox &sb) {
         PatchOptions p;
         p.unlisted = {"updater"};
         Plain(sb, {}, p);
     },
     {"-g"}, 16, "P:-16:", false, false, "failed to install images", nullptr, Boot::kNothingLost},
    {"GroupUpdateNeverInstallsAStaleBackup",
     [](Sandbox &sb) {
         PatchOptions p;
         p.unlisted = {"updater"};
         Plain(sb, {}, p);
         StaleBackup(sb, true);
     },
     {"-g"}, 16, "P:-16:", false, true, "failed to install images", nullptr, Boot::kNothingLost},
    {"StaleBackupIsClearedFirst",
     [](Sandbox &sb) {
         PatchOptions p;
         p.corrupt = {"zImage"};
         Plain(sb, {}, p);
         StaleBackup(sb, false);
     },
     {}, 21, "P:-21:", true, false, "clear /volume1/vexob@ckup: it holds no backup of the running system", nullptr,
     Boot::kRunning},
    {"BackupOfTheRunningSystemIsKept",
     [](Sandbox &sb) {
         PatchOptions p;
         p.corrupt = {"zImage"};
         Plain(sb, {}, p);
         // An earlier run saved these, then was stopped while it wrote the kernel.
         for (const char *name : {"zImage", "rd.gz", "VERSION"}) {
             sb.WriteFile(std::string(kBackup) + "/" + name, vexotest::OldBootFiles().at(name));
         }
         PutBootFile(sb, "zImage", "the first half of a new kernel");
     },
     {}, 21, "P:-21:", true, false, "keep the backup of the running system in /volume1/vexob@ckup", nullptr,
     Boot::kRunning},
    {"VerificationFailsGroupUpdate",
     [](Sandbox &sb) {
         PatchOptions p;
         p.corrupt = {"zImage"};
         Plain(sb, {}, p);
     },
     {"-g"}, 21, "P:-21:", false, false, "failed to verify images, retry 0"},
    {"VerificationFailsFiveTimes",
     [](Sandbox &sb) {
         PatchOptions p;
         p.corrupt = {"zImage"};
         Plain(sb, {}, p);
     },
     {}, 21, "P:-21:", true, false, "failed to verify images, retry 4", nullptr, Boot::kRunning},
    {"RestoreFailsKeepsTheBackup",
     [](Sandbox &sb) {
         PatchOptions p;
         p.corrupt = {"zImage"};
         Plain(sb, {}, p);
         sb.SetEnv("VEXO_SLEEPSHIM_HOOK", std::string("rm ") + kBackup + "/zImage");
     },
     {}, 21, "P:-21:", true, true, "keep /volume1/vexob@ckup for a later restore", nullptr, Boot::kNothingLost},
    {"FactoryVerificationFailsGroupUpdate",
     [](Sandbox &sb) {
         ApplianceOptions a;
         a.build = 2200;
         PatchOptions p;
         p.extra["startup.nsh"] = "fs0:\\EFI\\boot\\loader.efi\n";
         p.corrupt = {"startup.nsh"};
         Plain(sb, a, p);
     },
     {"-g"}, 21, "P:-21:", false, false, "failed to verify images, retry 0"},
    {"FactoryStepFailsFiveTimes",
     [](Sandbox &sb) {
         ApplianceOptions a;
         a.build = 2200;
         PatchOptions p;
         p.extra["startup.nsh"] = "fs0:\\EFI\\boot\\loader.efi\n";
         p.unlisted = {"startup.nsh"};
         Plain(sb, a, p);
     },
     {}, 21, "P:-21:", true, false, "fail to upgrade factory partition", nullptr, Boot::kRunning},
    {"FactoryVerificationFailsFiveTimes",
     [](Sandbox &sb) {
         ApplianceOptions a;
         a.build = 2200;
         PatchOptions p;
         p.extra["startup.nsh"] = "fs0:\\EFI\\boot\\loader.efi\n";
         p.corrupt = {"startup.nsh"};
         Plain(sb, a, p);
     },
     {}, 21, "P:-21:", true, false, "fail to upgrade factory partition", "P:100:", Boot::kRunning},
    {"BiosStepFails",
     [](Sandbox &sb) {
         ApplianceOptions a;
         a.revision = "r2";
         Plain(sb, a);
     },
     {}, 21, "P:-21:", true, false, "fail to upgrade BIOS", nullptr, Boot::kRunning},
    {"CopyStageFails",
     [](Sandbox &sb) {
         Plain(sb);
         sb.PlaceProgram("/usr/bin/xz", XzStandin(300000, "kill -KILL $$"));
     },
     {"-x"}, 26, "C:-26:", true, false, "Fail to move/extract hda1 and packages!!", nullptr, Boot::kRunning},
    {"TruncatedArchiveWithTooLittleRoomToDecompress",
     [](Sandbox &sb) {
         PatchOptions p;
         p.cut["hda1.tgz"] = 4096;
         p.packageextractsize = int64_t(1) << 40;  // far beyond the volume's room: the archive is moved
         Plain(sb, {}, p);
     },
     {}, 26, "C:-26:", true, false, "UPDTExecute(/usr/bin/xz -t /volume1/upd@te/hda1.tgz) fail.", nullptr,
     Boot::kRunning},
    {"ConfigurationVersionFileUnreadable",
     [](Sandbox &sb) {
         Plain(sb);
         // The version file goes away while the archive is decompressed.
         sb.PlaceProgram("/usr/bin/xz", XzStandin(1000, "rm -f /etc.defaults/VERSION"));
     },
     {"-x"}, 0, "C:0:", false, false, "failed to get buildnumber from /etc.defaults/VERSION"},
    {"Success", [](Sandbox &sb) { Plain(sb); }, {}, 0, "R:0:", false, false, kSuccess},
};

void PrintTo(const WayOut &w, std::ostream *os) { *os << w.name; }

class FullRunWayOut : public testing::TestWithParam<WayOut> {};

TEST_P(FullRunWayOut, EndsAsTheTableSays) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const WayOut &w = GetParam();
    Sandbox sb;
    w.setup(sb);
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, w.args);
    std::string dump = Dump(sb, r);

    EXPECT_EQ(r.exit_code, w.exit) << dump;
    EXPECT_EQ(vexotest::ProgressText(sb), w.progress) << dump;
    EXPECT_TRUE(Logged(sb, w.message)) << w.message << "\n" << dump;
    if (w.exit != 0) {
        EXPECT_TRUE(LogHas(sb, "Failed to accomplish the update! (errno = " + std::to_string(w.exit) + ")"));
    }
    EXPECT_EQ(LogHas(sb, kSuccess), std::string(w.progress) == "R:0:");
    EXPECT_EQ(sb.SyslogHas("Recover the RCpower setting"), w.rollback) << dump;
    EXPECT_EQ(sb.Exists(kBackup), w.backupLeft) << dump;
    if (w.notShown != nullptr) {
        EXPECT_EQ(Count(vexotest::ProgressRecord(sb), w.notShown), 0) << dump;
    }
    ExpectBoot(sb, w.boot);
}

INSTANTIATE_TEST_SUITE_P(FullRun, FullRunWayOut, testing::ValuesIn(kWaysOut),
                         [](const testing::TestParamInfo<WayOut> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A run killed (SIGKILL) at a progress point, then run again, in one sandbox
// (a mount the killed run left stays): with a patch that fails late (its
// install stops at the "updater" row, after the other images are written)
// or with the same patch.  Afterwards the boot partition holds the running
// system's images or the complete new ones, and the backup is gone only when
// the second run succeeded.

enum class KillAt { kImageCopy, kVerificationWait, kDecompression };

using Kill = std::tuple<KillAt, bool /* the second run succeeds */>;

std::string KillName(const testing::TestParamInfo<Kill> &i) {
    static const char *const at[] = {"ImageCopy", "VerificationWait", "Decompression"};
    return std::string(at[int(std::get<0>(i.param))]) + (std::get<1>(i.param) ? "ThenSuccess" : "ThenLateFailure");
}

class FullRunKilled : public testing::TestWithParam<Kill> {};

TEST_P(FullRunKilled, RunAgainLeavesOneWholeImageSet) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const auto [at, succeeds] = GetParam();
    Sandbox sb;
    Plain(sb);
    PatchOptions late;
    late.dir = "/volume1/upd@te.late";
    late.unlisted = {"updater"};
    vexotest::BuildPatch(sb, late);

    switch (at) {
    case KillAt::kImageCopy:
        // The first copy of rd.gz onto the partition stops half-way, and the run is killed.
        sb.WriteFile("/opt/cp", ReadHost("/usr/bin/cp"), 0755);
        sb.WriteFile("/tmp/kill-in-copy", "");
        sb.PlaceProgram("/usr/bin/cp",
                        "#!/bin/sh\n"
                        "if [ \"$2\" = rd.gz ] && [ \"$3\" = /tmp/bootmnt ] && rm /tmp/kill-in-copy 2>/dev/null; then\n"
                        "    head -c 10000 rd.gz > /tmp/bootmnt/rd.gz\n"
                        "    kill -KILL $PPID\n"
                        "    exit 1\n"
                        "fi\n"
                        "exec /opt/cp \"$@\"\n");
        break;
    case KillAt::kVerificationWait:
        sb.SetEnv("VEXO_SLEEPSHIM_HOOK_AT", "P:60:");
        sb.SetEnv("VEXO_SLEEPSHIM_HOOK", "kill -KILL $PPID");
        break;
    case KillAt::kDecompression:
        sb.PlaceProgram("/usr/bin/xz", XzStandin(300000, "sleep 1"));  // still running at the first poll
        sb.SetEnv("VEXO_SLEEPSHIM_HOOK_AT", "C:");
        sb.SetEnv("VEXO_SLEEPSHIM_HOOK", "kill -KILL $PPID");
        break;
    }
    vexotest::UseUpdaterEnv(sb);
    const std::string script =
        "(" + vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {}) + ")\n" +
        "echo $? > /tmp/first.status\n"
        "[ -e '" + kBackup + "/" UPDT_BACKUP_MARKER "' ] && echo kept > /tmp/first.backup\n"
        "unset VEXO_SLEEPSHIM_HOOK VEXO_SLEEPSHIM_HOOK_AT\n" +
        vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {}, succeeds ? vexotest::kPatchDir : late.dir) + "\n";
    RunResult r = sb.Run({"/bin/bash", "-c", script}, std::nullopt, std::chrono::seconds(240));
    std::string dump = Dump(sb, r);

    EXPECT_EQ(sb.ReadFile("/tmp/first.status"), "137\n") << "the first run was not killed\n" << dump;
    EXPECT_EQ(sb.ReadFile("/tmp/first.backup"), "kept\n") << "no backup after the kill\n" << dump;
    EXPECT_EQ(r.exit_code, succeeds ? 0 : 16) << dump;
    const auto boot = vexotest::ImageFiles(sb.BootImage(2));
    if (succeeds) {
        EXPECT_TRUE(boot == NewBootFiles(sb, vexotest::kPatchDir)) << "not the patch's images\n" << dump;
    } else {
        EXPECT_TRUE(boot == vexotest::BuiltBootFiles(sb)) << "not the running system's images\n" << dump;
    }
    EXPECT_EQ(sb.Exists(kBackup), !succeeds) << dump;
}

INSTANTIATE_TEST_SUITE_P(FullRun, FullRunKilled,
                         testing::Combine(testing::Values(KillAt::kImageCopy, KillAt::kVerificationWait,
                                                          KillAt::kDecompression),
                                          testing::Bool()),
                         KillName);

// Two patches without a reboot: the second fails in its copy stage and puts
// back the first patch's images, and the first patch's archive and packages
// stay for the next boot; a third replaces them (its packages are not moved
// into the first's folder).
TEST(FullRun, SecondPatchWithoutARebootFailingInItsCopyStageKeepsTheFirst) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    PatchOptions first;
    first.extra["packages/first.spk"] = "the first patch's package\n";
    Plain(sb, {}, first);
    const std::string firstTar = ReadHost(vexotest::PatchTar(sb));
    PatchOptions second;
    second.dir = "/volume1/upd@te.2";
    second.build = vexotest::kPatchBuild + 100;
    second.cut["hda1.tgz"] = 4096;
    vexotest::BuildPatch(sb, second);
    PatchOptions third;
    third.dir = "/volume1/upd@te.3";
    third.build = vexotest::kPatchBuild + 200;
    third.archiveKb = 300;
    third.extra["packages/third.spk"] = "the third patch's package\n";
    vexotest::BuildPatch(sb, third);
    const std::string thirdTar = ReadHost(vexotest::PatchTar(sb));

    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
    ASSERT_EQ(r.exit_code, 0) << Dump(sb, r);
    const auto firstBoot = vexotest::ImageFiles(sb.BootImage(2));

    vexotest::UpdaterOptions o;
    o.dir = second.dir;
    r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {"-x"}, o);
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 26) << dump;
    EXPECT_TRUE(vexotest::ImageFiles(sb.BootImage(2)) == firstBoot) << "not the first patch's images";
    EXPECT_TRUE(sb.ReadFile("/volume1/VexoUpgrade.tar") == firstTar) << dump;
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgradePackages/first.spk")) << dump;
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar.tmp")) << dump;
    EXPECT_FALSE(sb.Exists(kBackup)) << dump;

    o.dir = third.dir;
    r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {}, o);
    dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    EXPECT_TRUE(sb.ReadFile("/volume1/VexoUpgrade.tar") == thirdTar) << dump;
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgradePackages/third.spk")) << dump;
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgradePackages/first.spk")) << dump;
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgradePackages/packages")) << dump;
}

// ---------------------------------------------------------------------------

TEST(FullRun, PlainRunShowsEveryStepAndHandsTheSystemOver) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Plain(sb);
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
    std::string dump = Dump(sb, r);
    ASSERT_EQ(r.exit_code, 0) << dump;

    std::vector<int> polls;
    std::vector<std::string> rec = WithoutPolls(vexotest::ProgressRecord(sb), &polls);
    std::vector<std::string> want = {"A:0:",  "A:10:", "A:100:", "P:0:",   "P:10:", "P:30:",
                                     "P:40:", "P:60:", "P:70:",  "P:80:",  "P:100:", "C:0:",
                                     "C:70:", "C:100:", "R:0:",  "R:0:"};
    EXPECT_EQ(rec, want) << dump;
    ASSERT_FALSE(polls.empty()) << dump;
    EXPECT_TRUE(std::is_sorted(polls.begin(), polls.end())) << dump;
    EXPECT_GE(polls.front(), 0);
    EXPECT_LE(polls.back(), 70);

    std::vector<std::string> log = vexotest::UpdateLogTexts(sb);
    std::vector<std::string> wantLog = {"Start of the update...", "Upgrade from version 5.0.0.4000 to version 5.1.0.4100",
                                        kSuccess};
    EXPECT_EQ(log, wantLog);

    // The new images on the boot partition, with the list lines of the patch.
    auto boot = vexotest::ImageFiles(sb.BootImage(2));
    for (const char *name : {"zImage", "rd.gz", "grub_cksum.vexo", "vender", "updater", "VERSION"}) {
        EXPECT_EQ(boot[name], sb.ReadFile(std::string(vexotest::kPatchDir) + "/" + name).value_or("?")) << name;
    }
    // The archive, the packages and the index database on the volume.
    std::string tar;
    {
        FILE *f = fopen(vexotest::PatchTar(sb).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            tar.append(buf, n);
        }
        fclose(f);
    }
    EXPECT_TRUE(sb.ReadFile("/volume1/VexoUpgrade.tar") == tar);
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar.gz"));
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgradePackages/base.spk"));
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgradeIndexdb.tgz"));
    EXPECT_FALSE(sb.Exists(std::string(vexotest::kPatchDir) + "/packages"));
    EXPECT_FALSE(sb.Exists(kBackup));
    // The system's boot files for a later migration; the patch brings no bios.ROM.
    auto sys = vexotest::ImageFiles(sb.DeviceImage("/dev/sda1"));
    for (const char *name : {"zImage", "rd.gz", "grub_cksum.vexo", "updater", "VERSION"}) {
        EXPECT_EQ(sys[std::string(".vexo/patch/") + name],
                  sb.ReadFile(std::string(vexotest::kPatchDir) + "/" + name).value_or("?"))
            << name;
    }
    EXPECT_TRUE(sb.SyslogHas("fail to backup image files. file(bios.ROM), to path(/tmpRoot/.vexo/patch), "
                             "WEXITSTATUS()=1"));
}

TEST(FullRun, VerificationFailingFiveTimesSwitchesRcPowerOff) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    ApplianceOptions a;
    a.enableRCPower = "no";
    PatchOptions p;
    p.corrupt = {"zImage"};
    Plain(sb, a, p);
    sb.SetEnv("VEXOBIOS_SHIM_LOG", "/tmp/bios.log");
    vexotest::UpdaterOptions o;
    o.preload = {VEXO_BIOSSHIM};
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {}, o);
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 21) << dump;
    // Five installs, each verified.
    EXPECT_EQ(Count(vexotest::ProgressRecord(sb), "P:60:"), 5) << dump;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(sb.SyslogHas("failed to verify images, retry " + std::to_string(i))) << dump;
    }
    EXPECT_TRUE(sb.SyslogHas("Set RCPower off")) << dump;
    std::string bios = sb.ReadFile("/tmp/bios.log").value_or("");
    EXPECT_NE(bios.find(" in=00560000"), std::string::npos) << bios;
}

TEST(FullRun, GroupUpdateSkipsAnalysisBackupCopyAndConfiguration) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Plain(sb);
    sb.MakeDir(kBackup);  // left by an earlier run: still removed at the end
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {"-g"});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    std::vector<std::string> want = {"A:0:", "A:10:", "P:0:",   "P:10:", "P:30:", "P:40:", "P:60:",
                                     "P:70:", "P:80:", "P:100:", "C:0:",  "C:100:", "R:0:", "R:0:"};
    EXPECT_EQ(vexotest::ProgressRecord(sb), want) << dump;
    EXPECT_FALSE(sb.Exists(kBackup));
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar"));
    EXPECT_TRUE(sb.Exists(std::string(vexotest::kPatchDir) + "/hda1.tgz"));
    EXPECT_FALSE(sb.SyslogHas("Original info before upgrade, kxmversion: 4000, smallfixnumber: 0, event: all"));
    EXPECT_TRUE(LogHas(sb, kSuccess));
}

TEST(FullRun, RVariantInstallsOnceAndSkipsTheCopyStage) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    PatchOptions p;
    p.corrupt = {"zImage"};  // never verified with -r
    Plain(sb, {}, p);
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {"-r", "/volume1"});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    std::vector<std::string> want = {"A:0:",  "A:10:", "P:0:",  "P:10:",  "P:30:", "P:40:", "P:60:",
                                     "P:70:", "P:80:", "P:100:", "C:0:", "C:100:", "R:0:",  "R:0:"};
    EXPECT_EQ(vexotest::ProgressRecord(sb), want) << dump;
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar"));
    EXPECT_FALSE(sb.Exists(kBackup));
    EXPECT_TRUE(sb.SyslogHas("Original info before upgrade, kxmversion: 4000, smallfixnumber: 0, event: all"));
}

// The volume path and the update directory reach the programs as arguments,
// never through a shell.
TEST(FullRun, VolumePathWithShellTextIsOnlyAPath) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const std::string vol = "/vol $(touch /tmp/injected)";
    Sandbox sb;
    PatchOptions p;
    p.dir = vol + "/upd@te";
    Plain(sb, {}, p);
    vexotest::UpdaterOptions o;
    o.dir = p.dir;
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {"-v", vol}, o);
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    EXPECT_FALSE(sb.Exists("/tmp/injected")) << dump;
    EXPECT_TRUE(sb.Exists(vol + "/VexoUpgrade.tar")) << dump;
    EXPECT_TRUE(sb.Exists(vol + "/VexoUpgradePackages/base.spk")) << dump;
    EXPECT_FALSE(sb.Exists(vol + "/vexob@ckup")) << dump;
}

TEST(FullRun, BootLoaderScriptRunsInTheUpdateDirectoryAndItsStatusIsIgnored) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    PatchOptions p;
    p.extra["uboot_do_upd.sh"] = "pwd > /tmp/uboot.ran\nexit 3\n";
    Plain(sb, {}, p);
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    EXPECT_EQ(sb.ReadFile("/tmp/uboot.ran"), std::string(vexotest::kPatchDir) + "\n");
}

TEST(FullRun, PatchWithoutArchiveGoesFromC0ToC70) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    PatchOptions p;
    p.leaveOut = {"hda1.tgz"};
    Plain(sb, {}, p);
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    std::vector<std::string> rec = vexotest::ProgressRecord(sb);
    auto c0 = std::find(rec.begin(), rec.end(), "C:0:");
    ASSERT_NE(c0, rec.end()) << dump;
    ASSERT_NE(c0 + 1, rec.end());
    EXPECT_EQ(c0[1], "C:70:") << dump;
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar"));
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar.gz"));
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgradePackages/base.spk"));
}

TEST(FullRun, ZeroSizesMoveTheArchiveUnchanged) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    PatchOptions p;
    p.extractsize = 0;
    Plain(sb, {}, p);
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    EXPECT_TRUE(sb.SyslogHas("Bad parameters 0")) << dump;
    EXPECT_TRUE(sb.SyslogHas("Move hda1.tgz to VexoUpgrade.tar.gz")) << dump;
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgrade.tar.gz"));
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar"));
}

// The percentage shown while the decompressor has written 1000 KB and waits.
struct Percent {
    const char *name;
    int64_t extractsize;
    int shown;
};

void PrintTo(const Percent &c, std::ostream *os) { *os << c.name; }

class FullRunPercent : public testing::TestWithParam<Percent> {};

TEST_P(FullRunPercent, ShowsTheShareOfTheExtractSize) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const Percent &c = GetParam();
    Sandbox sb;
    PatchOptions p;
    p.extractsize = c.extractsize;
    Plain(sb, {}, p);
    sb.PlaceProgram("/usr/bin/xz", XzStandin(1000 * 1024, "sleep 1"));
    sb.SetEnv("VEXO_SLEEPSHIM_MS", "100");
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {"-x"});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    std::vector<int> polls;
    WithoutPolls(vexotest::ProgressRecord(sb), &polls);
    ASSERT_GE(polls.size(), 3u) << dump;
    EXPECT_EQ(polls.back(), c.shown) << dump;
    // -x decompresses without measuring the room.
    EXPECT_FALSE(sb.SyslogHas("Bad parameters 0"));
    for (int v : polls) {
        EXPECT_TRUE(v >= 0 && v <= c.shown) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(FullRun, FullRunPercent,
                         testing::Values(Percent{"Half", 2000, 35}, Percent{"Whole", 1000, 70},
                                         Percent{"BeyondTheExtractSize", 500, 70}, Percent{"ZeroExtractSize", 0, 0},
                                         Percent{"NinetyHundredthsShowSixtyThree", 1111, 63}),
                         [](const testing::TestParamInfo<Percent> &i) { return std::string(i.param.name); });

// The room test on a tmpfs volume of known free space: exactly the needed KB
// + 10240 decompresses, 1 KB less moves the archive.
struct Room {
    const char *name;
    int64_t extractsize;  // + 10240 against 30240 KB free
    bool decompress;
};

void PrintTo(const Room &c, std::ostream *os) { *os << c.name; }

class FullRunRoom : public testing::TestWithParam<Room> {};

TEST_P(FullRunRoom, DecompressesOnlyWithTheReserveFree) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    const Room &c = GetParam();
    constexpr int64_t kFreeKb = 30240;
    Sandbox sb;
    PatchOptions p;
    p.dir = "/upd@te";  // off the volume, so only the backup and the filler take its room
    p.extractsize = c.extractsize;
    Plain(sb, {}, p);
    // The backup is made first (the images and the marker a backup writes),
    // so the run finds it complete and writes nothing there; then a filler
    // leaves exactly kFreeKb free.
    std::string script = "set -e\nmount -t tmpfs -o size=64m tmpfs /volume1\nmkdir /volume1/vexob@ckup\n";
    std::string marker = "system=5.0.0." + std::to_string(vexotest::kApplianceBuild) + "\n";
    const auto old = vexotest::ImageFiles(sb.BootImage(2));
    for (const auto &[name, content] : old) {
        sb.WriteFile("/oldboot/" + name, content);
        script += "cp /oldboot/" + name + " /volume1/vexob@ckup/\n";
    }
    std::vector<std::string> rows = kImageNames;
    rows.push_back(UPDT_CKSUM_LIST);
    for (const std::string &name : rows) {
        marker += name + (old.count(name) ? "=saved\n" : "=absent\n");
    }
    sb.WriteFile("/oldboot/" UPDT_BACKUP_MARKER, marker);
    script += "cp /oldboot/" UPDT_BACKUP_MARKER " /volume1/vexob@ckup/\n";
    script += "free=$(( $(stat -f -c %a /volume1) * $(stat -f -c %s /volume1) / 1024 ))\n"
              "head -c $(( (free - " + std::to_string(kFreeKb) + ") * 1024 )) /dev/zero > /volume1/filler\n" +
              vexotest::UpdaterCommand(VEXO_UPDATER_BIN, {"-v", "/volume1"}, p.dir) + "\n";
    vexotest::UseUpdaterEnv(sb);
    RunResult r = sb.Run({"/bin/bash", "-c", script});
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 0) << dump;
    EXPECT_EQ(sb.SyslogHas("Decompress hda1.tgz to VexoUpgrade.tar"), c.decompress) << dump;
    EXPECT_EQ(sb.SyslogHas("Move hda1.tgz to VexoUpgrade.tar.gz"), !c.decompress) << dump;
    if (!c.decompress) {
        EXPECT_TRUE(sb.SyslogHas("Require 30241 KB > free space 30240 KB")) << dump;
    }
}

INSTANTIATE_TEST_SUITE_P(FullRun, FullRunRoom,
                         testing::Values(Room{"ExactlyEnough", 30240 - 10240, true},
                                         Room{"OneKbShort", 30240 - 10240 + 1, false}),
                         [](const testing::TestParamInfo<Room> &i) { return std::string(i.param.name); });

// A BIOS image staged by the run goes in the rollback even when the RC power
// marker is not there to be removed.
TEST(FullRun, RollbackRemovesTheBiosImageThisRunStaged) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    ApplianceOptions a;
    a.build = 3700;  // below the BIOS threshold
    PatchOptions p;
    p.extra["bios.ROM"] = vexotest::FillerBytes(64 * 1024, 21);
    Plain(sb, a, p);
    sb.PlaceProgram("/usr/bin/xz", XzStandin(300000, "kill -KILL $$"));
    sb.SetEnv("VEXOBIOS_SHIM_LOG", "/tmp/bios.log");
    auto before = vexotest::ImageFiles(sb.BootImage(2));
    vexotest::UpdaterOptions o;
    o.preload = {VEXO_BIOSSHIM};
    RunResult r = vexotest::RunUpdater(sb, VEXO_UPDATER_BIN, {"-x"}, o);
    std::string dump = Dump(sb, r);
    EXPECT_EQ(r.exit_code, 26) << dump;
    EXPECT_EQ(Count(vexotest::ProgressRecord(sb), "P:90:"), 1) << dump;
    EXPECT_TRUE(sb.SyslogHas("Can't remove /var/.updater_enable_rcpower")) << dump;
    EXPECT_TRUE(sb.SyslogHas("Remove new bios ROM")) << dump;
    EXPECT_FALSE(sb.Exists("/volume1/VexoUpgrade.tar"));
    EXPECT_TRUE(vexotest::ImageFiles(sb.BootImage(2)) == before) << "the boot partition differs from before the run";
}

// A unit without boot partitions goes from "P" 0 straight to "C" 0.
TEST(FullRun, UnitWithoutBootPartitions) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    Plain(sb);
    vexotest::UseUpdaterEnv(sb);
    VEXO_SANDBOX_BODY(sb);

    gUpdt = UPDT_RUN{};
    snprintf(gUpdt.szVolume, sizeof gUpdt.szVolume, "%s", "/volume1");
    snprintf(gUpdt.szUpdateDir, sizeof gUpdt.szUpdateDir, "%s", vexotest::kPatchDir);
    gUpdt.fBootPart = 0;
    ASSERT_EQ(chdir(vexotest::kPatchDir), 0);
    char stage = 0;
    int result = UPDTFullRun(&stage);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stage, 'R');
    std::vector<int> polls;
    std::vector<std::string> rec = WithoutPolls(vexotest::ProgressRecord(sb), &polls);
    std::vector<std::string> want = {"A:10:", "A:100:", "P:0:", "C:0:", "C:70:", "C:100:", "R:0:"};
    EXPECT_EQ(rec, want);
    EXPECT_TRUE(sb.Exists("/volume1/VexoUpgrade.tar"));
}

}  // namespace
