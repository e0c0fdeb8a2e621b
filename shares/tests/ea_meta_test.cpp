// The metadata of a path: companion paths and checks, @eaDir folders, the
// upgrade of old forms, renames and removals with what they tell the index
// queues, and the DOS bits they leave.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "platform/dosattr.h"
#include "tools/planted_entry.h"
#include "tools/service_standins.h"
#include "ea_fixture.h"
#include "share_fixture.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/eas.h"
#include "vexo/fs.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"
#include "vlibc/xstat.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using eatest::DosBits;
using eatest::Exists;
using eatest::Mode;
using eatest::OldResource;
using eatest::SetAtime;
using eatest::StreamAttrs;

std::string Ad(const std::string &path) {
    char out[4096];
    return EAAdPath(path.c_str(), out, sizeof out) == 0 ? out : "<fail>";
}

TEST(EaNames, CompanionPathsHiddenNamesAndTypes) {
    EXPECT_EQ("/volume1/usb/._report.doc", Ad("/volume1/usb/report.doc"));
    EXPECT_EQ("/volume1/usb/._dir", Ad("/volume1/usb/dir/"));
    EXPECT_EQ("._a", Ad("a"));
    EXPECT_EQ("/v/._" + std::string(253, 'n'), Ad("/v/" + std::string(253, 'n')));
    EXPECT_EQ("<fail>", Ad("/v/" + std::string(254, 'n')));
    EXPECT_EQ(0xC300, VLIBCErrGet());
    // A companion that does not fit is never cut to another file's name.
    char small[26];
    EXPECT_EQ(0, EAAdPath("/volume1/usb/report.doc", small, sizeof small));
    VLIBCErrSet(0, "", 0);
    EXPECT_EQ(-1, EAAdPath("/volume1/usb/report.doc", small, sizeof small - 1));
    EXPECT_EQ(0xC300, VLIBCErrGet());
    EXPECT_EQ("", std::string(small));

    struct {
        const char *name;
        int hidden;
    } names[] = {{"@EADIR", 1}, {"@Tmp", 1}, {"/volume1/share/@tmp", 1}, {"/volume1/share/@eaDir/", 1},
                 {"@eaDir2", 0}, {"eaDir", 0}, {".@eaDir", 0}, {"/volume1/share", 0}};
    for (const auto &n : names) {
        EXPECT_EQ(n.hidden, EAIsHiddenDir(n.name)) << n.name;
    }
    EXPECT_EQ(-1, EAIsHiddenDir(nullptr));
    EXPECT_EQ(0, EAIsHiddenName("eaDir"));
    EXPECT_EQ(1, EAIsHiddenName("@tmp"));
    EXPECT_EQ(-1, EAIsHiddenName(nullptr));
    sharetest::List l;
    ASSERT_EQ(0, EAHiddenDirListGet(&l.p));
    EXPECT_EQ((std::vector<std::string>{"@eaDir", "@tmp"}), l.Items());

    char out[4096];
    ASSERT_EQ(0, EAPathByType(1, "/v/a.txt", "VexoEAStream", out, sizeof out, 1));
    EXPECT_EQ("._/v/a.txt", std::string(out));
    ASSERT_EQ(0, EAPathByType(1, "/v/a.txt", "VexoEAStream", out, sizeof out, 0));
    EXPECT_EQ("/v/@eaDir/a.txt@VexoEAStream", std::string(out));
    EXPECT_EQ(-1, EAPathByType(0, "/v/a.txt", "s", out, sizeof out, 1));
    EXPECT_EQ(-1, EAPathByType(1, "/v/a.txt", "s", out, sizeof out, 2));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

TEST(EaNames, CompanionCheck) {
    coretest::TempDir d;
    const std::string magic("\x00\x05\x16\x07rest", 8);
    d.Write("a.txt", "data");
    const std::string good = d.Write("._a.txt", magic);
    const std::string orphan = d.Write("._gone", magic);
    const std::string wrong = d.Write("._b", "\x00\x05\x16\x08");
    d.Write("b", "x");
    const std::string bare = d.Write("._", magic);
    EXPECT_EQ(0, EACheckAdFile(good.c_str()));
    EXPECT_EQ(-4, EACheckAdFile(orphan.c_str()));
    EXPECT_EQ(-3, EACheckAdFile(wrong.c_str()));
    EXPECT_EQ(-3, EACheckAdFile((d / "._missing").c_str()));
    EXPECT_EQ(-4, EACheckAdFile(bare.c_str()));
    EXPECT_EQ(-2, EACheckAdFile((d / "a.txt").c_str()));
    EXPECT_EQ(-1, EACheckAdFile(""));
}

constexpr char kVol[] = "/volume1/docs";

// A sandbox with the ACL tool's stand-in and a share folder.
#define EA_SANDBOX_BODY()                                                                              \
    VEXO_REQUIRE_SANDBOX();                                                                            \
    vexotest::Sandbox sb;                                                                              \
    accounttest::PlaceAccounts(sb);                                                                    \
    vexotest::PlaceRecordingStandins(sb, {VEXO_EA_ACL_TOOL});                                          \
    sb.MakeDir(kVol, 0777);                                                                            \
    VEXO_SANDBOX_BODY(sb)

std::string P(const std::string &rel) { return std::string(kVol) + "/" + rel; }

TEST(EaMeta, MkdirRunsTheAclToolAsRootAndLeavesExistingFoldersAlone) {
    EA_SANDBOX_BODY();
    umask(022);
    const std::string dir = P("@eaDir/a.txt");
    // From a non-root effective user: the folders are made as root all the same.
    ASSERT_EQ(0, seteuid(65534));
    EXPECT_EQ(0, EAMkdir(1, dir.c_str()));
    EXPECT_EQ(65534u, geteuid());
    ASSERT_EQ(0, seteuid(0));
    struct stat st {};
    ASSERT_EQ(0, stat(dir.c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0777u, Mode(dir));
    EXPECT_EQ(0777u, Mode(P("@eaDir")));
    EXPECT_EQ((std::vector<std::string>{"vexoacltool -set-eadir-acl /volume1/docs/@eaDir",
                                        "vexoacltool -set-eadir-acl /volume1/docs/@eaDir/a.txt"}),
              vexotest::TakeStandinCalls());
    ASSERT_EQ(0, chmod(dir.c_str(), 0700));
    EXPECT_EQ(0, EAMkdir(0, dir.c_str()));
    EXPECT_EQ(0700u, Mode(dir));
    EXPECT_TRUE(vexotest::TakeStandinCalls().empty());
    EXPECT_EQ(-1, EAMkdir(1, "noslash"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, EAMkdir(0, nullptr));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((void *)0) != szEADirPath)=[0]"));
    EXPECT_EQ(-1, EAMkdir(0, P("missing/@eaDir").c_str()));
    EXPECT_EQ(0x3C00, VLIBCErrGet());
}

TEST(EaMeta, UpgradeOfAttributeFilesAndOfACompanion) {
    EA_SANDBOX_BODY();
    // Attribute files only: one stream, the files unlinked, the folder gone.
    WriteText(P("a.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
    ASSERT_EQ(0, mkdir(P("@eaDir/a.txt").c_str(), 0777));
    WriteText(P("@eaDir/a.txt/user.one"), "1");
    WriteText(P("@eaDir/a.txt/user.two"), "22");
    int fd = EAOpen(1, P("a.txt").c_str(), "VexoEAStream", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    auto attrs = StreamAttrs(P("@eaDir/a.txt@VexoEAStream"));
    std::sort(attrs.begin(), attrs.end());
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"user.one", "1"}, {"user.two", "22"}}), attrs);
    EXPECT_FALSE(Exists(P("@eaDir/a.txt")));
    EXPECT_EQ(1, EAUpgrade(P("a.txt").c_str(), "VexoEAStream"));
    EXPECT_EQ(2, EAUpgrade(P("none.txt").c_str(), "VexoEAStream"));

    // A companion not older than the newest attribute file becomes the stream
    // as it is; the attribute files stay, and so does their folder.  Names
    // with "VEXO" or ":" are no attribute files.
    WriteText(P("b.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir/b.txt").c_str(), 0777));
    WriteText(P("@eaDir/b.txt/user.old"), "old");
    WriteText(P("@eaDir/b.txt/VEXO_keep"), "k");
    const std::string ad = eatest::Companion();
    WriteText(P("._b.txt"), ad);
    SetAtime(P("@eaDir/b.txt/user.old"), 1000);
    SetAtime(P("._b.txt"), 1000);
    EXPECT_EQ(0, EAUpgrade(P("b.txt").c_str(), "VexoEAStream"));
    EXPECT_EQ(ad, ReadText(P("@eaDir/b.txt@VexoEAStream")));
    EXPECT_FALSE(Exists(P("._b.txt")));
    EXPECT_TRUE(Exists(P("@eaDir/b.txt/user.old")));

    // An older companion loses to the attribute files; the others stay.
    WriteText(P("c.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir/c.txt").c_str(), 0777));
    WriteText(P("@eaDir/c.txt/user.new"), "new");
    WriteText(P("@eaDir/c.txt/odd:name"), "o");
    WriteText(P("._c.txt"), ad);
    SetAtime(P("@eaDir/c.txt/user.new"), 2000);
    SetAtime(P("._c.txt"), 1000);
    EXPECT_EQ(0, EAUpgrade(P("c.txt").c_str(), "VexoEAStream"));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"user.new", "new"}}),
              StreamAttrs(P("@eaDir/c.txt@VexoEAStream")));
    EXPECT_TRUE(Exists(P("._c.txt")));
    EXPECT_TRUE(Exists(P("@eaDir/c.txt/odd:name")));
    EXPECT_FALSE(Exists(P("@eaDir/c.txt/user.new")));

    // A name too long for a companion: nothing converted, nothing lost.
    const std::string longName = std::string(254, 'l');
    ASSERT_EQ(0, mkdir(P("@eaDir/" + longName).c_str(), 0777));
    WriteText(P("@eaDir/" + longName + "/user.x"), "x");
    EXPECT_EQ(0, EAUpgrade(P(longName).c_str(), "VexoEAStream"));
    EXPECT_TRUE(Exists(P("@eaDir/" + longName + "/user.x")));

    // Other old streams: VEXO:x becomes VEXO@x beside it.
    ASSERT_EQ(0, mkdir(P("@eaDir/d.txt").c_str(), 0777));
    WriteText(P("@eaDir/d.txt/VEXO:thumb"), "t");
    EXPECT_EQ(0, EAUpgrade(P("d.txt").c_str(), "VEXO:thumb"));
    EXPECT_EQ("t", ReadText(P("@eaDir/d.txt/VEXO@thumb")));
    EXPECT_EQ(1, EAUpgrade(P("d.txt").c_str(), "VEXO:thumb"));
    EXPECT_EQ(-1, EAUpgrade(P("d.txt").c_str(), "other"));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
}

