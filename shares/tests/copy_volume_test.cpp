// File and folder copies and moves on real volumes in the sandbox: two ext4
// images mounted with user_xattr and acl at /volume1 and /volume2, a tmpfs
// volume at /volume3 (ext kind, another file system) and, where /dev/fuse is
// there, an NTFS image mounted by ntfs-3g at /volumeUSB1/usbshare.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "copy_fixture.h"
#include "ea_fixture.h"
#include "platform/dosattr.h"
#include "sandbox/sandbox.h"
#include "share_fixture.h"
#include "tools/acl_standin.h"
#include "tools/service_standins.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vexo/share_move.h"
#include "vlibc/err.h"

namespace {

using copytest::Ad2;
using copytest::Attrs;
using coretest::ReadText;
using coretest::WriteText;
using eatest::Exists;
using vexotest::BootFs;

// One row of the volume matrix. The two flags decide which expectations apply to a pair of
// volumes, so a wrong flag either hides a check or demands something the file system cannot keep.
struct Volume {
    const char *name;
    std::string root;
    bool ntfs;  // companions instead of streams; no modes, owners or ACLs kept
    bool acl;   // POSIX ACLs work here
};

// 8 + 24 = 32 bytes, the full length of the Finder-information entry, so Ad2 neither cuts nor pads
// it and ReadAd gives back the same string.
const std::string kFinder = std::string("TEXTttxt", 8) + std::string(24, '\x05');
const Attrs kAttrs = {{"user.color", "blue"}, {"user.note", std::string(300, 'n')}, {"com.example.x", "1"}};

std::string Fork(size_t n) {
    return std::string(n, 'k');
}

// The attributes are compared as a set: kAttrs is not in name order (com.example.x stands last but
// sorts first), so both sides of a comparison go through here.
Attrs Sorted(Attrs a) {
    std::sort(a.begin(), a.end());
    return a;
}

// Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and "/a/b".
// Starting at 1 skips the empty prefix before the leading slash. The results of mkdir are ignored,
// so folders that already exist are fine and keep their mode; new ones get the mode less the
// umask.
void MkdirP(const std::string &path, mode_t mode = 0777) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), mode);
        }
    }
}

// Set-up outside: the images and the stand-in.
bool PlaceVolumes(vexotest::Sandbox &sb, bool withNtfs) {
    // Runs before VEXO_SANDBOX_BODY, because the devices have to be there when MountVolumes mounts
    // them. The return value tells the test whether an NTFS volume will be in the list.
    vexotest::PlaceAclToolStandin(sb);
    sb.AddBlockDevice("/dev/sdq1", BootFs::kExt4, 64);
    sb.AddBlockDevice("/dev/sdr1", BootFs::kExt4, 112);
    const bool ntfs = withNtfs && vexotest::NtfsUnavailable().empty();
    if (ntfs) {
        sb.AddBlockDevice("/dev/sds1", BootFs::kNtfs, 32);
        // Character device 10:229 is the FUSE node on Linux, which ntfs-3g needs to mount.
        sb.AddDeviceNode("/dev/fuse", S_IFCHR, 10, 229);
    }
    return ntfs;
}

// In the body: the volumes mounted.
std::vector<Volume> MountVolumes(vexotest::Sandbox &sb) {
    // The order of the list is relied on: /volume1 is first, /volume2 second, and NTFS, when
    // present, last. Tests use vols[0] and vols.back(), and the expected call of the ACL tool
    // names the first pair.
    std::vector<Volume> v;
    for (auto [dev, at] : {std::pair {"/dev/sdq1", "/volume1"}, std::pair {"/dev/sdr1", "/volume2"}}) {
        MkdirP(at);
        EXPECT_EQ(0, mount(dev, at, "ext4", 0, "user_xattr,acl")) << at << ": " << strerror(errno);
        v.push_back({at + 1, at, false, true});
    }
    MkdirP("/volume3");
    EXPECT_EQ(0, mount("tmpfs", "/volume3", "tmpfs", 0, "size=64m")) << strerror(errno);
    // Whether tmpfs takes ACLs depends on the kernel, so it is tried on the root of the volume and
    // the outcome becomes the acl flag.
    const bool tmpfsAcl = sb.Run({"/usr/bin/setfacl", "-m", "u:1030:r", "/volume3"}).ok();
    v.push_back({"tmpfs", "/volume3", false, tmpfsAcl});
    // The node exists only when PlaceVolumes added it, so this repeats its decision without
    // passing it into the body.
    if (Exists("/dev/sds1")) {
        MkdirP("/volumeUSB1/usbshare");
        const vexotest::RunResult r = sb.Run({"/usr/bin/ntfs-3g", "/dev/sds1", "/volumeUSB1/usbshare"});
        EXPECT_TRUE(r.ok()) << r.out << r.err;
        v.push_back({"ntfs", "/volumeUSB1/usbshare", true, false});
    }
    return v;
}

