// The boot images of a patch: table fill, backup, install, verification and
// restore, on a loop-backed ext2 boot partition (or a plain /tmp/bootmnt where
// the file system does not matter), inside the test sandbox.
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "tools/cksum_list.h"
#include "vexo/boot.h"
#include "vexo/updater.h"

namespace {

using vexotest::BootFs;
using vexotest::Sandbox;

constexpr char kUpd[] = "/upd@te";
constexpr char kMnt[] = "/tmp/bootmnt";

using Files = std::vector<std::pair<std::string, std::string>>;

// The images on the partition before the update.
const Files kOldImages = {
    {"zImage", "old kernel\n"},       {"rd.gz", "old ramdisk image\n"},
    {"vender", "old vendor data\n"},  {"grub_cksum.vexo", "old grub list\n"},
    {"VERSION", "old version file\n"},
};
// The patch's images besides its VERSION; "updater" is new on the partition,
// "vender" is not in the patch.
const Files kNewImages = {
    {"zImage", std::string(5000, 'k') + "new kernel\n"},
    {"rd.gz", std::string(3000, 'r') + "new ramdisk\n"},
    {"grub_cksum.vexo", "new grub list\n"},
    {"updater", "new updater binary\n"},
};
const std::vector<std::string> kNewNames = {"zImage", "rd.gz", "grub_cksum.vexo", "updater", "VERSION"};

std::string VersionText(int build) {
    return "majorversion=\"4\"\nminorversion=\"1\"\nbuildphase=\"2\"\nbuildnumber=\"" + std::to_string(build) +
           "\"\n";
}

std::string PatchVersionText(int build) {
    return "unique=\"vexo_x86_kxm4\"\n" + VersionText(build) +
           "extractsize=\"100\"\npackageextractsize=\"10\"\nindexdbextractsize=\"10\"\n";
}

struct ImageSetup {
    bool loop = true;               // a real ext2 boot partition, else a plain folder
    Files part = kOldImages;        // on the partition (checksum.vexo of them is added)
    Files patch = kNewImages;       // in the update directory (VERSION is added)
    std::vector<std::string> listed = kNewNames;  // names in the patch's checksum.vexo
    int sysBuild = 1000;
    int patchBuild = 1001;
    std::string volume = "/volume1";
};

// The fixture (outside; inside it does nothing).
void Prepare(Sandbox &sb, const ImageSetup &s) {
    if (!sb.inside()) {
        const std::string src = s.loop ? "/tmp/bootsrc" : kMnt;
        sb.MakeDir(src);
        std::vector<std::string> names;
        for (const auto &[name, data] : s.part) {
            sb.WriteFile(src + "/" + name, data);
            names.push_back(name);
        }
        vexotest::WriteChecksumList(sb.HostPath(src), names);
        for (const auto &[name, data] : s.patch) {
            sb.WriteFile(std::string(kUpd) + "/" + name, data);
        }
        sb.WriteFile(std::string(kUpd) + "/VERSION", PatchVersionText(s.patchBuild));
        vexotest::WriteChecksumList(sb.HostPath(kUpd), s.listed);
        sb.WriteFile("/etc.defaults/VERSION", VersionText(s.sysBuild));
        sb.WriteFile("/etc.defaults/vexoinfo.conf", "unique=\"vexo_x86_kxm4\"\n");
        sb.MakeDir(s.volume);
        std::ifstream standin(VEXO_CKSUM_STANDIN, std::ios::binary);
        std::stringstream bytes;
        bytes << standin.rdbuf();
        sb.WriteFile("/usr/bin/cksum", bytes.str(), 0755);
        if (s.loop) {
            sb.UseProcSys();
            sb.WriteFile("/proc/sys/kernel/vexo_install_flag", "0\n");
            sb.AddBootPartition(2, BootFs::kExt2, 16, sb.HostPath(src));
        }
    }
}

// The body's start: enters the update directory, sets the run and opens the
// partition.
void Enter(const ImageSetup &s) {
    ASSERT_EQ(chdir(kUpd), 0);
    snprintf(gUpdt.szVolume, sizeof gUpdt.szVolume, "%s", s.volume.c_str());
    snprintf(gUpdt.szUpdateDir, sizeof gUpdt.szUpdateDir, "%s", kUpd);
    UPDTImageTableInit();
    if (s.loop) {
        ASSERT_EQ(VEXOBootPartUnlock(), 0);
    }
}

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return in ? ss.str() : "<missing>";
}

