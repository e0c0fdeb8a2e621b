// The metadata of paths on real volumes, their kind looked up from the path:
// an ext4 image on a loop device, and an NTFS image mounted through FUSE by
// ntfs-3g, as a USB disk is.  Both are mounted with relatime, so that reading
// a file moves its access time as on the appliance.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "ea_fixture.h"
#include "platform/dosattr.h"
#include "share_fixture.h"
#include "tools/service_standins.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vexo/index.h"
#include "vlibc/err.h"
#include "vlibc/xstat.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using eatest::DosBits;
using eatest::Exists;
using eatest::Mode;
using eatest::SetAtime;
using vexotest::BootFs;

struct Volume {
    const char *name;
    BootFs fs;
    const char *dev;
    const char *mount;  // the share "vol" is this folder
    bool keepsModes;    // ntfs-3g without a user mapping keeps no POSIX modes
    // The metadata of a file <dir>/<name> that its rename and removal take on
    // this kind ("%" stands for the name), and what they leave (another kind's).
    std::vector<std::string> meta;
    std::vector<std::string> foreign;
    // The file-index queue of the share: only /volumeN shares are indexed.
    const char *findexQueue;
};

const Volume kVolumes[] = {
    {"ext4", BootFs::kExt4, "/dev/sdq1", "/volume1/vol", true,
     {"@eaDir/%@VexoResource", "@eaDir/%@VexoEAStream", "@eaDir/%/VEXO@thumb"}, {"._%"},
     "/volume1/@eaDir/vol/VEXO@file_index_queue"},
    {"ntfs", BootFs::kNtfs, "/dev/sdr1", "/volumeUSB1/usbshare", false, {"._%", "@eaDir/%/VEXO@thumb"},
     {"@eaDir/%@VexoResource"}, nullptr},
};

void PrintTo(const Volume &v, std::ostream *os) { *os << v.name; }

std::string Meta(const std::string &pattern, const std::string &dir, const std::string &name) {
    std::string rel = pattern;
    rel.replace(rel.find('%'), 1, name);
    return dir + "/" + rel;
}

void MkdirP(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), 0777);
        }
    }
}

// Writes a metadata file, its folders made first; its content is its pattern.
void PlaceMeta(const std::string &pattern, const std::string &dir, const std::string &name) {
    const std::string path = Meta(pattern, dir, name);
    MkdirP(path.substr(0, path.rfind('/')));
    WriteText(path, pattern == "._%" ? eatest::Companion() + pattern : pattern);
}

std::string PlacedContent(const std::string &pattern) {
    return pattern == "._%" ? eatest::Companion() + pattern : pattern;
}

// Returns the queue's text and empties it.
std::string TakeQueue(const char *szQueue) {
    if (!szQueue) {
        return "";
    }
    std::string text = ReadText(szQueue);
    truncate(szQueue, 0);
    return text;
}

class EaVolume : public testing::TestWithParam<Volume> {};