struct Meta {
    Attrs attrs;
    copytest::AdParts ad;
};

// The Mac metadata of a file in the form its volume keeps.
Meta MetaOf(const Volume &v, const std::string &file) {
    // On NTFS one companion beside the file holds attributes, Finder information and fork.
    // Elsewhere they are split over two files in @eaDir. Both forms come back as the same Meta, so
    // a source and its copy can be compared across kinds of volume.
    const std::string dir = file.substr(0, file.rfind('/'));
    const std::string name = file.substr(file.rfind('/') + 1);
    if (v.ntfs) {
        return {Sorted(eatest::StreamAttrs(dir + "/._" + name)), copytest::ReadAd(dir + "/._" + name)};
    }
    return {Sorted(eatest::StreamAttrs(dir + "/@eaDir/" + name + "@VexoEAStream")),
            copytest::ReadAd(dir + "/@eaDir/" + name + "@VexoResource")};
}

// Writes the layout that MetaOf reads back. The two functions must agree on the names, or the
// check of the source attributes in the tree test fails before any copy is made.
void PlaceMeta(const Volume &v, const std::string &file) {
    const std::string dir = file.substr(0, file.rfind('/'));
    const std::string name = file.substr(file.rfind('/') + 1);
    if (v.ntfs) {
        copytest::WriteAdWithAttrs(dir + "/._" + name, Ad2("MacFiller0123456", kFinder, Fork(500)), kAttrs);
        return;
    }
    MkdirP(dir + "/@eaDir");
    WriteText(dir + "/@eaDir/" + name + "@VexoResource", Ad2(VEXO_EA_AD_FILLER, kFinder, Fork(500)));
    // This stream carries attributes alone, so its own Finder information and fork stay empty;
    // those are in the resource file written just before.
    copytest::WriteAdWithAttrs(dir + "/@eaDir/" + name + "@VexoEAStream", Ad2(std::string(16, '\0'), "", ""), kAttrs);
    WriteText(dir + "/@eaDir/junk", "not an entry");
}

// The -c switch leaves out the header with the file name and owner, so the texts of two different
// paths can be compared directly. A failure is returned as text and shows up in the message of the
// comparison.
std::string Acl(vexotest::Sandbox &sb, const std::string &path) {
    const vexotest::RunResult r = sb.Run({"/usr/bin/getfacl", "-c", "-p", path});
    return r.ok() ? r.out : "getfacl failed: " + r.err;
}

struct Times {
    time_t mtime;
    time_t atime;
};
// Whole seconds are enough, since SetTimes writes zero nanoseconds. The struct starts zeroed, so a
// path that cannot be read gives times of 0 and fails the comparison. The result lists mtime
// first, while SetTimes takes atime first.
Times TimesOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_mtime, st.st_atime};
}
void SetTimes(const std::string &path, time_t atime, time_t mtime) {
    struct timespec ts[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), ts, 0)) << path;
}

// A tree: tree/f.txt (with metadata, owner, mode, ACL, hidden bit and times),
// tree/sub/g.txt, and entries that are never copied as such.
void MakeTree(vexotest::Sandbox &sb, const Volume &v, const std::string &tree) {
    MkdirP(tree + "/sub");
    MkdirP(tree + "/@tmp");
    MkdirP(tree + "/@TMP");
    WriteText(tree + "/@tmp/left", "x");
    WriteText(tree + "/._stray", "x");
    WriteText(tree + "/f.txt", "file data");
    WriteText(tree + "/sub/g.txt", "sub data");
    PlaceMeta(v, tree + "/f.txt");
    if (!v.ntfs) {
        // The mode is set before the ACL, because a later chmod would change the ACL mask. With
        // g:200:rw the mask becomes rw and shows as the group bits, so the file then reads 0660
        // instead of 0640; this is why the expected mode is read from the file and not written as
        // a constant.
        ASSERT_EQ(0, chmod((tree + "/f.txt").c_str(), 0640));
        ASSERT_EQ(0, chown((tree + "/f.txt").c_str(), 1025, 101));
        ASSERT_EQ(0, chmod((tree + "/sub").c_str(), 0750));
    }
    if (v.acl) {
        const vexotest::RunResult r = sb.Run({"/usr/bin/setfacl", "-m", "u:1030:r,g:200:rw", tree + "/f.txt"});
        ASSERT_TRUE(r.ok()) << r.err;
    }
    ASSERT_EQ(0, platform::DosAttrPathSet((tree + "/f.txt").c_str(), platform::kDosHiddenSet));
    ASSERT_EQ(0, platform::DosAttrPathSet((tree + "/sub").c_str(), platform::kDosSystemSet));
    // Times come last, and the folders after everything inside them exists, since creating an
    // entry or writing data would move them again. The access time of f.txt is older than its
    // modification time, so under the usual relatime rule the next read of the file moves it.
    SetTimes(tree + "/f.txt", 1400000000, 1500000000);
    SetTimes(tree + "/sub", 1300000000, 1300000001);
    SetTimes(tree, 1200000000, 1200000001);
}

