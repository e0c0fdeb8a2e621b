// Links that a share's user puts where root copies or moves files and their metadata: at a
// destination's "@eaDir", at a file's name in it, or in place of a folder on the way to a file.
// Root never removes, makes, changes or reads through them, and the copy still ends as it should.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "account_fixture.h"
#include "copy_fixture.h"
#include "ea_fixture.h"
#include "tools/planted_entry.h"
#include "tools/service_standins.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/eas.h"
#include "vexo/fs.h"
#include "vlibc/err.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using eatest::Exists;
using eatest::Mode;

constexpr char kShare[] = "/volume1/docs";
// A folder of root's that stands for one like /etc.
constexpr char kVictim[] = "/srv/victim/etc";

std::string S(const std::string &rel) { return std::string(kShare) + "/" + rel; }

#define LINK_SANDBOX_BODY()                                                                            \
    VEXO_REQUIRE_SANDBOX();                                                                            \
    vexotest::Sandbox sb;                                                                              \
    accounttest::PlaceAccounts(sb);                                                                    \
    vexotest::PlaceRecordingStandins(sb, {VEXO_EA_ACL_TOOL});                                          \
    sb.MakeDir(kShare, 0777);                                                                          \
    VEXO_SANDBOX_BODY(sb)

// The victim folder afresh: root's, 0755, holding its passwd.
void MakeVictim() {
    std::filesystem::remove_all("/srv/victim");
    mkdir("/srv", 0755);
    ASSERT_EQ(0, mkdir("/srv/victim", 0755));
    ASSERT_EQ(0, mkdir(kVictim, 0755));
    WriteText(std::string(kVictim) + "/passwd", "root:x:0:0\n");
}

void ExpectVictimUntouched() {
    EXPECT_EQ("root:x:0:0\n", ReadText(std::string(kVictim) + "/passwd"));
    EXPECT_EQ(0755u, Mode(kVictim));
    std::error_code ec;
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(kVictim, ec), {})) << "nothing made there";
}

// A user's file named like the victim, with an old per-file folder of its own, copied by root
// into a folder where the user has put a link at "@eaDir" (or at the file's name in it).  The
// data arrive; the victim keeps its files and its mode; the failed metadata step is logged.
TEST(EaLinks, AtTheDestinationsMetadataFolderNothingIsRemovedOrMade) {
    LINK_SANDBOX_BODY();
    struct Case {
        const char *what;
        std::function<void()> plant;
        bool metadataCopied;  // the link gave way to a folder of root's holding the copy
    } cases[] = {
        {"a link at @eaDir", [] { ASSERT_EQ(0, symlink("/srv/victim", S("dst/@eaDir").c_str())); }, false},
        {"a link at the file's folder in @eaDir",
         [] {
             ASSERT_EQ(0, mkdir(S("dst/@eaDir").c_str(), 0777));
             ASSERT_EQ(0, symlink(kVictim, S("dst/@eaDir/etc").c_str()));
         },
         true},
        {"a deep tree ending in a link, in the file's folder in @eaDir",
         [] {
             ASSERT_EQ(0, mkdir(S("dst/@eaDir").c_str(), 0777));
             ASSERT_TRUE(vexotest::MakeDeep(S("dst/@eaDir/etc"), 40));
             std::string deep = S("dst/@eaDir/etc");
             for (int i = 1; i < 40; ++i) {
                 deep += "/d";
             }
             ASSERT_EQ(0, symlink(kVictim, (deep + "/link").c_str()));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeVictim();
        std::filesystem::remove_all(S(""));
        ASSERT_EQ(0, mkdir(kShare, 0777));
        for (const char *d : {"src", "src/@eaDir", "src/@eaDir/etc", "dst"}) {
            ASSERT_EQ(0, mkdir(S(d).c_str(), 0777));
        }
        WriteText(S("src/etc"), "the user's data");
        WriteText(S("src/@eaDir/etc/VEXO:thumb"), "thumb");
        c.plant();
        vexotest::TakeStandinCalls();
        EXPECT_EQ(0, VEXOFileCopy(S("src/etc").c_str(), S("dst/etc").c_str(), nullptr));
        EXPECT_EQ("the user's data", ReadText(S("dst/etc")));
        ExpectVictimUntouched();
        struct stat st {};
        if (c.metadataCopied) {
            EXPECT_EQ("thumb", ReadText(S("dst/@eaDir/etc/VEXO:thumb")));
            ASSERT_EQ(0, lstat(S("dst/@eaDir/etc").c_str(), &st));
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(0777u, st.st_mode & 07777);
            EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(S("dst/@eaDir/etc")), {}));
        } else {
            ASSERT_EQ(0, lstat(S("dst/@eaDir").c_str(), &st));
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the user's link is left as it was";
            EXPECT_TRUE(sb.SyslogStarts("Failed to rm -rf /volume1/docs/dst/@eaDir/etc."));
            for (const std::string &call : vexotest::TakeStandinCalls()) {
                EXPECT_EQ(std::string::npos, call.find("/srv/")) << call;
            }
        }
    }
}