// FIFOs that a user put where old metadata files are read (an attribute
// file, a companion, an old resource stream): the upgrade never waits on one
// and converts what is a regular file.
TEST(EaMeta, UpgradeNeverOpensAFifo) {
    EA_SANDBOX_BODY();
    ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
    for (const char *name : {"f.txt", "g.txt", "h.txt"}) {
        WriteText(P(name), "x");
        ASSERT_EQ(0, mkdir(P(std::string("@eaDir/") + name).c_str(), 0777));
    }
    WriteText(P("@eaDir/f.txt/user.one"), "1");
    ASSERT_EQ(0, mkfifo(P("@eaDir/f.txt/user.fifo").c_str(), 0666));
    WriteText(P("@eaDir/g.txt/user.two"), "2");
    ASSERT_EQ(0, mkfifo(P("._g.txt").c_str(), 0666));
    ASSERT_EQ(0, mkfifo(P("@eaDir/h.txt/VEXO:Resource").c_str(), 0666));
    alarm(20);  // an open that blocks would hang here
    EXPECT_EQ(0, EAUpgrade(P("f.txt").c_str(), "VexoEAStream"));
    EXPECT_EQ(0, EAUpgrade(P("g.txt").c_str(), "VexoEAStream"));
    EXPECT_EQ(0, EAUpgrade(P("h.txt").c_str(), "VexoResource"));
    EXPECT_EQ(-3, EACheckAdFile(P("._g.txt").c_str()));
    alarm(0);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"user.one", "1"}}),
              StreamAttrs(P("@eaDir/f.txt@VexoEAStream")));
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"user.two", "2"}}),
              StreamAttrs(P("@eaDir/g.txt@VexoEAStream")));
}