// What the copy of a tree must carry over, taken from the source before the copy.
struct Expected {
    Meta meta;
    std::string acl;
    mode_t mode;
    time_t atime;
};

// Call this after MakeTree and before the copy, which reads f.txt and may move its access time.
// The ACL stays empty on a volume without ACLs, where ExpectTreeCopied does not compare it.
Expected ExpectedOf(vexotest::Sandbox &sb, const Volume &v, const std::string &tree) {
    return {MetaOf(v, tree + "/f.txt"), v.acl ? Acl(sb, tree + "/f.txt") : "", eatest::Mode(tree + "/f.txt"),
            TimesOf(tree + "/f.txt").atime};
}

void ExpectTreeCopied(vexotest::Sandbox &sb, const Volume &from, const Volume &to, const std::string &dst,
                      const Expected &want) {
    // The times first: reading the copy moves its access time.
    EXPECT_EQ(1500000000, TimesOf(dst + "/f.txt").mtime);
    EXPECT_EQ(want.atime, TimesOf(dst + "/f.txt").atime);
    EXPECT_EQ(1300000001, TimesOf(dst + "/sub").mtime);
    EXPECT_EQ(1200000001, TimesOf(dst).mtime);
    EXPECT_EQ("file data", ReadText(dst + "/f.txt"));
    EXPECT_EQ("sub data", ReadText(dst + "/sub/g.txt"));
    // None of these may arrive: the two temporary folders, a companion without its file, and a
    // file in @eaDir that belongs to no entry.
    for (const char *never : {"/@tmp", "/@TMP", "/._stray", "/@eaDir/junk"}) {
        EXPECT_FALSE(Exists(dst + never)) << never;
    }
    struct stat st {};
    ASSERT_EQ(0, stat((dst + "/f.txt").c_str(), &st));
    // Mode and owner can be checked only when both volumes keep them; a single NTFS side loses
    // them for the whole trip. The ACL check below follows the same rule with the acl flag.
    if (!from.ntfs && !to.ntfs) {
        EXPECT_EQ(want.mode, st.st_mode & 07777);
        EXPECT_EQ(1025u, st.st_uid);
        EXPECT_EQ(101u, st.st_gid);
        EXPECT_EQ(0750u, eatest::Mode(dst + "/sub"));
    }
    if (from.acl && to.acl) {
        EXPECT_EQ(want.acl, Acl(sb, dst + "/f.txt"));
    }
    // The other DOS bits are masked out, so a volume that adds bits of its own does not fail the
    // test.
    EXPECT_EQ(uint32_t(VEXOST_DOS_HIDDEN), eatest::DosBits(dst + "/f.txt") & VEXOST_DOS_HIDDEN);
    EXPECT_EQ(uint32_t(VEXOST_DOS_SYSTEM), eatest::DosBits(dst + "/sub") & VEXOST_DOS_SYSTEM);
    // Read in the form of the destination but compared with values taken in the form of the
    // source, so this also covers the conversion between one companion and two @eaDir files.
    const Meta got = MetaOf(to, dst + "/f.txt");
    EXPECT_EQ(want.meta.attrs, got.attrs);
    EXPECT_EQ(want.meta.ad.finder, got.ad.finder);
    EXPECT_EQ(want.meta.ad.fork, got.ad.fork);
}