// The user's own file moved from an ext volume to a FAT one, from a folder where the user has
// put a link at "@eaDir" to another share's metadata folder holding streams and an old folder
// under the same name: the move's clean-up removes nothing there, and the conversion that would
// read through the link fails and is logged.
TEST(EaLinks, TheCleanUpOfAMoveRemovesNothingThroughTheSourcesLink) {
    LINK_SANDBOX_BODY();
    const std::string other = "/volume1/other/@eaDir";
    for (const char *d : {"/volume1/other", "/volume1/other/@eaDir", "/volume1/other/@eaDir/f"}) {
        ASSERT_EQ(0, mkdir(d, 0777));
    }
    const std::string resource = copytest::Ad2(std::string(16, ' '), std::string(32, 'F'), "fork");
    WriteText(other + "/f@VexoResource", resource);
    WriteText(other + "/f@VexoEAStream", "their attributes");
    WriteText(other + "/f/VEXO:thumb", "their thumb");
    for (const char *d : {"mine", "out"}) {
        ASSERT_EQ(0, mkdir(S(d).c_str(), 0777));
    }
    WriteText(S("mine/f"), "data");
    ASSERT_EQ(0, symlink(other.c_str(), S("mine/@eaDir").c_str()));
    EXPECT_EQ(-1, VEXOEACopy(S("mine/f").c_str(), S("out/f").c_str(), 1, 0, FS_TYPE_EXT3, FS_TYPE_VFAT, 0, 0));
    EXPECT_TRUE(sb.SyslogStarts("Failed to copy /volume1/docs/mine/@eaDir/f@VexoResource to"));
    EXPECT_EQ(resource, ReadText(other + "/f@VexoResource"));
    EXPECT_EQ("their attributes", ReadText(other + "/f@VexoEAStream"));
    EXPECT_EQ("their thumb", ReadText(other + "/f/VEXO:thumb"));
    EXPECT_FALSE(Exists(S("out/._f")));
}

