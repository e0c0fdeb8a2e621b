// Share data moves through the hidden folder "@tmp" of a volume, on real
// volumes in the sandbox: two ext4 images and a tmpfs volume (another file
// system) mounted as the removable volumes of a unit with USB volumes, so
// that their records come from the mount table.  A preload shim makes the
// final rename of a move fail.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/acl_standin.h"
#include "tools/device_shim.h"
#include "tools/service_standins.h"
#include "vexo/copy.h"
#include "vexo/share_move.h"
#include "vlibc/err.h"

namespace {

namespace fs = std::filesystem;
using coretest::ReadText;
using coretest::WriteText;
using vexotest::BootFs;

constexpr char kV1[] = "/volumeUSB1/usbshare";
constexpr char kV2[] = "/volumeUSB2/usbshare";
constexpr char kV3[] = "/volumeUSB3/usbshare";  // tmpfs
constexpr char kRenameLog[] = "/tmp/rename.log";

void MkdirP(const std::string &path) { fs::create_directories(path); }

void PlaceVolumes(vexotest::Sandbox &sb) {
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "support_usb_volume=\"yes\"\n");
    vexotest::PlaceAclToolStandin(sb);
    sb.AddBlockDevice("/dev/sdq1", BootFs::kExt4, 32);
    sb.AddBlockDevice("/dev/sdr1", BootFs::kExt4, 32);
}

void MountVolumes() {
    for (auto [dev, at] : {std::pair{"/dev/sdq1", kV1}, std::pair{"/dev/sdr1", kV2}}) {
        MkdirP(at);
        ASSERT_EQ(0, mount(dev, at, "ext4", 0, "user_xattr,acl")) << at << ": " << strerror(errno);
    }
    MkdirP(kV3);
    ASSERT_EQ(0, mount("tmpfs", kV3, "tmpfs", 0, "size=16m")) << strerror(errno);
}

void UnmountVolumes() {
    for (const char *v : {kV1, kV2, kV3}) {
        umount(v);
    }
}

// A small share tree: two files and a sub-folder.
void MakeTree(const std::string &dir, const std::string &tag) {
    MkdirP(dir + "/sub");
    WriteText(dir + "/a.txt", "a " + tag);
    WriteText(dir + "/sub/b.txt", "b " + tag);
}

std::string Tree(const std::string &dir) {
    if (!fs::is_directory(dir)) {
        return "(none)";
    }
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry &e = *it;
        if (e.path().filename() == "@eaDir") {  // the copies' metadata folders
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = e.path().string().substr(dir.size());
        lines.push_back(e.is_directory() ? rel + "/" : rel + "=" + ReadText(e.path()));
    }
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const std::string &l : lines) {
        s += l + "\n";
    }
    return s;
}

// The entries of a volume's @tmp.
std::vector<std::string> TmpEntries(const std::string &vol) {
    std::vector<std::string> out;
    if (fs::is_directory(vol + "/@tmp")) {
        for (const auto &e : fs::directory_iterator(vol + "/@tmp")) {
            if (e.path().filename() != "@eaDir") {
                out.push_back(e.path().filename());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The ACL tool's "-copy" runs since the last call.
std::vector<std::string> AclCopies() {
    std::vector<std::string> out;
    for (const std::string &c : vexotest::TakeStandinCalls()) {
        if (c.rfind("vexoacltool -copy ", 0) == 0) {
            out.push_back(c.substr(12));
        }
    }
    return out;
}

mode_t Mode(const std::string &p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Copy through @tmp to another volume and on the same one; a straight copy to
// another file system; the working copy removed; bad arguments.
TEST(ShareMove, StepsOnRealVolumes) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes();

    const std::string src = std::string(kV1) + "/music";
    const std::string dst = std::string(kV2) + "/music";
    MakeTree(src, "1");
    MakeTree(dst, "old");  // a folder already at the destination goes
    chmod(src.c_str(), 0750);
    const std::string want = Tree(src);
    ASSERT_EQ(0, VEXOShareMove(src.c_str(), dst.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr));
    EXPECT_EQ(want, Tree(dst));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV2));
    EXPECT_EQ(0750u, Mode(dst));  // 0777, then the source's ACL
    EXPECT_EQ((std::vector<std::string>{"-copy " + src + " " + dst}), AclCopies());

    // The same folder as source and destination: the data is copied out and back in.
    ASSERT_EQ(0, VEXOShareMove(dst.c_str(), dst.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr));
    EXPECT_EQ(want, Tree(dst));
    EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV2));

    // Step 1 leaves the working copy and the source; step 4 removes the working copy.
    ASSERT_EQ(0, VEXOShareMove(dst.c_str(), (std::string(kV1) + "/music").c_str(), VEXO_SHARE_MOVE_COPY, nullptr));
    EXPECT_EQ(want, Tree(std::string(kV1) + "/@tmp/music"));
    EXPECT_EQ(want, Tree(dst));
    ASSERT_EQ(0, VEXOShareMove(nullptr, (std::string(kV1) + "/music").c_str(), VEXO_SHARE_MOVE_CLEAN, nullptr));
    EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV1));

    // Step 8: straight into a folder of another file system, the source removed through its @tmp.
    const std::string straight = std::string(kV3) + "/music";
    ASSERT_EQ(0, VEXOShareMove(dst.c_str(), straight.c_str(), VEXO_SHARE_MOVE_STRAIGHT, nullptr));
    EXPECT_EQ(want, Tree(straight));
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV2));

    for (int step : {VEXO_SHARE_MOVE_COPY, VEXO_SHARE_MOVE_IN, VEXO_SHARE_MOVE_THROUGH, VEXO_SHARE_MOVE_STRAIGHT}) {
        SCOPED_TRACE(step);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOShareMove("/tmp/x", dst.c_str(), step, nullptr));
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
    const size_t logged = sb.SyslogTexts().size();
    for (int step : {5, 6, 7, 0}) {
        EXPECT_EQ(-1, VEXOShareMove(straight.c_str(), dst.c_str(), step, nullptr));
    }
    EXPECT_EQ(logged, sb.SyslogTexts().size());
    EXPECT_EQ(want, Tree(straight));
    UnmountVolumes();
}