TEST(CopyVolume, TreesCopiedAndMovedBetweenEachPairOfKinds) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    const bool ntfs = PlaceVolumes(sb, true);
    if (!ntfs) {
        std::cout << "[  NOTE    ] without the NTFS volume: " << vexotest::NtfsUnavailable() << "\n";
    }
    VEXO_SANDBOX_BODY(sb);
    const std::vector<Volume> vols = MountVolumes(sb);
    int n = 0;
    for (const Volume &a : vols) {
        for (const Volume &b : vols) {
            // Volumes are compared by address, which skips only the pair of a volume with itself.
            // Three volumes give 6 ordered pairs, four give 12, and n gives each pair its own s, d
            // and b folders.
            if (&a == &b) {
                continue;
            }
            SCOPED_TRACE(std::string(a.name) + " to " + b.name);
            const std::string src = a.root + "/s" + std::to_string(n) + "/tree";
            const std::string dst = b.root + "/d" + std::to_string(n) + "/tree";
            const std::string back = a.root + "/b" + std::to_string(n) + "/tree";
            ++n;
            MakeTree(sb, a, src);
            // Only the parents are made. The last component, tree, is left for the copy to create.
            MkdirP(dst.substr(0, dst.rfind('/')));
            MkdirP(back.substr(0, back.rfind('/')));
            const Expected want = ExpectedOf(sb, a, src);
            // Guards the later comparisons: if the source metadata could not be read, an empty
            // source and an empty copy would compare equal.
            ASSERT_EQ(Sorted(kAttrs), want.meta.attrs);

            VEXO_COPY_OPTION opt {};
            opt.keepOwner = 1;
            opt.copyAcl = 1;
            opt.noMediaIndex = 1;
            ASSERT_EQ(0, VEXOCopyDirectory(src.c_str(), dst.c_str(), &opt)) << std::hex << VLIBCErrGet();
            ExpectTreeCopied(sb, a, b, dst, want);
            EXPECT_TRUE(Exists(src + "/f.txt"));
            // 82 bytes of header, entry table and Finder information plus the 500-byte fork make
            // 582. A larger file would mean that the attribute block came along from the
            // companion.
            if (a.ntfs && !b.ntfs) {
                // The Mac companion (three attributes, a 500-byte fork) as a two-entry stream.
                EXPECT_EQ(582u, ReadText(dst + "/@eaDir/f.txt@VexoResource").size());
            }

            // Moved back to the first volume: all of it arrives, nothing is left.
            opt.move = 1;
            // The move starts from the first copy, whose f.txt was just read by ExpectTreeCopied,
            // so its access time is taken afresh. The rest must survive both trips and is still
            // compared with the first source.
            Expected again = want;
            again.atime = TimesOf(dst + "/f.txt").atime;
            if (b.ntfs) {
                again.mode = eatest::Mode(dst + "/f.txt");
            }
            ASSERT_EQ(0, VEXOCopyDirectory(dst.c_str(), back.c_str(), &opt)) << std::hex << VLIBCErrGet();
            ExpectTreeCopied(sb, b, a, back, again);
            EXPECT_FALSE(Exists(dst)) << dst;
        }
    }
    // Pair 0 is /volume1 to /volume2, both ext4 with ACLs, so the paths of this call are known in
    // advance.
    const auto calls = vexotest::TakeStandinCalls();
    EXPECT_NE(calls.end(),
              std::find(calls.begin(), calls.end(), "vexoacltool -copy /volume1/s0/tree/f.txt /volume2/d0/tree/f.txt"));
}

// Progress reports, cancels and errors of one copy.
struct Calls {
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    std::vector<std::pair<std::string, int>> errors;
    int cancelAfter = -1;  // answer yes from this call on (-1: never)
    int cancelAsked = 0;
    std::string renameTo;
};
// The callbacks receive no context pointer, so their records and their settings live in this one
// global.
Calls g_calls;

void OnProgress(uint64_t step, uint64_t done) {
    g_calls.progress.emplace_back(step, done);
}
void OnError(const char *szPath, int code) {
    g_calls.errors.emplace_back(szPath, code);
}
int OnCancel() {
    // Counts questions from 0 and says yes once the count reaches cancelAfter. With 1, the first
    // question gets 0 >= 1, no, and the second 1 >= 1, yes. While cancelAfter is -1 nothing is
    // counted.
    return g_calls.cancelAfter >= 0 && g_calls.cancelAsked++ >= g_calls.cancelAfter;
}
int OnRename(const char *, char *szOut, int cbOut) {
    snprintf(szOut, size_t(cbOut), "%s", g_calls.renameTo.c_str());
    return 0;
}

// Also clears g_calls. Set cancelAfter or renameTo after this call, and save recorded errors
// before the next one, or they are lost.
VEXO_COPY_OPTION Options(int overwrite) {
    g_calls = Calls();
    VEXO_COPY_OPTION opt {};
    opt.overwrite = overwrite;
    opt.noMediaIndex = 1;
    opt.pfnProgress = OnProgress;
    opt.pfnError = OnError;
    opt.pfnCancel = OnCancel;
    return opt;
}