void Write(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Every entry of a folder: a file with its bytes, anything else as its kind.
std::map<std::string, std::string> Snapshot(const std::string &dir) {
    std::map<std::string, std::string> m;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename();
        m[name] = e.is_regular_file() && !e.is_symlink() ? Read(e.path()) : "<not a file>";
    }
    return m;
}

const UPDT_IMAGE_INFO *Row(const char *file) {
    for (int i = 0; i < gUpdt.cImages; ++i) {
        if (strcmp(gUpdt.images[i].szFileName, file) == 0) {
            return &gUpdt.images[i];
        }
    }
    return nullptr;
}

uint32_t Allocated(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint32_t(st.st_blocks * 512) : 0xFFFFFFFF;
}

// A line "<who>(<number>): <text>" was logged.
bool LoggedAt(const Sandbox &sb, const std::string &who, const std::string &text) {
    std::regex re(std::regex_replace(who, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                  R"(\(\d+\): )" + std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
    for (const std::string &t : sb.SyslogTexts()) {
        if (std::regex_match(t, re)) {
            return true;
        }
    }
    return false;
}

#define EXPECT_LOGGED(sb, text) EXPECT_TRUE((sb).SyslogHas(text)) << testing::PrintToString((sb).SyslogTexts())

TEST(BootImagesTable, BuiltInRows) {
    UPDT_RUN saved = gUpdt;
    UPDTImageTableInit();
    ASSERT_EQ(gUpdt.cImages, 8);
    const char *const part[] = {"zImage", "rd.gz", "vendor", "grub_cksum.vexo",
                                "hda1.tgz", "updater", "VERSION", "checksum.vexo"};
    const char *const file[] = {"zImage", "rd.gz", "vender", "grub_cksum.vexo",
                                "hda1.tgz", "updater", "VERSION", "checksum.vexo"};
    const int required[] = {1, 1, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const UPDT_IMAGE_INFO &r = gUpdt.images[i];
        EXPECT_STREQ(r.szPartName, part[i]);
        EXPECT_STREQ(r.szFileName, file[i]);
        EXPECT_EQ(r.required, required[i]) << i;
        EXPECT_EQ(r.startAddr + r.dataLength + r.partSize, 0u);
        EXPECT_EQ(r.balance | r.blockCount | r.needUpdate, 0);
    }
    gUpdt = saved;
}

// Backup, install and verification of a full image set on the ext2 partition;
// "vender" is only on the partition, "updater" only in the patch.
TEST(BootImages, BackupInstallVerify) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    ImageSetup s;
    Prepare(sb, s);
    if (sb.RunBody()) {
        Enter(s);
        ASSERT_EQ(VEXOBootInitPatch(), 0);
        const char *const names[] = {"zImage", "rd.gz", "vender", "grub_cksum.vexo",
                                     "hda1.tgz", "updater", "VERSION", "checksum.vexo"};
        const int need[] = {1, 1, 0, 1, 0, 1, 1, 1};
        for (int i = 0; i < 8; ++i) {
            const UPDT_IMAGE_INFO *r = Row(names[i]);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->needUpdate, need[i]) << names[i];
            uint32_t want = need[i] ? Allocated(names[i])
                            : i == 2 ? Allocated(std::string(kMnt) + "/vender")
                                     : 0;
            EXPECT_EQ(r->dataLength, want) << names[i];
        }
        EXPECT_GT(Row("vender")->dataLength, 0u);
        const std::map<std::string, std::string> before = Snapshot(kMnt);

        ASSERT_EQ(BackupBootImages(), 0);
        std::map<std::string, std::string> backup = Snapshot("/volume1/vexob@ckup");
        std::map<std::string, std::string> wantBackup;
        for (const char *n : {"zImage", "rd.gz", "grub_cksum.vexo", "VERSION", "checksum.vexo"}) {
            wantBackup[n] = before.at(n);
        }
        // Written last: whose images these are, and which ones the partition did not hold.
        wantBackup["backup.done"] =
            "system=4.1.2.1000\nhandover=none\nzImage=saved\nrd.gz=saved\ngrub_cksum.vexo=saved\nupdater=absent\n"
            "VERSION=saved\nchecksum.vexo=saved\n";
        EXPECT_EQ(backup, wantBackup);

        ASSERT_EQ(InstallImages(0), 0) << testing::PrintToString(sb.SyslogTexts());
        std::string wantList;
        for (const std::string &n : kNewNames) {
            EXPECT_EQ(Read(std::string(kMnt) + "/" + n), Read(n)) << n;
            wantList += vexotest::ChecksumLine(kUpd, n);
        }
        // Only the lines of the installed images, in table order; the patch's
        // own list (with its closing line) is not copied.
        EXPECT_EQ(Read(std::string(kMnt) + "/checksum.vexo"), wantList);
        EXPECT_EQ(Read(std::string(kMnt) + "/vender"), "old vendor data\n");
        EXPECT_EQ(VEXOBootVerifyPatch(), 0) << testing::PrintToString(sb.SyslogTexts());

        Write(std::string(kMnt) + "/rd.gz", std::string(3000, 'R') + "new ramdisk\n");
        EXPECT_EQ(VEXOBootVerifyPatch(), -1);
        EXPECT_TRUE(LoggedAt(sb, "VEXOBootVerifyPatch", "fail to copy checksum file."));
        Write(std::string(kMnt) + "/rd.gz", Read("rd.gz"));
        EXPECT_EQ(VEXOBootPartLock(), 0);
        return;
    }
    ASSERT_FALSE(HasFailure());
    vexotest::RunResult r = vexotest::RunTool({"debugfs", "-R", "cat /updater", sb.BootImage(2)});
    EXPECT_EQ(r.out, "new updater binary\n") << r.err;
}