// The final rename fails: every byte stays where it was.
TEST(ShareMove, FailedFinalRenameLosesNothing) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb);
    vexotest::PreloadShim(sb, VEXO_RENAMESHIM);
    sb.SetEnv("VEXO_RENAME_SHIM_LOG", kRenameLog);
    sb.SetEnv("VEXO_RENAME_FAIL_FROM", std::string(kV2) + "/@tmp/music");
    VEXO_SANDBOX_BODY(sb);
    MountVolumes();

    const std::string src = std::string(kV1) + "/music";
    const std::string dst = std::string(kV2) + "/music";
    MakeTree(src, "new");
    MakeTree(dst, "old");
    const std::string newTree = Tree(src), oldTree = Tree(dst);

    // Another source: the destination's folder comes back, the working copy goes.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareMove(src.c_str(), dst.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr));
    EXPECT_EQ(0x3A00, VLIBCErrGet());
    EXPECT_EQ(newTree, Tree(src));
    EXPECT_EQ(oldTree, Tree(dst));
    EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV2));

    // The destination is the source: both copies stay.
    EXPECT_EQ(-1, VEXOShareMove(dst.c_str(), dst.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr));
    EXPECT_EQ(0x3A00, VLIBCErrGet());
    EXPECT_EQ(oldTree, Tree(dst));
    EXPECT_EQ(oldTree, Tree(std::string(kV2) + "/@tmp/music"));

    // A share decrypted in place: the working copy is its only data once the
    // source is gone, and stays until a move in succeeds.
    fs::remove_all(dst);
    EXPECT_EQ(-1, VEXOShareMove(dst.c_str(), dst.c_str(), VEXO_SHARE_MOVE_IN, nullptr));
    EXPECT_EQ(oldTree, Tree(std::string(kV2) + "/@tmp/music"));
    unsetenv("VEXO_RENAME_FAIL_FROM");
    ASSERT_EQ(0, VEXOShareMove(dst.c_str(), dst.c_str(), VEXO_SHARE_MOVE_IN, nullptr));
    EXPECT_EQ(oldTree, Tree(dst));
    EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV2));
    UnmountVolumes();
}