TEST(CopyVolume, FilesOverwriteRenameCancelAndSpace) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb, false);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes(sb);
    MkdirP("/volume1/o");
    MkdirP("/volume2/o");
    WriteText("/volume1/o/a", "new");

    // Overwrite 0, -1 and 1, copying and moving.
    struct {
        // With 0 an existing destination is kept and the call still succeeds, so a move must leave
        // its source too. With -1 the same conflict is an error, and 1 replaces the file. Only the
        // last row removes the source.
        int overwrite;
        int move;
        int rc;
        int code;
        const char *dstAfter;
        bool srcAfter;
    } cases[] = {
        {0, 0, 0, 0, "old", true},        {0, 1, 0, 0, "old", true}, {-1, 0, -1, 0xA300, "old", true},
        {-1, 1, -1, 0xA300, "old", true}, {1, 0, 0, 0, "new", true}, {1, 1, 0, 0, "new", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.overwrite) + (c.move ? " move" : " copy"));
        // Both files are written anew each round, because a row may replace the destination or
        // move the source away.
        WriteText("/volume1/o/a", "new");
        WriteText("/volume2/o/a", "old");
        VEXO_COPY_OPTION opt = Options(c.overwrite);
        opt.move = c.move;
        EXPECT_EQ(c.rc, VEXOFileCopy("/volume1/o/a", "/volume2/o/a", &opt));
        if (c.code) {
            EXPECT_EQ(c.code, VLIBCErrGet());
            // The conflict is reported under the path of the source, not under that of the file in
            // the way.
            EXPECT_EQ((std::vector<std::pair<std::string, int>> {{"/volume1/o/a", c.code}}), g_calls.errors);
        }
        EXPECT_EQ(c.dstAfter, ReadText("/volume2/o/a"));
        EXPECT_EQ(c.srcAfter, Exists("/volume1/o/a"));
    }

    // A rename callback: a free name is taken, one that also exists is a conflict.
    WriteText("/volume1/o/a", "new");
    VEXO_COPY_OPTION opt = Options(0);
    opt.pfnRename = OnRename;
    g_calls.renameTo = "/volume2/o/a (1)";
    EXPECT_EQ(0, VEXOFileCopy("/volume1/o/a", "/volume2/o/a", &opt));
    EXPECT_EQ("new", ReadText("/volume2/o/a (1)"));
    // The same name as before, but the previous call has created that file, so the callback now
    // offers a name that is taken.
    g_calls.renameTo = "/volume2/o/a (1)";
    EXPECT_EQ(-1, VEXOFileCopy("/volume1/o/a", "/volume2/o/a", &opt));
    EXPECT_EQ(0x0800, VLIBCErrGet());

    // Onto itself: nothing happens, even with overwrite 1.
    opt = Options(1);
    EXPECT_EQ(0, VEXOFileCopy("/volume1/o/a", "/volume1/o/a", &opt));
    EXPECT_EQ("new", ReadText("/volume1/o/a"));

    // A move on one volume is a rename with one progress report; across volumes a copy.
    opt = Options(0);
    opt.move = 1;
    EXPECT_EQ(0, VEXOFileCopy("/volume1/o/a", "/volume1/o/moved", &opt));
    // "new" has 3 bytes. The rename reports them as the step with 0 as the second value, while the
    // copy to /volume3 below reports 3 and 3.
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>> {{3, 0}}), g_calls.progress);
    EXPECT_FALSE(Exists("/volume1/o/a"));
    opt = Options(0);
    opt.move = 1;
    EXPECT_EQ(0, VEXOFileCopy("/volume1/o/moved", "/volume3/moved", &opt));
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>> {{3, 3}}), g_calls.progress);
    EXPECT_EQ("new", ReadText("/volume3/moved"));
    EXPECT_FALSE(Exists("/volume1/o/moved"));

    // Cancelled after the first chunk: 0, no partial destination, the source kept.
    std::string big(20 << 20, 'b');
    WriteText("/volume1/o/big", big);
    opt = Options(0);
    opt.move = 1;
    // The first question is answered no and the second yes, which lets exactly one chunk through.
    // The 20 MiB file is larger than a chunk, so the copy is still under way then.
    g_calls.cancelAfter = 1;
    EXPECT_EQ(0, VEXOFileCopy("/volume1/o/big", "/volume2/o/big", &opt));
    EXPECT_EQ(1u, g_calls.progress.size());
    EXPECT_FALSE(Exists("/volume2/o/big"));
    EXPECT_TRUE(Exists("/volume1/o/big"));

    // 200 MiB (sparse) onto a volume with less free: 0x2900 before a byte is written.
    ASSERT_TRUE(coretest::MakeSparse("/volume1/o/sparse", 200 << 20));
    struct statfs before {};
    statfs("/volume2", &before);
    // Makes sure the volume really is too small; otherwise the refusal below would prove nothing.
    // The sparse source takes almost no blocks on /volume1, so the space test has to go by its
    // length.
    ASSERT_LT(uint64_t(before.f_bavail) * before.f_bsize, 200u << 20);
    opt = Options(0);
    EXPECT_EQ(-1, VEXOFileCopy("/volume1/o/sparse", "/volume2/o/sparse", &opt));
    EXPECT_EQ(0x2900, VLIBCErrGet());
    EXPECT_FALSE(Exists("/volume2/o/sparse"));
    EXPECT_TRUE(g_calls.progress.empty());
    struct statfs after {};
    statfs("/volume2", &after);
    EXPECT_EQ(before.f_bfree, after.f_bfree);

    // FAT on the function alone (this kernel has no vfat): the name made safe,
    // and 4294967296 bytes refused before the space test, 4294967295 not.
    WriteText("/volume1/o/b.txt", "fat");
    opt = Options(0);
    EXPECT_EQ(0, FileCopy("/volume1/o/b.txt", "/volume3/x:y?.txt", &opt, FS_TYPE_VFAT, 0));
    EXPECT_EQ("fat", ReadText("/volume3/x-y-.txt"));
    EXPECT_FALSE(Exists("/volume3/x:y?.txt"));
    // 4294967296 is 2^32, one byte more than a 32-bit file size can hold.
    ASSERT_TRUE(coretest::MakeSparse("/volume1/o/4g", 4294967296LL));
    EXPECT_EQ(-1, FileCopy("/volume1/o/4g", "/volume3/4g", &opt, FS_TYPE_VFAT, 0));
    EXPECT_EQ(0xA400, VLIBCErrGet());
    EXPECT_FALSE(Exists("/volume3/4g"));
    ASSERT_TRUE(coretest::MakeSparse("/volume1/o/4g", 4294967295LL));
    // One byte less passes the size limit and meets the space test of the 64 MiB tmpfs instead.
    // The code 0x2900 in place of 0xA400 tells which of the two checks refused the file.
    EXPECT_EQ(-1, FileCopy("/volume1/o/4g", "/volume3/4g", &opt, FS_TYPE_VFAT, 0));
    EXPECT_EQ(0x2900, VLIBCErrGet());
}