// An install that fails half-way ("VERSION" has no line in the patch's list)
// is rolled back: the partition is as it was, byte for byte, and the new
// "updater" is gone.
TEST(BootImages, RestoreAfterFailedInstall) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    ImageSetup s;
    s.listed = {"zImage", "rd.gz", "grub_cksum.vexo", "updater"};
    Prepare(sb, s);
    VEXO_SANDBOX_BODY(sb);
    Enter(s);
    ASSERT_EQ(VEXOBootInitPatch(), 0);
    const std::map<std::string, std::string> before = Snapshot(kMnt);
    ASSERT_EQ(BackupBootImages(), 0);
    EXPECT_EQ(InstallImages(0), -1);
    EXPECT_LOGGED(sb, "Fail to get checksum. [/bin/grep -i VERSION checksum.vexo >> /tmp/checksum.vexo.tmp]");
    EXPECT_NE(Snapshot(kMnt), before);
    EXPECT_EQ(Read(std::string(kMnt) + "/updater"), "new updater binary\n");

    EXPECT_EQ(RestoreBootImages(), 0);
    EXPECT_EQ(Snapshot(kMnt), before);
    EXPECT_EQ(VEXOBootPartLock(), 0);
    // Again from the file system itself.
    ASSERT_EQ(VEXOBootPartUnlock(), 0);
    EXPECT_EQ(Snapshot(kMnt), before);
    EXPECT_EQ(VEXOBootPartLock(), 0);
}