// A link in place of a folder on the way to a share's file (O_NOFOLLOW guards the last name
// only): each step that reads, writes, makes, moves or removes below the share's folder refuses
// it, and nothing in the folder it leads to is read into the share, changed, made or removed.
TEST(EaLinks, AFolderOnTheWayThatIsALinkIsNeverFollowed) {
    LINK_SANDBOX_BODY();
    const std::string viaLink = S("sub/root.conf");  // sub -> /srv/planted, root's own
    const std::string victimMeta = std::string(vexotest::kTargetFolder) + "/@eaDir";
    struct Row {
        const char *what;
        std::function<int()> call;
        int want;  // the call's result (its low byte)
    } rows[] = {
        {"CopyOpenAndCheckIsRegular reading",
         [&] {
             struct stat st {};
             const int fd = CopyOpenAndCheckIsRegular(viaLink.c_str(), O_RDONLY, 0, &st, nullptr);
             return fd < 0 ? -1 : (close(fd), 0);
         },
         255},
        {"CopyOpenAndCheckIsRegular creating",
         [&] {
             struct stat st {};
             const int fd = CopyOpenAndCheckIsRegular(S("sub/new").c_str(), O_WRONLY | O_CREAT, 0666, &st, nullptr);
             return fd < 0 ? -1 : (close(fd), 0);
         },
         255},
        {"EACheckAdFile", [&] { return EACheckAdFile(S("sub/._root.conf").c_str()); }, 253},
        {"EAArchiveBitSet", [&] { return EAArchiveBitSet(viaLink.c_str()); }, 255},
        {"EAXattrSet", [&] { return EAXattrSet(viaLink.c_str(), "user.planted", "v", 1, 0); }, 255},
        {"EACopyAdoubleV2 into a stream there",
         [&] { return EACopyAdoubleV2(S("._f").c_str(), S("sub/new").c_str(), VEXO_EA_AD_TO_STREAM); }, 254},
        {"EACopyAdoubleV2 from a companion there",
         [&] { return EACopyAdoubleV2(S("sub/._root.conf").c_str(), S("out").c_str(), VEXO_EA_AD_TO_STREAM); }, 254},
        {"EACopyStreamFile from there, moving",
         [&] { return EACopyStreamFile(viaLink.c_str(), S("f").c_str(), VEXO_EA_STREAM_ATTR, 1); }, 255},
        {"EACopyStreamFile to there",
         [&] { return EACopyStreamFile(S("f").c_str(), S("sub/new").c_str(), VEXO_EA_STREAM_ATTR, 0); }, 255},
        {"the companion of an ext-to-FAT attribute copy",
         [&] { return EACopyByFSType(S("f").c_str(), S("sub/new").c_str(), 0, FS_TYPE_EXT3, FS_TYPE_VFAT) < 0 ? 1 : 0; }, 1},
        {"EAUpgrade of the old resource stream there (OpenOldFile)",
         [&] { return EAUpgrade(viaLink.c_str(), VEXO_EA_STREAM_RESOURCE); }, 255},
        {"EAOpen creating a stream there",
         [&] {
             const int fd = EAOpen(1, S("sub/new").c_str(), VEXO_EA_STREAM_ATTR, O_RDWR | O_CREAT);
             return fd < 0 ? -1 : (close(fd), 0);
         },
         255},
        {"EAMkdir there", [&] { return EAMkdir(1, S("sub/@eaDir/new").c_str()); }, 255},
        {"EARemovePath there", [&] { return EARemovePath(1, viaLink.c_str()) == 0 ? 0 : 1; }, 0},
        {"VEXOEACopy moving from there, ext to ext",
         [&] { return VEXOEACopy(viaLink.c_str(), S("t").c_str(), 1, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0); }, 255},
        {"a file moved from there",
         [&] {
             VEXO_COPY_OPTION opt {};
             opt.move = 1;
             return VEXOFileCopy(viaLink.c_str(), S("stolen").c_str(), &opt);
         },
         255},
        {"a file copied there",
         [&] { return VEXOFileCopy(S("f").c_str(), S("sub/new").c_str(), nullptr); }, 255},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(S(""));
        ASSERT_EQ(0, mkdir(kShare, 0777));
        ASSERT_EQ(0, mkdir(S("@eaDir").c_str(), 0777));
        WriteText(S("f"), "data");
        WriteText(S("t"), "data");
        {
            // An attribute stream of f with one attribute, for the copy to a companion.
            const int fd = EAOpen(1, S("f").c_str(), VEXO_EA_STREAM_ATTR, O_RDWR | O_CREAT);
            ASSERT_GE(fd, 0);
            VEXO_EAS *h = VEXOEASOpen(fd, VEXO_EAS_LOCK_WRITE);
            ASSERT_NE(nullptr, h);
            EXPECT_LE(0, VEXOEASWrite(h, "user.k", "v", 1, 0, VEXO_EAS_REPLACE));
            VEXOEASClose(h);
            close(fd);
        }
        WriteText(S("._f"), eatest::Companion());
        vexotest::Plant(S("sub"), vexotest::Planted::kLinkToFolder, "root's text\n");
        // Root's own metadata beside root's files: a companion, a stream and an old folder.
        std::filesystem::remove_all(victimMeta);
        WriteText(std::string(vexotest::kTargetFolder) + "/._root.conf", eatest::Companion());
        ASSERT_EQ(0, mkdir(victimMeta.c_str(), 0700));
        WriteText(victimMeta + "/root.conf@VexoEAStream", "root's stream");
        ASSERT_EQ(0, mkdir((victimMeta + "/root.conf").c_str(), 0700));
        WriteText(victimMeta + "/root.conf/VEXO:Resource", eatest::OldResource(0, 0x0021));
        WriteText(victimMeta + "/root.conf/VEXO:thumb", "root's thumb");
        const std::string before = vexotest::TargetsDigest();
        EXPECT_EQ(row.want, vexotest::CallBounded(row.call));
        EXPECT_EQ(before, vexotest::TargetsDigest());
        EXPECT_EQ("root's stream", ReadText(victimMeta + "/root.conf@VexoEAStream"));
        EXPECT_EQ("root's thumb", ReadText(victimMeta + "/root.conf/VEXO:thumb"));
        EXPECT_TRUE(Exists(victimMeta + "/root.conf/VEXO:Resource"));
        EXPECT_EQ(0700u, Mode(victimMeta));
        EXPECT_EQ(eatest::Companion(), ReadText(std::string(vexotest::kTargetFolder) + "/._root.conf"));
        for (const char *leaked : {"stolen", "out", "@eaDir/f@VexoEAStream", "@eaDir/t/VEXO:thumb"}) {
            EXPECT_FALSE(Exists(S(leaked)) && ReadText(S(leaked)).find("root's") != std::string::npos) << leaked;
        }
    }
}

}  // namespace