TEST_P(EaVolume, UpgradeRenameAndRemoveWithTheKindLookedUp) {
    const Volume &v = GetParam();
    if (std::string why = v.fs == BootFs::kNtfs ? vexotest::NtfsUnavailable() : vexotest::LoopUnavailable();
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf,
              std::string(sharetest::kGlobal) +
                  sharetest::PlainShare("vol", v.mount, {{"fileindex", "yes"}, {"mediaindex", "yes"}})},
             {"/etc.defaults/vexoinfo.conf",
              std::string(accounttest::kFactory) + "supportfileindex=\"yes\"\nsupportphoto=\"yes\"\n"}});
    vexotest::PlaceRecordingStandins(sb, {VEXO_EA_ACL_TOOL});
    sb.AddBlockDevice(v.dev, v.fs, 16);
    if (v.fs == BootFs::kNtfs) {
        sb.AddDeviceNode("/dev/fuse", S_IFCHR, 10, 229);
    }
    VEXO_SANDBOX_BODY(sb);

    const std::string mnt = v.mount;
    MkdirP(mnt);
    if (v.fs == BootFs::kNtfs) {
        const vexotest::RunResult r = sb.Run({"/usr/bin/ntfs-3g", "-o", "relatime", v.dev, mnt});
        ASSERT_TRUE(r.ok()) << r.out << r.err;
    } else {
        ASSERT_EQ(0, mount(v.dev, "/volume1", "ext4", 0, nullptr)) << strerror(errno);
        MkdirP(mnt);
    }
    ASSERT_EQ(v.fs == BootFs::kNtfs ? FS_TYPE_NTFS : FS_TYPE_EXT3, VEXOGetFSType(mnt.c_str(), 0));
    for (const char *d : {"/var", "/var/spool", "/volume1/@eaDir", "/volume1/@eaDir/vol"}) {
        mkdir(d, 0777);
    }
    const std::string dir = mnt + "/work";
    MkdirP(dir + "/to");
    auto P = [&](const std::string &rel) { return dir + "/" + rel; };

    // Attribute files against an older companion: the attribute files win even
    // though the companion's check reads it (and so moves its access time).
    WriteText(P("a.txt"), "x");
    MkdirP(P("@eaDir/a.txt"));
    WriteText(P("@eaDir/a.txt/user.one"), "1");
    WriteText(P("@eaDir/a.txt/user.two"), "22");
    WriteText(P("._a.txt"), eatest::Companion());
    SetAtime(P("@eaDir/a.txt/user.one"), 2000);
    SetAtime(P("@eaDir/a.txt/user.two"), 1500);
    SetAtime(P("._a.txt"), 1000);
    int fd = EAOpen(VEXO_EA_LAYOUT_FLAT, P("a.txt").c_str(), VEXO_EA_STREAM_ATTR, O_RDONLY);
    ASSERT_GE(fd, 0) << strerror(errno);
    close(fd);
    auto attrs = eatest::StreamAttrs(P("@eaDir/a.txt@VexoEAStream"));
    std::sort(attrs.begin(), attrs.end());
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"user.one", "1"}, {"user.two", "22"}}), attrs);
    EXPECT_FALSE(Exists(P("@eaDir/a.txt")));
    EXPECT_TRUE(Exists(P("._a.txt")));
    // A newer companion becomes the stream as it is.
    WriteText(P("b.txt"), "x");
    MkdirP(P("@eaDir/b.txt"));
    WriteText(P("@eaDir/b.txt/user.old"), "old");
    WriteText(P("._b.txt"), eatest::Companion());
    SetAtime(P("@eaDir/b.txt/user.old"), 2000);
    SetAtime(P("._b.txt"), 3000);
    EXPECT_EQ(0, EAUpgrade(P("b.txt").c_str(), VEXO_EA_STREAM_ATTR));
    EXPECT_EQ(eatest::Companion(), ReadText(P("@eaDir/b.txt@VexoEAStream")));
    EXPECT_FALSE(Exists(P("._b.txt")));
    EXPECT_EQ("old", ReadText(P("@eaDir/b.txt/user.old")));

    // Old resource streams: hidden and read-only read back from the volume.
    struct {
        const char *name;
        std::string stream;
        mode_t modeBefore;
        mode_t modeAfter;
    } resources[] = {
        {"afp.txt", eatest::OldResource(0, 0x0021), 0644, 0444},
        {"finder.txt", eatest::OldResource(0x4000, -1), 0600, 0622},
    };
    for (const auto &c : resources) {
        SCOPED_TRACE(c.name);
        WriteText(P(c.name), "x");
        chmod(P(c.name).c_str(), c.modeBefore);
        MkdirP(P(std::string("@eaDir/") + c.name));
        WriteText(P(std::string("@eaDir/") + c.name + "/VEXO:Resource"), c.stream);
        EXPECT_EQ(0, EAUpgrade(P(c.name).c_str(), VEXO_EA_STREAM_RESOURCE));
        EXPECT_EQ(c.stream, ReadText(P(std::string("@eaDir/") + c.name + "@VexoResource")));
        EXPECT_FALSE(Exists(P(std::string("@eaDir/") + c.name)));
        EXPECT_EQ(v.keepsModes ? c.modeAfter : 0777u, Mode(P(c.name)));
        EXPECT_EQ(uint32_t(VEXOST_DOS_HIDDEN), DosBits(P(c.name)) & VEXOST_DOS_HIDDEN);
    }

    // A rename into another folder takes this kind's metadata along and
    // removes the emptied @eaDir with its ".cover"; the queues learn it.
    MkdirP(P("from/@eaDir"));
    WriteText(P("from/@eaDir/.cover"), "c");
    for (const auto &m : v.meta) {
        PlaceMeta(m, P("from"), "m.txt");
    }
    WriteText(P("from/m.txt"), "x");
    ASSERT_EQ(0, rename(P("from/m.txt").c_str(), P("to/n.txt").c_str()));
    TakeQueue(VEXO_INDEX_QUEUE);
    TakeQueue(v.findexQueue);
    EXPECT_EQ(0, VEXOEARename(P("from/m.txt").c_str(), P("to/n.txt").c_str(), -1, nullptr));
    for (const auto &m : v.meta) {
        EXPECT_EQ(PlacedContent(m), ReadText(Meta(m, P("to"), "n.txt"))) << m;
        EXPECT_FALSE(Exists(Meta(m, P("from"), "m.txt"))) << m;
    }
    EXPECT_FALSE(Exists(P("from/@eaDir")));
    EXPECT_EQ("n:" + P("to/n.txt") + ":" + P("from/m.txt") + "\n", TakeQueue(VEXO_INDEX_QUEUE));
    EXPECT_EQ(v.findexQueue ? "N:work/to/n.txt:work/from/m.txt\n" : "", TakeQueue(v.findexQueue));
    // Only volumes without companions mark the file for the next backup.
    EXPECT_EQ(v.fs == BootFs::kNtfs ? 0u : uint32_t(VEXOST_DOS_ARCHIVE), DosBits(P("to/n.txt")) & VEXOST_DOS_ARCHIVE);

    // Its removal takes them all, the @eaDir too, and tells both queues.
    EXPECT_EQ(0, VEXOEARemove(P("to/n.txt").c_str(), -1, nullptr));
    for (const auto &m : v.meta) {
        EXPECT_FALSE(Exists(Meta(m, P("to"), "n.txt"))) << m;
    }
    EXPECT_FALSE(Exists(P("to/@eaDir")));
    EXPECT_EQ("D:" + P("to/n.txt") + "\n", TakeQueue(VEXO_INDEX_QUEUE));
    EXPECT_EQ(v.findexQueue ? "D:work/to/n.txt\n" : "", TakeQueue(v.findexQueue));

    // Relative names: a missing one takes the kind of the current folder, an
    // existing one its own (the mount point seen from the folder above it).
    const VEXO_EA_INDEX_OPTION quiet = {0, 0};
    struct {
        std::string cwd;
        std::string name;
        const char *renamed;
    } relatives[] = {{dir, "c.txt", "e.txt"}, {mnt.substr(0, mnt.rfind('/')), mnt.substr(mnt.rfind('/') + 1), nullptr}};
    for (const auto &r : relatives) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(0, chdir(r.cwd.c_str()));
        for (const auto *list : {&v.meta, &v.foreign}) {
            for (const auto &m : *list) {
                PlaceMeta(m, r.cwd, r.name);
            }
        }
        std::string name = r.name;
        if (r.renamed) {
            EXPECT_EQ(0, VEXOEARename(r.name.c_str(), r.renamed, -1, &quiet));
            for (const auto &m : v.meta) {
                EXPECT_TRUE(Exists(Meta(m, r.cwd, r.renamed))) << m;
            }
            name = r.renamed;
        }
        EXPECT_EQ(0, VEXOEARemove(name.c_str(), -1, &quiet));
        for (const auto &m : v.meta) {
            EXPECT_FALSE(Exists(Meta(m, r.cwd, name))) << m;
        }
        for (const auto &m : v.foreign) {
            EXPECT_TRUE(Exists(Meta(m, r.cwd, r.name))) << m;
        }
    }
    EXPECT_EQ("", TakeQueue(VEXO_INDEX_QUEUE));
    EXPECT_EQ("", TakeQueue(v.findexQueue));
    ASSERT_EQ(0, chdir("/"));
    EXPECT_EQ(0, umount(v.fs == BootFs::kNtfs ? v.mount : "/volume1")) << strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EaVolume, testing::ValuesIn(kVolumes),
                         [](const testing::TestParamInfo<Volume> &i) { return std::string(i.param.name); });

// When the kind cannot be looked up, nothing is touched and nothing queued.
TEST(EaKindLookup, FailuresAreReported) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(sb);
    VEXO_SANDBOX_BODY(sb);
    // /proc is none of the system's kinds.
    EXPECT_EQ(-1, VEXOEARename("/proc/self/a", "/proc/self/status", -1, nullptr));
    EXPECT_TRUE(sb.SyslogHas("Fail to detect FileSystem type. Need ABSOLUTE PATH."));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOEARemove("/proc/self/status", -1, nullptr));
    EXPECT_EQ(0x2A00, VLIBCErrGet());
    // A relative name in a folder that was removed: no current folder to ask.
    ASSERT_EQ(0, mkdir("/gone", 0755));
    ASSERT_EQ(0, chdir("/gone"));
    ASSERT_EQ(0, rmdir("/gone"));
    EXPECT_EQ(-1, VEXOEARemove("x", -1, nullptr));
    EXPECT_TRUE(sb.SyslogHas("Fail to getcwd. No such file or directory"));
    EXPECT_FALSE(Exists(VEXO_INDEX_QUEUE));
}

}  // namespace