// The table fill: a missing optional image takes the size of the partition's
// file (0 when it has none), a missing required one fails the fill.
TEST(BootImages, InitPatchMissingImages) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    ImageSetup s;
    s.loop = false;
    Prepare(sb, s);
    VEXO_SANDBOX_BODY(sb);
    Enter(s);
    ASSERT_EQ(VEXOBootInitPatch(), 0);
    EXPECT_EQ(Row("vender")->needUpdate, 0);
    EXPECT_EQ(Row("vender")->dataLength, Allocated("/tmp/bootmnt/vender"));
    EXPECT_EQ(Row("zImage")->dataLength, Allocated("zImage"));

    ASSERT_EQ(unlink("/tmp/bootmnt/vender"), 0);
    UPDTImageTableInit();
    ASSERT_EQ(VEXOBootInitPatch(), 0);
    EXPECT_EQ(Row("vender")->dataLength, 0u);

    ASSERT_EQ(symlink("vender", "/tmp/bootmnt/vender"), 0);  // ELOOP, not "missing"
    EXPECT_EQ(VEXOBootInitPatch(), -1);
    EXPECT_LOGGED(sb, "Failed to stat file /tmp/bootmnt/vender");
    ASSERT_EQ(unlink("/tmp/bootmnt/vender"), 0);

    for (const char *required : {"rd.gz", "grub_cksum.vexo", "zImage"}) {
        ASSERT_EQ(rename(required, "moved"), 0);
        UPDTImageTableInit();
        EXPECT_EQ(VEXOBootInitPatch(), -1) << required;
        EXPECT_LOGGED(sb, std::string("Lake of ") + required + " for upgrade");
        EXPECT_EQ(Row(required)->needUpdate, 0);
        ASSERT_EQ(rename("moved", required), 0);
    }
    EXPECT_EQ(Snapshot(kMnt)["zImage"], "old kernel\n");
}

// With -r the partition's own list is kept: equal builds replace the lines of
// the installed images by the patch's (moved to the end), other builds leave
// it untouched.
TEST(BootImages, InstallWithRKeepsPartitionList) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    ImageSetup s;
    s.loop = false;
    s.patchBuild = s.sysBuild;
    Prepare(sb, s);
    VEXO_SANDBOX_BODY(sb);
    Enter(s);
    const std::string target = std::string(kMnt) + "/checksum.vexo";
    const std::string oldList = Read(target);
    ASSERT_EQ(VEXOBootInitPatch(), 0);

    ASSERT_EQ(InstallImages(1), 0) << testing::PrintToString(sb.SyslogTexts());
    std::string want = vexotest::ChecksumLine(kMnt, "vender");  // partition's, before the install
    std::istringstream old(oldList);
    std::string line, kept;
    while (std::getline(old, line)) {
        if (line.find("vender") != std::string::npos || line[0] == '#') {
            kept += line + "\n";
        }
    }
    EXPECT_NE(kept.find(want), std::string::npos);
    for (const std::string &n : kNewNames) {
        kept += vexotest::ChecksumLine(kUpd, n);
        EXPECT_EQ(Read(std::string(kMnt) + "/" + n), Read(n)) << n;
    }
    EXPECT_EQ(Read(target), kept);
    for (const auto &e : std::filesystem::directory_iterator(kUpd)) {
        EXPECT_EQ(e.path().filename().string().find("checksum.vexo.tmp"), std::string::npos);
    }

    // Another build: the partition's list is not touched.
    Write(target, oldList);
    Write("/etc.defaults/VERSION", VersionText(999));
    ASSERT_EQ(InstallImages(1), 0);
    EXPECT_EQ(Read(target), oldList);

    // Equal builds and a patch list without a line for an image.
    Write("/etc.defaults/VERSION", VersionText(s.patchBuild));
    vexotest::WriteChecksumList(kUpd, {"zImage", "rd.gz", "grub_cksum.vexo", "VERSION"});
    EXPECT_EQ(InstallImages(1), -1);
    EXPECT_LOGGED(sb, "Pattern [updater] doesn't present in [checksum.vexo]");
    EXPECT_LOGGED(sb, "Fail to get update [updater] to checksum.vexo.");

    // Version records that cannot be read end the install with their code.
    ASSERT_EQ(unlink("VERSION"), 0);
    EXPECT_EQ(InstallImages(1), UPDT_ERR_READ_PATCH_VER);
    EXPECT_LOGGED(sb, "Failed to get patch (/upd@te) info");
    ASSERT_EQ(unlink("/etc.defaults/vexoinfo.conf"), 0);
    EXPECT_EQ(InstallImages(0), UPDT_ERR_READ_MOD);
    EXPECT_LOGGED(sb, "Failed to get sys (/) info");
}

