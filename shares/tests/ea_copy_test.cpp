// The Mac metadata conversions of copies: AppleDouble companions against
// resource streams byte for byte, and VEXOEACopy for each pair of volume kinds
// (given explicitly, on a tmpfs volume in the sandbox).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "copy_fixture.h"
#include "ea_fixture.h"
#include "sandbox/sandbox.h"
#include "tools/acl_standin.h"
#include "vexo/ea.h"
#include "vexo/fs.h"

namespace {

using copytest::Ad2;
using copytest::Attrs;
using coretest::ReadText;
using coretest::WriteText;
using eatest::Exists;

const std::string kFiller = "MacFillerBytes!!";
const std::string kFinder = std::string("TEXTttxt\x01\x00", 10) + std::string(22, '\x07');
const Attrs kThree = {{"user.color", "red"}, {"com.example.tag", std::string(40, 't')}, {"user.empty", "x"}};

std::string Fork(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = char('a' + i % 26);
    }
    return s;
}

Attrs Sorted(Attrs a) {
    std::sort(a.begin(), a.end());
    return a;
}

void MountTmpfs(const char *szAt) {
    mkdir(szAt, 0777);
    ASSERT_EQ(0, mount("tmpfs", szAt, "tmpfs", 0, "size=64m")) << strerror(errno);
}

void MkdirP(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), 0777);
        }
    }
}

TEST(EaCopyAdouble, ConvertsCompanionsAndStreamsByteForByte) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    MountTmpfs("/volume1");
    const std::string d = "/volume1/ad";
    MkdirP(d);

    // A Mac companion with three attributes inside its Finder entry and a
    // 500-byte fork behind them gives the two-entry stream of 582 bytes.
    copytest::WriteAdWithAttrs(d + "/._report.doc", Ad2(kFiller, kFinder, Fork(500)), kThree);
    ASSERT_GT(ReadText(d + "/._report.doc").size(), 582u);
    EXPECT_EQ(0, EACopyAdoubleV2((d + "/._report.doc").c_str(), (d + "/res").c_str(), VEXO_EA_AD_TO_STREAM));
    const std::string res = ReadText(d + "/res");
    EXPECT_EQ(582u, res.size());
    EXPECT_EQ(Ad2(kFiller, kFinder, Fork(500)), res);
    EXPECT_EQ(0777u, eatest::Mode(d + "/res"));
    // And back into a companion: the same bytes.
    EXPECT_EQ(0, EACopyAdoubleV2((d + "/res").c_str(), (d + "/._back").c_str(), VEXO_EA_AD_TO_COMPANION));
    EXPECT_EQ(res, ReadText(d + "/._back"));

    // The placeholder fork counts as empty.
    std::string blank = std::string(16, 'h') + VEXO_EA_AD_PLACEHOLDER + std::string(38, 'z');
    WriteText(d + "/._blank", Ad2(kFiller, kFinder, blank));
    EXPECT_EQ(0, EACopyAdoubleV2((d + "/._blank").c_str(), (d + "/res2").c_str(), VEXO_EA_AD_TO_STREAM));
    EXPECT_EQ(Ad2(kFiller, kFinder, ""), ReadText(d + "/res2"));

    // Version 1 and a count of three entries are refused; nothing is left.
    std::string v1 = Ad2(kFiller, kFinder, "f");
    copytest::Put32(v1, 4, 0x00010000);
    WriteText(d + "/._v1", v1);
    EXPECT_EQ(-1, EACopyAdoubleV2((d + "/._v1").c_str(), (d + "/res3").c_str(), VEXO_EA_AD_TO_STREAM));
    EXPECT_TRUE(sb.SyslogHas("Apple double v1 doens't support now"));
    std::string three = Ad2(kFiller, kFinder, "f");
    three[25] = 3;
    three.insert(50, std::string(12, '\0'));
    WriteText(d + "/._three", three);
    EXPECT_EQ(-5, EACopyAdoubleV2((d + "/._three").c_str(), (d + "/res4").c_str(), VEXO_EA_AD_TO_STREAM));
    EXPECT_FALSE(Exists(d + "/res3"));
    EXPECT_FALSE(Exists(d + "/res4"));

    // Companion names: "Icon\r" gets none, a reserved character is refused.
    EXPECT_EQ(-32, EACopyAdoubleV2((d + "/res").c_str(), (d + "/._ICON\r").c_str(), VEXO_EA_AD_TO_COMPANION));
    EXPECT_EQ(-33, EACopyAdoubleV2((d + "/res").c_str(), (d + "/._a:b").c_str(), VEXO_EA_AD_TO_COMPANION));
    EXPECT_FALSE(Exists(d + "/._ICON\r"));
    EXPECT_FALSE(Exists(d + "/._a:b"));
    // Nothing to convert is no failure.
    EXPECT_EQ(0, EACopyAdoubleV2((d + "/._none").c_str(), (d + "/res5").c_str(), VEXO_EA_AD_TO_STREAM));
    EXPECT_FALSE(Exists(d + "/res5"));
}