TEST(CopyVolume, StrictAndLenientFoldersAsAnotherUserAndCancelled) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb, false);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes(sb);
    MkdirP("/volume1/p/dir", 0755);
    for (const char *name : {"a.txt", "m.txt", "z.txt"}) {
        WriteText(std::string("/volume1/p/dir/") + name, name);
    }
    WriteText("/volume1/p/dir/secret", "s");
    ASSERT_EQ(0, chmod("/volume1/p/dir/secret", 0600));
    SetTimes("/volume1/p/dir", 1100000000, 1100000001);
    MkdirP("/volume2/q");
    // The mode given to MkdirP is cut by the umask, so it is set again here; user 1024 must be
    // able to create folders in q.
    ASSERT_EQ(0, chmod("/volume2/q", 0777));

    // While the process runs as user 1024, results are only stored; they are checked after the
    // switch back. An assertion that left the test in between would keep the wrong user. The error
    // code is read at once, before the second copy can replace it.
    ASSERT_EQ(0, seteuid(1024));
    VEXO_COPY_OPTION opt = Options(0);
    opt.strict = 1;
    const int strictRc = VEXOCopyDirectory("/volume1/p/dir", "/volume2/q/strict", &opt);
    const int strictCode = VLIBCErrGet();
    const auto strictErrors = g_calls.errors;
    opt = Options(0);
    const int lenientRc = VEXOCopyDirectory("/volume1/p/dir", "/volume2/q/lenient", &opt);
    const auto lenientErrors = g_calls.errors;
    ASSERT_EQ(0, seteuid(0));

    EXPECT_EQ(-1, strictRc);
    EXPECT_EQ(0x0300, strictCode);
    EXPECT_EQ((std::vector<std::pair<std::string, int>> {{"/volume1/p/dir/secret", 0x0300}}), strictErrors);
    // The strict copy stopped at the unreadable file, so the folder did not get the time of its
    // source. The lenient one goes on to the end and sets it.
    EXPECT_NE(1100000001, TimesOf("/volume2/q/strict").mtime);
    // Success here does not mean complete: secret is missing, and only the error callback tells,
    // with the same path and code as in the strict run.
    EXPECT_EQ(0, lenientRc);
    EXPECT_EQ(strictErrors, lenientErrors);
    for (const char *name : {"a.txt", "m.txt", "z.txt"}) {
        EXPECT_EQ(name, ReadText(std::string("/volume2/q/lenient/") + name));
    }
    EXPECT_FALSE(Exists("/volume2/q/lenient/secret"));
    EXPECT_EQ(1100000001, TimesOf("/volume2/q/lenient").mtime);
    struct stat st {};
    stat("/volume2/q/lenient/a.txt", &st);
    EXPECT_EQ(1024u, st.st_uid);  // made by that user, not given away

    // A folder move cancelled at its second entry: 0, the source whole.
    opt = Options(0);
    opt.move = 1;
    // The first question is answered no and the second yes, so the move stops with entries still
    // to go. As the call returns 0 all the same, the files themselves are checked.
    g_calls.cancelAfter = 1;
    chmod("/volume1/p/dir/secret", 0644);
    EXPECT_EQ(0, VEXOCopyDirectory("/volume1/p/dir", "/volume3/cancelled", &opt));
    for (const char *name : {"a.txt", "m.txt", "z.txt", "secret"}) {
        EXPECT_TRUE(Exists(std::string("/volume1/p/dir/") + name)) << name;
    }
}