// The backup: an image that is on the partition but cannot be copied fails it
// even when it is optional; a folder that holds no complete backup of the
// running system (here: stale files of an earlier run) is cleared first, so a
// restore removes a new image instead of bringing back an old copy.
TEST(BootImages, BackupFailuresAndStaleFiles) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    ImageSetup s;
    s.loop = false;
    s.patch.push_back({"vender", "new vendor data\n"});
    s.listed.push_back("vender");
    Prepare(sb, s);
    sb.WriteFile("/volume1/vexob@ckup/updater", "stale updater of an earlier run\n");
    sb.WriteFile("/volume1/vexob@ckup/zImage", "stale kernel\n");
    sb.WriteFile("/volume1/vexob@ckup/notes.txt", "not an image\n");
    VEXO_SANDBOX_BODY(sb);
    Enter(s);
    const std::string bak = "/volume1/vexob@ckup/";

    // "vender" is on the partition but cannot be copied (here: a folder).
    ASSERT_EQ(unlink("/tmp/bootmnt/vender"), 0);
    ASSERT_EQ(mkdir("/tmp/bootmnt/vender", 0755), 0);
    ASSERT_EQ(VEXOBootInitPatch(), 0);
    EXPECT_EQ(BackupBootImages(), -1);
    EXPECT_LOGGED(sb, "fail to backup images. cp -f /tmp/bootmnt/vender /volume1/vexob@ckup");
    EXPECT_LOGGED(sb, "clear /volume1/vexob@ckup: it holds no backup of the running system");
    EXPECT_FALSE(sb.Exists(bak + "updater"));
    EXPECT_FALSE(sb.Exists(bak + "notes.txt"));
    EXPECT_FALSE(sb.Exists(bak + "backup.done"));  // not complete

    // Not on the partition at all: a new image, nothing to back up.
    ASSERT_EQ(rmdir("/tmp/bootmnt/vender"), 0);
    ASSERT_EQ(VEXOBootInitPatch(), 0);
    Write(bak + "vender", "stale vendor\n");
    ASSERT_EQ(BackupBootImages(), 0);
    EXPECT_EQ(Read(bak + "zImage"), "old kernel\n");
    EXPECT_FALSE(sb.Exists(bak + "vender"));
    EXPECT_FALSE(sb.Exists(bak + "updater"));

    ASSERT_EQ(InstallImages(0), 0) << testing::PrintToString(sb.SyslogTexts());
    EXPECT_EQ(Read("/tmp/bootmnt/updater"), "new updater binary\n");
    EXPECT_EQ(RestoreBootImages(), 0);
    EXPECT_FALSE(sb.Exists("/tmp/bootmnt/updater"));
    EXPECT_FALSE(sb.Exists("/tmp/bootmnt/vender"));
    EXPECT_EQ(Read("/tmp/bootmnt/zImage"), "old kernel\n");
    EXPECT_EQ(RestoreBootImages(), 0);  // what is already gone stays gone

    // The complete backup is kept by the next backup, even though the
    // partition now holds something else.
    Write("/tmp/bootmnt/zImage", "half a new kernel\n");
    ASSERT_EQ(BackupBootImages(), 0);
    EXPECT_EQ(Read(bak + "zImage"), "old kernel\n");
    EXPECT_EQ(RestoreBootImages(), 0);
    EXPECT_EQ(Read("/tmp/bootmnt/zImage"), "old kernel\n");

    // ... but not when the running system is another.
    Write("/etc.defaults/VERSION", VersionText(s.sysBuild + 1));
    Write("/tmp/bootmnt/zImage", "kernel of the other system\n");
    ASSERT_EQ(BackupBootImages(), 0);
    EXPECT_EQ(Read(bak + "zImage"), "kernel of the other system\n");
    Write("/etc.defaults/VERSION", VersionText(s.sysBuild));

    // A required image missing from the partition fails a new backup.
    std::filesystem::remove_all(bak);
    ASSERT_EQ(unlink("/tmp/bootmnt/rd.gz"), 0);
    EXPECT_EQ(BackupBootImages(), -1);
    EXPECT_LOGGED(sb, "fail to backup images. cp -f /tmp/bootmnt/rd.gz /volume1/vexob@ckup");

    // The backup folder cannot be made.
    snprintf(gUpdt.szVolume, sizeof gUpdt.szVolume, "%s", "/etc.defaults/VERSION");
    EXPECT_EQ(BackupBootImages(), -1);
    EXPECT_LOGGED(sb, "fail to create vexob@ckup.");
}