// The metadata of a file on an ext volume: both streams.
void PlaceStreams(const std::string &file, const Attrs &attrs, const std::string &fork) {
    const std::string dir = file.substr(0, file.rfind('/'));
    const std::string name = file.substr(file.rfind('/') + 1);
    MkdirP(dir + "/@eaDir");
    WriteText(file, "data");
    if (!fork.empty()) {
        WriteText(dir + "/@eaDir/" + name + "@VexoResource", Ad2(VEXO_EA_AD_FILLER, kFinder, fork));
    }
    if (!attrs.empty()) {
        copytest::WriteAdWithAttrs(dir + "/@eaDir/" + name + "@VexoEAStream", Ad2(std::string(16, '\0'), "", ""),
                                   attrs);
    }
}

TEST(EaCopy, ConvertsBetweenEachPairOfKinds) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    vexotest::PlaceAclToolStandin(sb);
    VEXO_SANDBOX_BODY(sb);
    MountTmpfs("/volume1");
    for (const char *d : {"/volume1/n", "/volume1/e", "/volume1/f", "/volume1/h"}) {
        MkdirP(d);
    }

    // NTFS to ext: the companion becomes the resource stream, its attributes the attribute stream.
    WriteText("/volume1/n/report.doc", "doc");
    copytest::WriteAdWithAttrs("/volume1/n/._report.doc", Ad2(kFiller, kFinder, Fork(500)), kThree);
    WriteText("/volume1/e/report.doc", "doc");
    EXPECT_EQ(0, VEXOEACopy("/volume1/n/report.doc", "/volume1/e/report.doc", 0, 0, FS_TYPE_NTFS, FS_TYPE_EXT3, 0, 0));
    EXPECT_EQ(Ad2(kFiller, kFinder, Fork(500)), ReadText("/volume1/e/@eaDir/report.doc@VexoResource"));
    EXPECT_EQ(Sorted(kThree), Sorted(eatest::StreamAttrs("/volume1/e/@eaDir/report.doc@VexoEAStream")));
    EXPECT_TRUE(Exists("/volume1/n/._report.doc"));

    // Ext to FAT: a companion under the FAT-safe name, with both parts.
    PlaceStreams("/volume1/e/x:y.txt", kThree, Fork(70));
    WriteText("/volume1/f/x-y.txt", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/e/x:y.txt", "/volume1/f/x-y.txt", 0, 0, FS_TYPE_EXT3, FS_TYPE_VFAT, 0, 0));
    EXPECT_EQ((copytest::AdParts {kFinder, Fork(70)}), copytest::ReadAd("/volume1/f/._x-y.txt"));
    EXPECT_EQ(Sorted(kThree), Sorted(eatest::StreamAttrs("/volume1/f/._x-y.txt")));
    // ... and only the attributes, without a resource stream, copy nothing at all.
    PlaceStreams("/volume1/e/attrs.txt", kThree, "");
    WriteText("/volume1/f/attrs.txt", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/e/attrs.txt", "/volume1/f/attrs.txt", 0, 0, FS_TYPE_EXT3, FS_TYPE_VFAT, 0, 0));
    EXPECT_FALSE(Exists("/volume1/f/._attrs.txt"));
    // "Icon\r" gets no companion.
    PlaceStreams("/volume1/e/Icon\r", {}, Fork(3));
    EXPECT_EQ(-1, VEXOEACopy("/volume1/e/Icon\r", "/volume1/f/Icon\r", 0, 0, FS_TYPE_EXT3, FS_TYPE_VFAT, 0, 0));
    EXPECT_FALSE(Exists("/volume1/f/._Icon\r"));

    // Ext to ext: both streams as they are, and the old per-file folder into a
    // fresh one with mode 0777.
    PlaceStreams("/volume1/e/t.txt", kThree, Fork(9));
    MkdirP("/volume1/e/@eaDir/t.txt");
    WriteText("/volume1/e/@eaDir/t.txt/VEXO@thumb", "thumb");
    MkdirP("/volume1/h/@eaDir/t.txt");
    WriteText("/volume1/h/@eaDir/t.txt/stale", "old");
    WriteText("/volume1/h/t.txt", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/e/t.txt", "/volume1/h/t.txt", 0, 0, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0));
    EXPECT_EQ(ReadText("/volume1/e/@eaDir/t.txt@VexoResource"), ReadText("/volume1/h/@eaDir/t.txt@VexoResource"));
    EXPECT_EQ(ReadText("/volume1/e/@eaDir/t.txt@VexoEAStream"), ReadText("/volume1/h/@eaDir/t.txt@VexoEAStream"));
    EXPECT_EQ("thumb", ReadText("/volume1/h/@eaDir/t.txt/VEXO@thumb"));
    EXPECT_EQ(0777u, eatest::Mode("/volume1/h/@eaDir/t.txt/VEXO@thumb"));
    EXPECT_FALSE(Exists("/volume1/h/@eaDir/t.txt/stale"));

    // Ext to HFS+ of a stream this module wrote (two entries): the attributes
    // reach the file, the fork does not.
    PlaceStreams("/volume1/e/mac.txt", {{"user.one", "1"}}, Fork(5));
    WriteText("/volume1/h/mac.txt", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/e/mac.txt", "/volume1/h/mac.txt", 0, 0, FS_TYPE_EXT3, FS_TYPE_HFSPLUS, 0, 0));
    char value[8] = {};
    EXPECT_EQ(1, getxattr("/volume1/h/mac.txt", "user.one", value, sizeof value));
    EXPECT_STREQ("1", value);

    // Moving ext to FAT leaves nothing of the metadata behind, not even the emptied @eaDir.
    MkdirP("/volume1/m");
    PlaceStreams("/volume1/m/mv.txt", kThree, Fork(4));
    MkdirP("/volume1/m/@eaDir/mv.txt");
    WriteText("/volume1/m/@eaDir/mv.txt/VEXO@thumb", "thumb");
    WriteText("/volume1/f/mv.txt", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/m/mv.txt", "/volume1/f/mv.txt", 1, 0, FS_TYPE_EXT3, FS_TYPE_VFAT, 0, 0));
    EXPECT_EQ((copytest::AdParts {kFinder, Fork(4)}), copytest::ReadAd("/volume1/f/._mv.txt"));
    EXPECT_FALSE(Exists("/volume1/m/@eaDir")) << sb.Run({"/bin/ls", "-laR", "/volume1/m"}).out;

    // A FAT name too long to carry a companion: logged, and no failure.
    const std::string longName = "/volume1/n/" + std::string(254, 'L');
    WriteText(longName, "x");
    EXPECT_EQ(0, VEXOEACopy(longName.c_str(), "/volume1/e/long", 0, 0, FS_TYPE_VFAT, FS_TYPE_EXT3, 0, 0));
    EXPECT_TRUE(sb.SyslogHas("filename too long: [" + longName + "]."));
}

// The destination's streams are written as new files and renamed into
// place: a link or another file's hard link at a stream path is replaced,
// never written through; a link in place of "@eaDir" is not followed, and a
// move keeps the streams it could not copy.  Companions copied between FAT or
// NTFS volumes likewise.
TEST(EaCopy, StreamsNeverWriteThroughPlantedLinks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    vexotest::PlaceAclToolStandin(sb);
    VEXO_SANDBOX_BODY(sb);
    MountTmpfs("/volume1");
    for (const char *d : {"/volume1/s", "/volume1/d/@eaDir", "/volume1/e", "/volume1/elsewhere"}) {
        MkdirP(d);
    }
    WriteText("/volume1/victim", "precious");
    WriteText("/volume1/other", "another file");
    PlaceStreams("/volume1/s/f", kThree, Fork(9));
    const std::string attrs = ReadText("/volume1/s/@eaDir/f@VexoEAStream");
    const std::string resource = ReadText("/volume1/s/@eaDir/f@VexoResource");
    ASSERT_EQ(0, symlink("/volume1/victim", "/volume1/d/@eaDir/f@VexoEAStream"));
    ASSERT_EQ(0, link("/volume1/other", "/volume1/d/@eaDir/f@VexoResource"));
    WriteText("/volume1/d/f", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/s/f", "/volume1/d/f", 0, 0, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0));
    EXPECT_EQ("precious", ReadText("/volume1/victim"));
    EXPECT_EQ("another file", ReadText("/volume1/other"));
    struct stat st {};
    ASSERT_EQ(0, lstat("/volume1/d/@eaDir/f@VexoEAStream", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(attrs, ReadText("/volume1/d/@eaDir/f@VexoEAStream"));
    EXPECT_EQ(resource, ReadText("/volume1/d/@eaDir/f@VexoResource"));
    const vexotest::RunResult ls = sb.Run({"/bin/ls", "-A", "/volume1/d/@eaDir"});
    EXPECT_EQ("f@VexoEAStream\nf@VexoResource\n", ls.out);  // no file of the copy left beside them

    ASSERT_EQ(0, symlink("/volume1/elsewhere", "/volume1/e/@eaDir"));
    WriteText("/volume1/e/f", "data");
    EXPECT_EQ(0, VEXOEACopy("/volume1/s/f", "/volume1/e/f", 1, 0, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0));
    EXPECT_EQ("", sb.Run({"/bin/ls", "-A", "/volume1/elsewhere"}).out);
    EXPECT_EQ(attrs, ReadText("/volume1/s/@eaDir/f@VexoEAStream"));
    EXPECT_EQ(resource, ReadText("/volume1/s/@eaDir/f@VexoResource"));

    // NTFS to NTFS: the companion the same way.
    MkdirP("/volume1/n");
    MkdirP("/volume1/m");
    WriteText("/volume1/n/f", "data");
    WriteText("/volume1/n/._f", resource);
    WriteText("/volume1/m/f", "data");
    ASSERT_EQ(0, symlink("/volume1/victim", "/volume1/m/._f"));
    EXPECT_EQ(0, VEXOEACopy("/volume1/n/f", "/volume1/m/f", 0, 0, FS_TYPE_NTFS, FS_TYPE_NTFS, 0, 0));
    EXPECT_EQ("precious", ReadText("/volume1/victim"));
    ASSERT_EQ(0, lstat("/volume1/m/._f", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(resource, ReadText("/volume1/m/._f"));
}

}  // namespace