TEST(CopyVolume, ShareFolderToAnotherVolumeThroughTmp) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb, false);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes(sb);
    MkdirP("/volume1/music/album");
    WriteText("/volume1/music/album/song", "la");
    MkdirP("/volume2/music");
    // A file already in the destination must disappear: the new folder takes the place of the old
    // one and is not merged into it.
    WriteText("/volume2/music/stale", "old");
    // The third argument is the choice to keep the source: with 1 song is still there afterwards,
    // with 0 in the second call /volume1/music is gone.
    EXPECT_EQ(0, VEXOCopyDirToExternal("/volume1/music", "/volume2/music", 1, nullptr));
    EXPECT_EQ("la", ReadText("/volume2/music/album/song"));
    EXPECT_FALSE(Exists("/volume2/music/stale"));
    EXPECT_FALSE(Exists("/volume2/@tmp/music"));
    EXPECT_EQ(0777u, eatest::Mode("/volume2/music"));
    EXPECT_TRUE(Exists("/volume1/music/album/song"));
    struct stat st {};
    stat("/volume2/music/album/song", &st);
    EXPECT_EQ(1024u, st.st_uid);  // copies made as root without options: 1024:100
    EXPECT_EQ(100u, st.st_gid);

    EXPECT_EQ(0, VEXOCopyDirToExternal("/volume1/music", "/volume3/music", 0, nullptr));
    EXPECT_EQ("la", ReadText("/volume3/music/album/song"));
    EXPECT_FALSE(Exists("/volume1/music"));
    EXPECT_EQ(-1, VEXOCopyDirToExternal("", "/volume3/music", 0, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    // A source that does not exist fails without leaving a folder behind in @tmp.
    EXPECT_EQ(-1, VEXOCopyDirToExternal("/volume1/none", "/volume2/none", 0, nullptr));
    EXPECT_FALSE(Exists("/volume2/@tmp/none"));
}

// A move whose old folder goes afterwards fails, and keeps the old folder
// whole, when anything was left out: files that did not fit the volume (three
// 2 MiB files onto a 3 MiB one), or entries after a cancel.  A move onto itself
// keeps its data; with the old folder kept, the copy stays lenient.
TEST(CopyVolume, ShareFolderMoveThatCannotCompleteKeepsTheSource) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb, false);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes(sb);
    // Three files of 2 MiB make 6 MiB, so at most one of them fits into 3 MiB and the copy is
    // bound to be incomplete.
    MkdirP("/volume4");
    ASSERT_EQ(0, mount("tmpfs", "/volume4", "tmpfs", 0, "size=3m")) << strerror(errno);
    MkdirP("/volume1/big/sub");
    const std::vector<std::string> files = {"/volume1/big/a", "/volume1/big/sub/b", "/volume1/big/sub/c"};
    for (size_t i = 0; i < files.size(); ++i) {
        WriteText(files[i], std::string(2 << 20, char('a' + i)));
    }
    // Compares contents, not just existence. Each file is filled with its own letter, so an
    // emptied, cut or swapped file is noticed.
    auto sourceWhole = [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(std::string(2 << 20, char('a' + i)), ReadText(files[i])) << files[i];
        }
    };

    EXPECT_EQ(-1, VEXOCopyDirToExternal("/volume1/big", "/volume4/big", 0, nullptr));
    sourceWhole();
    EXPECT_FALSE(Exists("/volume4/big"));
    EXPECT_FALSE(Exists("/volume4/@tmp/big"));

    // A cancelled VEXOCopyDirectory returns 0, but here a cancel must be -1: the source is to be
    // removed afterwards, and success would cost the entries that were not copied.
    VEXO_COPY_OPTION opt = Options(0);
    g_calls.cancelAfter = 1;
    EXPECT_EQ(-1, VEXOCopyDirToExternal("/volume1/big", "/volume2/big", 0, &opt));
    sourceWhole();
    EXPECT_FALSE(Exists("/volume2/big"));
    EXPECT_FALSE(Exists("/volume2/@tmp/big"));

    // Source and destination are the same folder, so the data goes through /volume1/@tmp/big and
    // has to be back in place at the end, with the temporary folder gone.
    EXPECT_EQ(0, VEXOCopyDirToExternal("/volume1/big", "/volume1/big", 0, nullptr));
    sourceWhole();
    EXPECT_FALSE(Exists("/volume1/@tmp/big"));
    // Mode 0 alone would not stop root, so the user is switched as well. The copy would replace
    // its own source, and a lenient one would put a folder without c in place of the complete one.
    ASSERT_EQ(0, chmod("/volume1/big/sub/c", 0));
    ASSERT_EQ(0, seteuid(1024));  // c cannot be read: the copy onto itself fails, even with the folder kept
    EXPECT_EQ(-1, VEXOCopyDirToExternal("/volume1/big", "/volume1/big", 1, nullptr));
    ASSERT_EQ(0, seteuid(0));
    EXPECT_TRUE(sb.SyslogHas("Failed to copy share to other volume:/volume1/big, szDestPath:/volume1/@tmp/big, "
                             "vexoerr=[0x0300]"));
    ASSERT_EQ(0, chmod("/volume1/big/sub/c", 0644));
    sourceWhole();

    // The same copy that failed above with 0 succeeds with 1: the source stays, so nothing is lost
    // when files do not fit. Only the presence of the folder is checked, since not all of its
    // files can be there.
    EXPECT_EQ(0, VEXOCopyDirToExternal("/volume1/big", "/volume4/big", 1, nullptr));
    sourceWhole();
    EXPECT_TRUE(Exists("/volume4/big"));
}