// A volume path full of shell metacharacters reaches mkdir and cp as one
// argument and runs nothing; the logs show the line as the shell would have
// had it.
TEST(BootImages, VolumePathIsOneArgument) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    ImageSetup s;
    s.loop = false;
    s.volume = "/v 1;$(touch /tmp/p)`id`&|*";
    ASSERT_LT(s.volume.size(), sizeof gUpdt.szVolume);
    Prepare(sb, s);
    VEXO_SANDBOX_BODY(sb);
    Enter(s);
    const std::string bak = s.volume + "/vexob@ckup/";
    ASSERT_EQ(VEXOBootInitPatch(), 0);
    ASSERT_EQ(BackupBootImages(), 0);
    EXPECT_EQ(Read(bak + "zImage"), "old kernel\n");
    Write("/tmp/bootmnt/zImage", "broken\n");
    EXPECT_EQ(RestoreBootImages(), 0);
    EXPECT_EQ(Read("/tmp/bootmnt/zImage"), "old kernel\n");
    EXPECT_FALSE(sb.Exists("/tmp/p"));

    std::filesystem::remove_all(bak);
    ASSERT_EQ(unlink("/tmp/bootmnt/rd.gz"), 0);
    EXPECT_EQ(BackupBootImages(), -1);
    EXPECT_LOGGED(sb, "fail to backup images. cp -f /tmp/bootmnt/rd.gz " + s.volume + "/vexob@ckup");
    EXPECT_FALSE(sb.Exists("/tmp/p"));
}

TEST(BootImages, ChecksumLineReplace) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.WriteFile("/w/src.list", "1 2 rd.gz 3 4\n10 20 zImage 30 40\n11 21 zImage.old 31 41\n");
    const std::string target = "5 6 zImage 7 8\n9 9 rd.gz 9 9\n1 1 zImage.bak 1 1\n# Vexocksum 1 2 3\n";
    sb.WriteFile("/t/target", target);
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(chdir("/w"), 0);
    EXPECT_EQ(ChecksumLineReplace("src.list", "/t/target", "zImage"), 0);
    // Every line naming it goes; the source's first one is appended.
    EXPECT_EQ(Read("/t/target"), "9 9 rd.gz 9 9\n# Vexocksum 1 2 3\n10 20 zImage 30 40\n");
    EXPECT_EQ(Snapshot("/w").size(), 1u);

    Write("/t/target", target);
    EXPECT_EQ(ChecksumLineReplace("src.list", "/t/target", "zimage"), -1);  // case kept
    EXPECT_LOGGED(sb, "Pattern [zimage] doesn't present in [src.list]");
    EXPECT_EQ(ChecksumLineReplace(nullptr, "/t/target", "zImage"), -1);
    EXPECT_LOGGED(sb, "Bad parameter");
    EXPECT_EQ(ChecksumLineReplace("nosuch", "/t/target", "zImage"), -1);
    EXPECT_LOGGED(sb, "Failed to open nosuch [No such file or directory]");
    EXPECT_EQ(ChecksumLineReplace("src.list", "/t/nosuch", "zImage"), -1);
    EXPECT_LOGGED(sb, "Failed to open /t/nosuch [No such file or directory]");
    EXPECT_EQ(Snapshot("/w").size(), 1u);  // no temporary file left
    EXPECT_EQ(Read("/t/target"), target);
}