TEST(EaMeta, OldResourceStreamCarriesHiddenAndReadOnly) {
    EA_SANDBOX_BODY();
    if (platform::DosAttrPathSet(kVol, platform::kDosArchiveClear) != 0) {
        GTEST_SKIP() << "no user extended attributes on the fixture's file system";
    }
    struct {
        const char *name;
        std::string stream;
        mode_t modeBefore;
        mode_t modeAfter;
        uint32_t dos;
    } cases[] = {
        {"afp.txt", OldResource(0, 0x0021), 0644, 0444, VEXOST_DOS_HIDDEN},
        {"finder.txt", OldResource(0x4000, -1), 0444, 0444, VEXOST_DOS_HIDDEN},  // no write bits: stays read-only
        {"finder2.txt", OldResource(0x4000, -1), 0600, 0622, VEXOST_DOS_HIDDEN},
        {"plain.txt", OldResource(0, 0), 0600, 0622, 0},
    };
    ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(P(c.name), "x");
        chmod(P(c.name).c_str(), c.modeBefore);
        ASSERT_EQ(0, mkdir(P(std::string("@eaDir/") + c.name).c_str(), 0777));
        WriteText(P(std::string("@eaDir/") + c.name + "/VEXO:Resource"), c.stream);
        EXPECT_EQ(0, EAUpgrade(P(c.name).c_str(), "VexoResource"));
        EXPECT_EQ(c.stream, ReadText(P(std::string("@eaDir/") + c.name + "@VexoResource")));
        EXPECT_FALSE(Exists(P(std::string("@eaDir/") + c.name)));
        EXPECT_EQ(c.modeAfter, Mode(P(c.name)));
        EXPECT_EQ(c.dos, DosBits(P(c.name)) & VEXOST_DOS_HIDDEN);
        EXPECT_EQ(1, EAUpgrade(P(c.name).c_str(), "VexoResource"));
    }
    EXPECT_EQ(2, EAUpgrade(P("none").c_str(), "VexoResource"));
    // Neither entry: the stream moves, the step records 0x4000.
    WriteText(P("bad.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir/bad.txt").c_str(), 0777));
    std::string bad = OldResource(0, -1);
    bad[29] = 3;  // id 9 becomes id 3
    WriteText(P("@eaDir/bad.txt/VEXO:Resource"), bad);
    EXPECT_EQ(0, EAUpgrade(P("bad.txt").c_str(), "VexoResource"));
    EXPECT_EQ(0x4000, VLIBCErrGet());
    EXPECT_TRUE(Exists(P("@eaDir/bad.txt@VexoResource")));
}