// Ext to NTFS of a name holding ':': the Finder information, the fork and the
// attributes share the companion under the FAT-safe name, and the companion of
// a real file of that name is never taken.
TEST(CopyVolume, ColonNamesOnNtfsKeepOneCompanionAndNeverTakeAnother) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    if (!PlaceVolumes(sb, true)) {
        GTEST_SKIP() << "no NTFS volume: " << vexotest::NtfsUnavailable();
    }
    VEXO_SANDBOX_BODY(sb);
    const std::vector<Volume> vols = MountVolumes(sb);
    ASSERT_TRUE(vols.back().ntfs);
    const std::string usb = vols.back().root;
    MkdirP("/volume1/n");
    // Two cases: the safe name a-b is already taken by a real file with its own companion, while
    // c-d is free.
    for (const char *name : {"a:b", "c:d"}) {
        WriteText(std::string("/volume1/n/") + name, name);
        PlaceMeta(vols[0], std::string("/volume1/n/") + name);
    }
    MkdirP(usb + "/n");
    WriteText(usb + "/n/a-b", "dash");
    const std::string own = Ad2("OwnFiller", "", "its own fork");
    WriteText(usb + "/n/._a-b", own);

    EXPECT_EQ(0, FileCopy("/volume1/n/a:b", (usb + "/n/a:b").c_str(), nullptr, -1, 0));
    EXPECT_EQ(0, FileCopy("/volume1/n/c:d", (usb + "/n/c:d").c_str(), nullptr, -1, 0));
    // The data keeps the name with the colon; only the companion gets the safe one.
    EXPECT_EQ("a:b", ReadText(usb + "/n/a:b"));
    EXPECT_EQ("c:d", ReadText(usb + "/n/c:d"));
    // Byte for byte as written, so the metadata of a:b was not merged into the companion of a-b.
    EXPECT_EQ(own, ReadText(usb + "/n/._a-b"));
    EXPECT_EQ("dash", ReadText(usb + "/n/a-b"));
    EXPECT_FALSE(Exists(usb + "/n/._a:b"));
    EXPECT_FALSE(Exists(usb + "/n/._c:d"));
    // No file c-d exists on the volume. MetaOf only builds the path of the companion from the
    // name, so this reads ._c-d, where the metadata of c:d went.
    const Meta m = MetaOf(vols.back(), usb + "/n/c-d");
    EXPECT_EQ(Sorted(kAttrs), m.attrs);
    EXPECT_EQ((copytest::AdParts {kFinder, Fork(500)}), m.ad);
}

TEST(CopyVolume, FolderInsideAShareTellsTheFileIndexQueue) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    // Indexing is switched on in two places, for the share and for the system, and both files are
    // placed before the body starts.
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf,
              std::string(sharetest::kGlobal) + sharetest::PlainShare("vol", "/volume1/vol", {{"fileindex", "yes"}})},
             {"/etc.defaults/vexoinfo.conf", std::string(accounttest::kFactory) + "supportfileindex=\"yes\"\n"}});
    PlaceVolumes(sb, false);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes(sb);
    MkdirP("/volume1/@eaDir/vol");
    MkdirP("/volume1/vol/folder");
    WriteText("/volume1/vol/folder/a.txt", "a");
    const std::string queue = "/volume1/@eaDir/vol/VEXO@file_index_queue";
    EXPECT_EQ(0, VEXOCopyDirectory("/volume1/vol/folder", "/volume1/vol/copy", nullptr));
    // Paths in the queue are relative to the share folder, and the file comes before the folder
    // that holds it.
    EXPECT_EQ("a:copy/a.txt\na:copy\n", ReadText(queue));
    // The share folder itself is no folder inside a share: nothing is queued.
    EXPECT_EQ(0, VEXOCopyDirectory("/volume1/vol", "/volume2/vol", nullptr));
    EXPECT_EQ("a:copy/a.txt\na:copy\n", ReadText(queue));
    // Shows that the second copy really ran, so the unchanged queue does not come from a copy that
    // did nothing. The folder made by the first copy went along with it.
    EXPECT_EQ("a", ReadText("/volume2/vol/copy/a.txt"));
}

}  // namespace