// A list on the partition whose reads fail part way (a block past the end of
// the device in its file's indirect block) is never replaced by the part read
// before the error; a source list that fails so is no list without the name.
TEST(BootImages, ChecksumLineReplaceKeepsAListItCannotReadWhole) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    std::string list;
    for (int i = 0; i < 3000; ++i) {
        list += std::to_string(i) + " " + std::to_string(i * 7) + " file" + std::to_string(i) + " 1 2\n";
    }
    list += "5 6 zImage 7 8\n";
    sb.MakeDir("/tmp/bootsrc");
    sb.WriteFile("/tmp/bootsrc/checksum.vexo", list);
    sb.AddBootPartition(2, BootFs::kExt2, 8, sb.HostPath("/tmp/bootsrc"));
    if (!sb.inside()) {
        vexotest::RunResult st = vexotest::RunTool({"debugfs", "-R", "stat /checksum.vexo", sb.LoopDevice(2)});
        std::smatch ind;
        ASSERT_TRUE(std::regex_search(st.out, ind, std::regex(R"(\(IND\):(\d+))"))) << st.out << st.err;
        vexotest::RunResult zap =
            vexotest::RunTool({"debugfs", "-w", "-R", "zap_block -o 0 -l 4 -p 0xff " + ind[1].str(), sb.LoopDevice(2)});
        ASSERT_TRUE(zap.ok()) << zap.err;
    }
    sb.WriteFile("/w/src.list", "10 20 zImage 30 40\n");
    VEXO_SANDBOX_BODY(sb);
    ASSERT_EQ(mkdir(kMnt, 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mount("/dev/vexoboot2", kMnt, "ext2", 0, "errors=continue"), 0) << strerror(errno);
    const std::string target = std::string(kMnt) + "/checksum.vexo";
    struct stat before {}, after {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    ASSERT_EQ(chdir("/w"), 0);

    EXPECT_EQ(ChecksumLineReplace("src.list", target.c_str(), "zImage"), -1);
    EXPECT_TRUE(sb.SyslogStarts("Failed to read " + target + " [")) << testing::PrintToString(sb.SyslogTexts());
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, off_t(list.size()));
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Snapshot("/w").size(), 1u);  // no temporary file left

    // Its last line lies past the error: a read failure, not a missing line.
    EXPECT_EQ(ChecksumLineReplace(target.c_str(), "/w/src.list", "zImage"), -1);
    EXPECT_FALSE(sb.SyslogStarts("Pattern [zImage]"));
    EXPECT_EQ(Read("/w/src.list"), "10 20 zImage 30 40\n");
    EXPECT_EQ(umount(kMnt), 0);
}

TEST(BootImages, UPDTExecute) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UPDTExecute("echo hi > /tmp/out"), 0);
    EXPECT_EQ(Read("/tmp/out"), "hi\n");
    EXPECT_EQ(UPDTExecute(nullptr), -1);
    EXPECT_TRUE(sb.SyslogTexts().empty());
    EXPECT_EQ(UPDTExecute("exit 3"), -1);
    EXPECT_TRUE(LoggedAt(sb, "UPDTExecute", "failed to execute cmd=[exit 3], ret = 3"));
    EXPECT_EQ(UPDTExecute("kill -9 $$"), -1);
    EXPECT_TRUE(LoggedAt(sb, "UPDTExecute", "failed to execute cmd=[kill -9 $$], ret = -1"));
    EXPECT_EQ(sb.SyslogTexts().size(), 2u);
}

}  // namespace