TEST(EaMeta, RenameMovesBothStreamsAndRemoveTakesThem) {
    EA_SANDBOX_BODY();
    const bool xattrs = platform::DosAttrPathSet(kVol, platform::kDosArchiveClear) == 0;
    WriteText(P("a.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
    WriteText(P("@eaDir/a.txt@VexoResource"), "r");
    WriteText(P("@eaDir/a.txt@VexoEAStream"), "e");
    WriteText(P("@eaDir/.cover"), "c");
    ASSERT_EQ(0, rename(P("a.txt").c_str(), P("b.txt").c_str()));
    EXPECT_EQ(0, VEXOEARename(P("a.txt").c_str(), P("b.txt").c_str(), FS_TYPE_EXT3, nullptr));
    EXPECT_EQ("r", ReadText(P("@eaDir/b.txt@VexoResource")));
    EXPECT_EQ("e", ReadText(P("@eaDir/b.txt@VexoEAStream")));
    EXPECT_FALSE(Exists(P("@eaDir/a.txt@VexoResource")));
    EXPECT_TRUE(Exists(P("@eaDir")));  // still holds the new streams
    if (xattrs) {
        EXPECT_EQ(uint32_t(VEXOST_DOS_ARCHIVE), DosBits(P("b.txt")) & VEXOST_DOS_ARCHIVE);
    }
    // A per-file folder moves whole.
    ASSERT_EQ(0, mkdir(P("@eaDir/b.txt").c_str(), 0777));
    WriteText(P("@eaDir/b.txt/VEXO@thumb"), "t");
    ASSERT_EQ(0, rename(P("b.txt").c_str(), P("c.txt").c_str()));
    EXPECT_EQ(0, VEXOEARename(P("b.txt").c_str(), P("c.txt").c_str(), FS_TYPE_EXT3, nullptr));
    EXPECT_EQ("t", ReadText(P("@eaDir/c.txt/VEXO@thumb")));
    EXPECT_EQ("r", ReadText(P("@eaDir/c.txt@VexoResource")));

    // Removal takes both layouts; the emptied @eaDir goes with its ".cover".
    EXPECT_EQ(0, VEXOEARemove(P("c.txt").c_str(), FS_TYPE_EXT3, nullptr));
    EXPECT_FALSE(Exists(P("@eaDir")));

    // The keep switch of VEXOEARemoveRFork: only the resource stream goes.
    WriteText(P("k.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
    WriteText(P("@eaDir/k.txt@VexoResource"), "r");
    WriteText(P("@eaDir/k.txt@VexoEAStream"), "e");
    EXPECT_EQ(0, VEXOEARemoveRFork(P("k.txt").c_str(), FS_TYPE_EXT3));
    EXPECT_FALSE(Exists(P("@eaDir/k.txt@VexoResource")));
    EXPECT_TRUE(Exists(P("@eaDir/k.txt@VexoEAStream")));
    // An @eaDir holding anything but ".cover" stays.
    EXPECT_EQ(-1, EARemoveEmptyEADir(P("@eaDir/k.txt@VexoEAStream").c_str()));
    EXPECT_EQ(-1, EARemoveEmptyEADir(P("k.txt").c_str()));
    // HFS+: the metadata goes with the file.
    EXPECT_EQ(0, VEXOEARemove(P("k.txt").c_str(), FS_TYPE_HFSPLUS, nullptr));
    EXPECT_TRUE(Exists(P("@eaDir/k.txt@VexoEAStream")));
}

TEST(EaMeta, RenameBetweenNamesOfOneFileKeepsTheMetadata) {
    EA_SANDBOX_BODY();
    WriteText(P("a.txt"), "x");
    ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
    ASSERT_EQ(0, mkdir(P("@eaDir/a.txt").c_str(), 0777));
    WriteText(P("@eaDir/a.txt/VEXO@thumb"), "t");
    // The destination folder is the same folder (as two spellings of one name
    // on a caseless volume): nothing is removed first.
    EXPECT_EQ(0, EARenameStream(0, P("a.txt").c_str(), P("a.txt/").c_str(), nullptr));
    EXPECT_EQ("t", ReadText(P("@eaDir/a.txt/VEXO@thumb")));
    EXPECT_EQ(-1, EARenameStream(2, P("a.txt").c_str(), P("b").c_str(), nullptr));
    EXPECT_EQ(-1, EARenameStream(1, P("a.txt").c_str(), P("b").c_str(), nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // A different destination folder is replaced.
    ASSERT_EQ(0, mkdir(P("@eaDir/b.txt").c_str(), 0777));
    WriteText(P("@eaDir/b.txt/stale"), "s");
    ASSERT_EQ(0, mkdir(P("@eaDir/c.txt").c_str(), 0777));
    WriteText(P("@eaDir/c.txt/VEXO@thumb"), "c");
    EXPECT_EQ(0, EARenameStream(0, P("c.txt").c_str(), P("b.txt").c_str(), nullptr));
    EXPECT_FALSE(Exists(P("@eaDir/b.txt/stale")));
    EXPECT_EQ("c", ReadText(P("@eaDir/b.txt/VEXO@thumb")));
}

TEST(EaMeta, CompanionsFollowTheFileOnFatAndNtfs) {
    EA_SANDBOX_BODY();
    WriteText(P("a.txt"), "x");
    WriteText(P("._a.txt"), "ad");
    WriteText(P("._b.txt"), "stale");
    EXPECT_EQ(0, VEXOEARename(P("a.txt").c_str(), P("b.txt").c_str(), FS_TYPE_VFAT, nullptr));
    EXPECT_EQ("ad", ReadText(P("._b.txt")));
    EXPECT_FALSE(Exists(P("._a.txt")));
    EXPECT_EQ(0, VEXOEARemove(P("b.txt").c_str(), FS_TYPE_NTFS, nullptr));
    EXPECT_FALSE(Exists(P("._b.txt")));
    EXPECT_EQ(0, VEXOEARemove(P(std::string(254, 'n')).c_str(), FS_TYPE_NTFS, nullptr));
    EXPECT_EQ(-1, VEXOEARename(nullptr, "b", -1, nullptr));
}

// Companion paths of 4,093 to 4,096 bytes: those that fit the 4,096-byte
// buffer go with their file; the next is refused, and the companion of the
// file its cut name would give ("._" and the name less its last byte) stays.
TEST(EaMeta, CompanionThatDoesNotFitIsNeverAnothersOnFatAndNtfs) {
    EA_SANDBOX_BODY();
    std::string dir = P("");
    dir.pop_back();
    while (dir.size() < 4096 - 2 - 1 - 40) {
        dir += "/" + std::string(std::min<size_t>(200, 4096 - 2 - 1 - 40 - dir.size()), 'd');
        ASSERT_EQ(0, mkdir(dir.c_str(), 0777)) << dir.size();
    }
    const struct {
        size_t companion;
        char letter;
        bool fits;
    } rows[] = {{4093, 'a', true}, {4094, 'b', true}, {4095, 'c', true}, {4096, 'e', false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.companion);
        const std::string stem(r.companion - 2 - dir.size() - 2, r.letter);
        const std::string file = dir + "/" + stem + "x", own = dir + "/._" + stem + "x";
        const std::string other = dir + "/._" + stem;  // the cut name
        ASSERT_EQ(r.companion, own.size());
        WriteText(file, "x");
        WriteText(dir + "/" + stem, "other");
        WriteText(other, "other's");
        if (r.fits) {
            WriteText(own, "ad");
        }
        char out[VEXO_EA_PATH_MAX];
        VLIBCErrSet(0, "", 0);
        EXPECT_EQ(r.fits ? 0 : -1, EAAdPath(file.c_str(), out, sizeof out));
        EXPECT_EQ(r.fits ? own : "", std::string(out));
        EXPECT_EQ(r.fits ? 0 : 0xC300, VLIBCErrGet());
        EXPECT_EQ(0, VEXOEARemove(file.c_str(), r.letter == 'a' ? FS_TYPE_VFAT : FS_TYPE_NTFS, nullptr));
        EXPECT_FALSE(Exists(own));
        EXPECT_EQ("other's", ReadText(other));
    }
}

TEST(EaMeta, ExtendedAttributes) {
    EA_SANDBOX_BODY();
    WriteText(P("a.txt"), "x");
    sharetest::List l;
    ASSERT_EQ(0, VLIBCSzListPush(&l.p, "stale"));
    ASSERT_EQ(0, EAXattrEnum(P("a.txt").c_str(), &l.p));
    const bool xattrs = setxattr(P("a.txt").c_str(), "user.k", "v", 1, 0) == 0;
    if (xattrs) {
        EXPECT_TRUE(l.Items().empty());
        ASSERT_EQ(0, EAXattrSet(P("a.txt").c_str(), "user.two", "22", 2, 0));
        ASSERT_EQ(0, EAXattrEnum(P("a.txt").c_str(), &l.p));
        auto names = l.Items();
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"user.k", "user.two"}), names);
        char buf[8];
        EXPECT_EQ(2, EAXattrGet(P("a.txt").c_str(), "user.two", nullptr, 0));
        EXPECT_EQ(2, EAXattrGet(P("a.txt").c_str(), "user.two", buf, sizeof buf));
    }
    // The resource fork: no <file>/rsrc on this kernel.
    char fork[8];
    EXPECT_EQ(-1, EAXattrGet(P("a.txt").c_str(), "com.apple.ResourceFork", fork, sizeof fork));
    EXPECT_EQ(-1, EAXattrGet(P("nofile").c_str(), "com.apple.ResourceFork", fork, sizeof fork));
    EXPECT_EQ(0x0700, VLIBCErrGet());
    EXPECT_EQ(-1, EAXattrSet(P("a.txt").c_str(), "com.apple.ResourceFork", "f", 1, 0));
    EXPECT_EQ(-1, EAXattrGet(P("a.txt").c_str(), "user.k", nullptr, -1));
    EXPECT_TRUE(sb.SyslogHas("Invaild Argument (((0 < cbValue && NULL != szValue) || 0 == cbValue))=[0]"));
}

}  // namespace

// Entries that a share's user plants where root opens, copies, moves or removes the share's
// files and their metadata: a FIFO, a link to a file of root's outside the share, a link to a
// folder of root's.  Each call comes back in time with its failure (or with the name replaced
// by a file of its own), writes nothing through the link, and leaves the targets as they were.
TEST(SharePaths, PlantedEntriesAreNeitherFollowedNorWaitedOn) {
    EA_SANDBOX_BODY();
    using vexotest::Planted;
    auto opened = [](int fd) {
        if (fd < 0) {
            return -1;
        }
        const bool wrote = write(fd, "forged", 6) == 6;
        close(fd);
        return wrote ? 1 : 2;
    };
    const std::string f = P("f");
    struct Row {
        const char *what;
        std::string planted;  // where the entry goes
        std::function<int()> call;
        int want;           // what the call returns (its low byte)
        std::string absent;  // what the call must not make ("" for nothing)
        std::string holds = "";  // where the old stream must be afterwards (the entry replaced)
    } rows[] = {
        {"EAOpen reading a stream", P("@eaDir/f@VexoEAStream"),
         [&] { return opened(EAOpen(1, f.c_str(), "VexoEAStream", O_RDONLY)); }, 255, ""},
        {"EAOpen writing a stream", P("@eaDir/f@VexoEAStream"),
         [&] { return opened(EAOpen(1, f.c_str(), "VexoEAStream", O_WRONLY | O_CREAT | O_TRUNC)); }, 255, ""},
        {"EAOpen creating a stream in @eaDir", P("@eaDir"),
         [&] { return opened(EAOpen(1, f.c_str(), "VexoResource", O_RDWR | O_CREAT)); }, 255, ""},
        {"EAOpen of the old per-file folder (upgrade)", P("@eaDir/f"),
         [&] { return opened(EAOpen(1, f.c_str(), "VexoEAStream", O_RDONLY)); }, 255, P("@eaDir/f@VexoEAStream")},
        {"EARemovePath of the per-file folder", P("@eaDir/f"), [&] { return EARemovePath(0, f.c_str()); }, 0, ""},
        {"EAArchiveBitSet", P("x"), [&] { return EAArchiveBitSet(P("x").c_str()); }, 255, ""},
        {"EACopyAdoubleV2 from a companion", P("._src"),
         [&] { return EACopyAdoubleV2(P("._src").c_str(), P("out").c_str(), VEXO_EA_AD_TO_STREAM); }, 254,
         P("out")},
        {"EACopyAdoubleV2 plain, at the source", P("src"),
         [&] { return EACopyAdoubleV2(P("src").c_str(), P("out").c_str(), VEXO_EA_AD_PLAIN); }, 255, P("out")},
        {"EACopyAdoubleV2 plain, at the destination", P("out"),
         [&] { return EACopyAdoubleV2(f.c_str(), P("out").c_str(), VEXO_EA_AD_PLAIN); }, 0, ""},
        {"VEXOEACopy moving the per-file folder", P("@eaDir/t"),
         [&] { return VEXOEACopy(f.c_str(), P("t").c_str(), 1, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0); }, 0, "",
         P("@eaDir/t/VEXO:thumb")},
        {"CopyOpenAndCheckIsRegular reading", P("x"),
         [&] {
             struct stat st {};
             return opened(CopyOpenAndCheckIsRegular(P("x").c_str(), O_RDONLY, 0, &st, nullptr));
         },
         255, ""},
        {"CopyOpenAndCheckIsRegular writing", P("x"),
         [&] {
             struct stat st {};
             return opened(CopyOpenAndCheckIsRegular(P("x").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, &st, nullptr));
         },
         255, ""},
        {"VEXOCopyDirectory of the folder", P("d"),
         [&] { return VEXOCopyDirectory(P("d").c_str(), P("copy").c_str(), nullptr); }, 255, P("copy/root.conf")},
    };
    for (const Row &row : rows) {
        for (Planted p : {Planted::kFifo, Planted::kLinkToRoot, Planted::kLinkToFolder}) {
            SCOPED_TRACE(std::string(row.what) + " over a " + vexotest::PlantedName(p));
            // A share folder afresh: the file, its per-file folder holding one old stream,
            // and the entry planted.
            std::filesystem::remove_all(kVol);
            ASSERT_EQ(0, mkdir(kVol, 0777));
            ASSERT_EQ(0, mkdir(P("@eaDir").c_str(), 0777));
            WriteText(f, "data");
            ASSERT_EQ(0, mkdir(P("@eaDir/f").c_str(), 0777));
            WriteText(P("@eaDir/f/VEXO:thumb"), "moved");
            WriteText(P("t"), "data");
            std::filesystem::remove_all(row.planted);
            vexotest::Plant(row.planted, p, "root's text\n");
            const std::string before = vexotest::TargetsDigest();
            EXPECT_EQ(row.want, vexotest::CallBounded(row.call));
            if (row.holds.empty()) {
                vexotest::ExpectSafe(row.planted, p, before);
            } else {
                // The entry gave way to a folder of the share's own, made anew.
                EXPECT_EQ(before, vexotest::TargetsDigest());
                struct stat st {};
                EXPECT_TRUE(lstat(row.planted.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            }
            if (!row.absent.empty()) {
                EXPECT_FALSE(Exists(row.absent)) << row.absent;
            }
            if (!row.holds.empty()) {
                EXPECT_EQ("moved", ReadText(row.holds)) << "moved into a folder of the share's own";
            }
        }
    }
}