// The folder moved into @tmp under its name and the time; the database folder; a read-only volume.
TEST(ShareMove, TmpNamesDatabaseFolderAndReadOnlyVolume) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes();

    const std::string music = std::string(kV1) + "/music";
    MakeTree(music, "1");
    char moved[256];
    const time_t before = time(nullptr);
    ASSERT_EQ(0, VEXOShareMove2Tmp(music.c_str(), moved, sizeof moved));
    const std::string m = moved;
    const std::string prefix = std::string(kV1) + "/@tmp/music.";
    ASSERT_EQ(0u, m.rfind(prefix, 0)) << m;
    const long t = std::stol(m.substr(prefix.size()));
    EXPECT_GE(t, before);
    EXPECT_LE(t, time(nullptr));
    EXPECT_FALSE(fs::exists(music));
    // "@tmp" is open to all but sticky: another user can neither move root's folder away (to
    // put a link in its place) nor remove it.
    const std::string aside = std::string(kV1) + "/@tmp/mine";
    coretest::Outcome o = coretest::AsNobody([&] { return rename(m.c_str(), aside.c_str()) == 0 ? 0 : errno; });
    EXPECT_EQ(EPERM, o.rc);
    EXPECT_TRUE(fs::is_directory(m));
    EXPECT_TRUE(fs::exists(m + "/sub/b.txt"));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareMove2Tmp("/tmp/x", moved, sizeof moved));
    EXPECT_EQ(0x9A00, VLIBCErrGet());

    // mysql below @database: its parent made a folder, mode 0700, no ACL copied.
    const std::string db = std::string(kV2) + "/@database/mysql";
    WriteText(std::string(kV2) + "/@database", "a file in the way");
    MakeTree(m, "db");
    AclCopies();
    ASSERT_EQ(0, VEXOShareMove(m.c_str(), db.c_str(), VEXO_SHARE_MOVE_THROUGH, nullptr));
    EXPECT_TRUE(fs::is_directory(std::string(kV2) + "/@database"));
    EXPECT_EQ(0700u, Mode(db));
    EXPECT_TRUE(AclCopies().empty());

    ASSERT_EQ(0, mount(nullptr, kV3, nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) << strerror(errno);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(-1, VEXOShareMove(db.c_str(), (std::string(kV3) + "/x").c_str(), VEXO_SHARE_MOVE_COPY, nullptr));
    EXPECT_EQ(0x8400, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas(std::string(kV3) + " is crashed"));
    UnmountVolumes();
}

// A volume without room for the share: refused before anything is copied.
// Links inside a share are made again as links, never followed; an ordinary
// folder copy still leaves them out.
TEST(ShareMove, RoomForTheWholeShareAndLinksKept) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    vexotest::Sandbox sb;
    PlaceVolumes(sb);
    VEXO_SANDBOX_BODY(sb);
    MountVolumes();
    ASSERT_EQ(0, mount(nullptr, kV3, nullptr, MS_REMOUNT, "size=1m")) << strerror(errno);

    const std::string big = std::string(kV1) + "/big";
    MakeTree(big, "big");
    WriteText(big + "/sub/data.bin", std::string(3 << 20, 'x'));
    const std::string want = Tree(big);
    for (int step : {VEXO_SHARE_MOVE_THROUGH, VEXO_SHARE_MOVE_COPY, VEXO_SHARE_MOVE_STRAIGHT}) {
        SCOPED_TRACE(step);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(-1, VEXOShareMove(big.c_str(), (std::string(kV3) + "/big").c_str(), step, nullptr));
        EXPECT_EQ(0x2900, VLIBCErrGet());
        EXPECT_EQ(want, Tree(big));
        EXPECT_FALSE(fs::exists(std::string(kV3) + "/big"));
        EXPECT_EQ(std::vector<std::string>{}, TmpEntries(kV3));
    }
    EXPECT_TRUE(sb.SyslogStarts("Not enough space in " + std::string(kV3) + " for " + big + ": "));

    const std::string src = std::string(kV1) + "/links", dst = std::string(kV2) + "/links";
    MakeTree(src, "l");
    const std::string outside = std::string(kV1) + "/outside";
    MakeTree(outside, "o");
    const std::vector<std::pair<std::string, std::string>> links = {
        {"rel", "a.txt"}, {"sub/up", "../a.txt"}, {"dir", outside}, {"gone", "nowhere"}};
    for (const auto &[name, target] : links) {
        ASSERT_EQ(0, symlink(target.c_str(), (src + "/" + name).c_str())) << name;
    }
    VEXO_COPY_OPTION opt{};
    const VEXO_COPY_OPTION *const options[] = {nullptr, &opt};
    for (const VEXO_COPY_OPTION *o : options) {
        SCOPED_TRACE(o ? "options" : "no options");
        const std::string from = o ? dst : src, to = o ? src : dst;
        ASSERT_EQ(0, VEXOShareMove(from.c_str(), to.c_str(), VEXO_SHARE_MOVE_THROUGH, o));
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ("a l", ReadText(to + "/a.txt"));
        for (const auto &[name, target] : links) {
            std::error_code ec;
            EXPECT_TRUE(fs::is_symlink(to + "/" + name, ec)) << name;
            EXPECT_EQ(target, fs::read_symlink(to + "/" + name, ec).string()) << name;
        }
        EXPECT_EQ(want, Tree(big));
    }
    EXPECT_EQ("a o", ReadText(outside + "/a.txt"));

    // An ordinary copy leaves links out, as it always did.
    const std::string plain = std::string(kV2) + "/plain";
    ASSERT_EQ(0, VEXOCopyDirectory(src.c_str(), plain.c_str(), nullptr));
    EXPECT_EQ("a l", ReadText(plain + "/a.txt"));
    for (const auto &[name, target] : links) {
        std::error_code ec;
        EXPECT_FALSE(fs::exists(fs::symlink_status(plain + "/" + name, ec))) << name;
    }
    UnmountVolumes();
}

}  // namespace
