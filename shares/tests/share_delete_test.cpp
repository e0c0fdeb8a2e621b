// Deleting shares on a tmpfs volume: the codes of a list, the "share_delete"
// plug-ins as a recording script sees them, the settings that name a deleted
// share, the data removed by one "/bin/rm" after the smb lock is released,
// encrypted shares whose folder stays mounted, and smb.conf and /etc/exports
// read back by Debian's testparm and exportfs.
#include <string.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfs_fixture.h"
#include "share_fixture.h"
#include "tools/device_shim.h"
#include "tools/service_standins.h"
#include "vexo/share.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/mresult.h"

using coretest::ReadText;
using coretest::WriteText;
using sharetest::PlainShare;

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<int>;

constexpr char kPluginLog[] = "/tmp/plugin.log";
constexpr char kRmLog[] = "/tmp/rm.log";
constexpr char kUmountFail[] = "/tmp/umount.fail";

const std::string kConf = std::string(sharetest::kGlobal) + PlainShare("docs", "/volume1/docs") +
                          PlainShare("keep", "/volume1/keep") + PlainShare("public", "/volume1/public") +
                          PlainShare("media", "/volume1/media") +
                          PlainShare("cameradepot", "/volume1/cameradepot") +
                          PlainShare("secret", "/volume1/secret", {{"encryption", "yes"}}) +
                          PlainShare("usbshare1", "/volumeUSB1/usbshare1");

constexpr char kFactory[] = "supportNFS=\"yes\"\nusbcopy=\"yes\"\nsupportcameradepot=\"yes\"\n";
constexpr char kSettings[] =
    "runsamba=\"yes\"\nftpanonymousroot=\"DOCS\"\nftpanonymouschroot=\"yes\"\nusbcopyfolder=\"docs\"\n";
constexpr char kRule[] = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";

// A plug-in that writes what it is told, one line per run; an rm that
// records its arguments and whether the smb lock could be had, then
// removes for real; an umount that fails on request; a keyctl stand-in.
void PlaceTools(vexotest::Sandbox &sb) {
    sb.PlaceProgram("/usr/libexec/share_delete/record",
                    std::string("#!/bin/sh\n[ \"$1\" = --sdk-mod-ver ] && { echo 2.0; exit 0; }\n"
                                "echo \"$1 n=$NITEMS clean=$CLEAN_DATA result=$RESULT"
                                " 1=$SHARE_NAME_1|$SHARE_PATH_1|$SHARE_STATUS_1|$SHARE_OP_RESULT_1"
                                " 2=$SHARE_NAME_2|$SHARE_PATH_2|$SHARE_STATUS_2|$SHARE_OP_RESULT_2\" >> ") +
                        kPluginLog + "\n");
    sb.WriteFile("/usr/vexo/test/rm", ReadText("/usr/bin/rm"), 0755);
    sb.WriteFile("/usr/vexo/test/umount", ReadText("/usr/bin/umount"), 0755);
    sb.PlaceProgram("/usr/bin/rm", std::string("#!/bin/sh\nif /usr/bin/flock -n /tmp/lock/lock_smb true; then l=free;"
                                               " else l=held; fi\necho \"$l $*\" >> ") +
                                       kRmLog + "\nexec /usr/vexo/test/rm \"$@\"\n");
    sb.PlaceProgram("/usr/bin/umount", std::string("#!/bin/sh\n[ -e ") + kUmountFail +
                                           " ] && exit 1\nfor last; do :; done\nexec /usr/vexo/test/umount \"$last\"\n");
    vexotest::PlaceRecordingStandins(sb, {"/usr/vexo/sbin/keyctl", "/usr/vexo/bin/cdevent"});
    nfstest::PlaceExportsTools(sb);
    for (const char *d : {"/var/services", "/run/samba", "/var/lib/samba/private", "/var/cache/samba", "/var/log/samba", "/volume1"}) {
        sb.MakeDir(d);
    }
}

#define DELETE_SANDBOX_BODY()                                                                       \
    VEXO_REQUIRE_SANDBOX();                                                                         \
    vexotest::Sandbox sb;                                                                           \
    accounttest::PlaceAccounts(sb, {{sharetest::kSmbConf, kConf},                                   \
                                    {"/etc.defaults/vexoinfo.conf",                                 \
                                     std::string(accounttest::kFactory) + kFactory},                \
                                    {"/etc/vexoinfo.conf", kSettings}});                            \
    PlaceTools(sb);                                                                                 \
    VEXO_SANDBOX_BODY(sb);                                                                          \
    ASSERT_EQ(0, mount("tmpfs", "/volume1", "tmpfs", 0, "size=8m"));                                \
    MakeFolders()

void MakeFolders() {
    for (const char *s : {"docs", "keep", "public", "media", "cameradepot", "@secret@"}) {
        const std::string dir = std::string("/volume1/") + s;
        ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
        WriteText(dir + "/a.txt", s);
    }
    ASSERT_EQ(0, mkdir("/volume1/secret", 0777));
    // The encrypted share as mounted: its lower folder over the share folder.
    ASSERT_EQ(0, mount("/volume1/@secret@", "/volume1/secret", nullptr, MS_BIND, nullptr));
}

// The multi-result of a run, and its codes.
struct Result {
    VLIBC_MRESULT *p = VLIBCMResultAlloc();
    Result() = default;
    Result(const Result &) = delete;
    ~Result() { VLIBCMResultFree(p); }
    Codes codes() const { return p ? Codes(p->coreErr, p->coreErr + p->nItems) : Codes{}; }
};

int Delete(const std::vector<const char *> &names, int clean, Result *r) {
    return VEXOShareDelete(names.data(), static_cast<int>(names.size()), clean, &r->p);
}

Lines TakeLines(const char *path) { return vexotest::TakeShimLog(path); }

// The share sections testparm finds in smb.conf, which it must load cleanly.
Lines Sections(vexotest::Sandbox &sb) {
    vexotest::RunResult r = sb.Run({"/usr/bin/testparm", "-s", sharetest::kSmbConf});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Loaded services file OK.")) << r.err;
    Lines names;
    for (size_t at = r.out.find("\n["); at != std::string::npos; at = r.out.find("\n[", at + 1)) {
        std::string name = r.out.substr(at + 2, r.out.find(']', at) - at - 2);
        if (name != "global") {
            names.push_back(name);
        }
    }
    return names;
}

// The entries of a folder in name order.
Lines Entries(const char *dir) {
    Lines names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Setting(const char *key) {
    char buf[64] = "";
    VLIBCFileGetKeyValue("/etc/vexoinfo.conf", key, buf, sizeof buf, 0);
    return buf;
}

TEST(ShareDelete, OneMissingNameTheSettingsNamingItAndItsRules) {
    DELETE_SANDBOX_BODY();
    WriteText("/etc/exports", std::string("/volume1/docs\t192.168.1.0/24") + kRule + "\n/volume1/keep\t*" + kRule +
                                  "\n");
    ASSERT_TRUE(nfstest::HasLine(nfstest::Exportfs(sb), "/volume1/docs\t192.168.1.0/24(", {"rw"}));

    Result r;
    ASSERT_EQ(0, Delete({"Docs", "nothere"}, 0, &r));
    EXPECT_EQ((Codes{0, 0x1400}), r.codes());
    EXPECT_EQ((Lines{"--pre n=2 clean=0 result=0 1=docs|/volume1/docs|normal|0x2A00 2=nothere||normal|0x1400",
                     "--post n=2 clean=0 result=0 1=docs|/volume1/docs|normal|0x0000 2=nothere||normal|0x1400"}),
              TakeLines(kPluginLog));
    EXPECT_TRUE(sb.SyslogHas("Fail to get share info"));
    EXPECT_EQ((Lines{"cameradepot", "keep", "media", "public", "secret", "usbshare1"}), Sections(sb));
    sharetest::Share gone;
    EXPECT_FALSE(sharetest::Get("docs", &gone));
    // Clean-data 0: the folder stays, nothing is removed.
    EXPECT_EQ("docs", ReadText("/volume1/docs/a.txt"));
    EXPECT_EQ(Lines{}, TakeLines(kRmLog));
    // Everything that named it.
    EXPECT_EQ("", Setting("ftpanonymousroot"));
    EXPECT_EQ("no", Setting("ftpanonymouschroot"));
    EXPECT_EQ("public", Setting("usbcopyfolder"));
    const std::string etab = nfstest::Exportfs(sb);
    EXPECT_EQ(std::string::npos, etab.find("/volume1/docs")) << etab;
    EXPECT_TRUE(nfstest::HasLine(etab, "/volume1/keep\t*(", {"rw"})) << etab;

    // Another share leaves the FTP root alone; the copy destination that is
    // the default share is emptied when it goes.
    // A share on a removable disk leaves the share-right map.
    WriteText("/etc/vexoinfo.conf", "ftpanonymousroot=\"keep\"\nftpanonymouschroot=\"yes\"\nusbcopyfolder=\"public\"\n");
    WriteText("/usr/vexo/etc/share_right.map", "[usbshare1]\n\tdisplay name=usbshare1\n[other]\n\tguid=x\n");
    ASSERT_EQ(0, Delete({"public", "usbshare1"}, 0, &r));
    EXPECT_EQ("[other]\n\tguid=x\n", ReadText("/usr/vexo/etc/share_right.map"));
    EXPECT_EQ("keep", Setting("ftpanonymousroot"));
    EXPECT_EQ("yes", Setting("ftpanonymouschroot"));
    EXPECT_EQ("", Setting("usbcopyfolder"));

    // The shared folder of a service: its link goes, and CameraDepot forgets
    // its events (in the background).
    ASSERT_EQ(0, symlink("/volume1/cameradepot", "/var/services/cameradepot"));
    vexotest::TakeStandinCalls();
    ASSERT_EQ(0, Delete({"cameradepot"}, 0, &r));
    EXPECT_TRUE(sb.SyslogHas("Start to del cameradepot with id 9"));
    struct stat st {};
    EXPECT_NE(0, lstat("/var/services/cameradepot", &st));
    Lines calls;
    for (int i = 0; i < 500 && calls.empty(); ++i) {
        calls = vexotest::TakeStandinCalls();
        usleep(10000);
    }
    EXPECT_EQ(Lines{"cdevent -b"}, calls);
}

TEST(ShareDelete, CleanDataRemovesTheFoldersInOneRunAfterTheLock) {
    DELETE_SANDBOX_BODY();
    Result r;
    ASSERT_EQ(0, Delete({"docs", "keep"}, 1, &r));
    EXPECT_EQ((Codes{0, 0}), r.codes());
    const Lines rm = TakeLines(kRmLog);
    ASSERT_EQ(1u, rm.size());
    // "free -rf /volume1/@tmp/docs.<time> /volume1/@tmp/keep.<time>"
    EXPECT_EQ(0u, rm[0].rfind("free -rf /volume1/@tmp/docs.", 0)) << rm[0];
    EXPECT_NE(std::string::npos, rm[0].find(" /volume1/@tmp/keep.")) << rm[0];
    for (const char *gone : {"/volume1/docs", "/volume1/keep"}) {
        EXPECT_FALSE(sb.Exists(gone)) << gone;
    }
    EXPECT_EQ(Lines{}, Entries("/volume1/@tmp/@eaDir"));
    EXPECT_EQ(Lines{"@eaDir"}, Entries("/volume1/@tmp"));
    // Others may make entries in "@tmp", never rename or remove root's there.
    struct stat tmp {};
    ASSERT_EQ(0, stat("/volume1/@tmp", &tmp));
    EXPECT_TRUE(tmp.st_mode & S_ISVTX);
    EXPECT_EQ((Lines{"cameradepot", "media", "public", "secret", "usbshare1"}), Sections(sb));
    EXPECT_EQ(2u, TakeLines(kPluginLog).size());
}

TEST(ShareDelete, FoldersThatStayMounted) {
    DELETE_SANDBOX_BODY();
    // The encrypted share's folder cannot be unmounted: it is skipped with its data.
    WriteText(kUmountFail, "");
    Result r;
    ASSERT_EQ(0, Delete({"secret", "keep"}, 1, &r));
    EXPECT_EQ((Codes{0x2C00, 0}), r.codes());
    EXPECT_EQ("@secret@", ReadText("/volume1/secret/a.txt"));
    EXPECT_EQ("@secret@", ReadText("/volume1/@secret@/a.txt"));
    EXPECT_EQ((Lines{"cameradepot", "docs", "media", "public", "secret", "usbshare1"}), Sections(sb));
    EXPECT_EQ(1u, TakeLines(kRmLog).size()) << "keep's data alone";

    // Another file system inside a plain share: with clean-data 1 the share
    // stays, so the removal never reaches into it; with 0 the share goes.
    ASSERT_EQ(0, mkdir("/volume1/media/disk", 0777));
    ASSERT_EQ(0, mount("tmpfs", "/volume1/media/disk", "tmpfs", 0, "size=1m"));
    WriteText("/volume1/media/disk/b.txt", "other");
    EXPECT_EQ(-1, Delete({"media"}, 1, &r));
    EXPECT_EQ(Codes{0x2C00}, r.codes());
    EXPECT_TRUE(sb.SyslogHas("Fail to delete share (media, /volume1/media), because fail to unmount iso/remote "
                             "mount points"));
    EXPECT_EQ("other", ReadText("/volume1/media/disk/b.txt"));
    EXPECT_EQ("media", ReadText("/volume1/media/a.txt"));
    ASSERT_EQ(0, Delete({"media"}, 0, &r));
    EXPECT_EQ("other", ReadText("/volume1/media/disk/b.txt"));
    umount("/volume1/media/disk");

    // Once the folder can be unmounted, the share goes with its data and key.
    unlink(kUmountFail);
    WriteText("/usr/vexo/etc/.encrypt/secret", "wrapped");
    ASSERT_EQ(0, Delete({"secret"}, 1, &r));
    EXPECT_EQ(Codes{0}, r.codes());
    EXPECT_FALSE(sb.Exists("/volume1/secret"));
    EXPECT_FALSE(sb.Exists("/volume1/@secret@"));
    EXPECT_FALSE(sb.Exists("/usr/vexo/etc/.encrypt/secret"));
    EXPECT_EQ((Lines{"cameradepot", "docs", "public", "usbshare1"}), Sections(sb));
}

TEST(ShareDelete, Failures) {
    DELETE_SANDBOX_BODY();
    Result r;
    const char *one[] = {"docs"};
    EXPECT_EQ(0, VEXOShareDelete(one, 0, 1, &r.p));
    EXPECT_EQ(-1, VEXOShareDelete(nullptr, 1, 1, &r.p));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareDelete(one, -1, 1, &r.p));
    EXPECT_EQ(-1, VEXOShareDelete(one, 1, 1, nullptr));

    // Only empty names: no plug-in runs.
    EXPECT_EQ(-1, Delete({"", nullptr}, 1, &r));
    EXPECT_EQ((Codes{0x0D00, 0x0D00}), r.codes());
    EXPECT_EQ(Lines{}, TakeLines(kPluginLog));

    // smb.conf cannot be rewritten: every share is not done, and its data stays.
    const std::string before = ReadText(sharetest::kSmbConf);
    ASSERT_EQ(0, mkdir("/usr/vexo/etc/smb.conf.tmp", 0755));
    EXPECT_EQ(-1, Delete({"docs", "nothere"}, 1, &r));
    EXPECT_EQ((Codes{0x2A00, 0x2A00}), r.codes());
    EXPECT_EQ(before, ReadText(sharetest::kSmbConf));
    EXPECT_EQ(Lines{}, TakeLines(kRmLog));
    const Lines waiting = Entries("/volume1/@tmp");
    ASSERT_EQ(2u, waiting.size()) << "the moved folder waits in @tmp";
    EXPECT_EQ(0u, waiting[1].rfind("docs.", 0)) << waiting[1];
    const Lines runs = TakeLines(kPluginLog);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ("--post n=2 clean=1 result=-1 1=docs|/volume1/docs|normal|0x2A00 2=nothere||normal|0x2A00", runs[1]);
}

// A share whose path differs from another's only by a blank at its end names
// the other's folder once smb.conf is read back; a share inside another's
// folder keeps that folder too.  Deleting with the data removes neither.
TEST(ShareDelete, NeverTheFolderOfAnotherShare) {
    DELETE_SANDBOX_BODY();
    WriteText(sharetest::kSmbConf, kConf + PlainShare("docs blank", "/volume1/docs ") +
                                       PlainShare("inner", "/volume1/keep/inner"));
    ASSERT_EQ(0, mkdir("/volume1/keep/inner", 0777));
    sharetest::Share blank;
    ASSERT_TRUE(sharetest::Get("docs blank", &blank));
    EXPECT_STREQ("/volume1/docs", blank.p->szPath);

    Result r;
    ASSERT_EQ(0, Delete({"docs blank", "keep"}, 1, &r));
    EXPECT_EQ((Codes{0, 0}), r.codes());
    EXPECT_TRUE(sb.SyslogHas("The folder [/volume1/docs] of share [docs blank] stays: share [docs] uses it"));
    EXPECT_TRUE(sb.SyslogHas("The folder [/volume1/keep] of share [keep] stays: share [inner] uses it"));
    EXPECT_EQ("docs", ReadText("/volume1/docs/a.txt"));
    EXPECT_EQ("keep", ReadText("/volume1/keep/a.txt"));
    EXPECT_EQ(Lines{}, TakeLines(kRmLog));
    EXPECT_EQ((Lines{"cameradepot", "docs", "inner", "media", "public", "secret", "usbshare1"}), Sections(sb));

    // The last share of a folder takes it with it.
    ASSERT_EQ(0, Delete({"docs"}, 1, &r));
    EXPECT_FALSE(sb.Exists("/volume1/docs"));
    EXPECT_EQ(1u, TakeLines(kRmLog).size());
    EXPECT_EQ((Lines{"cameradepot", "inner", "media", "public", "secret", "usbshare1"}), Sections(sb));
}

// The map and smb.conf as they are renamed into their folder, in order, while fn runs.
template <typename Fn>
Lines RenamedInto(const char *dir, Fn fn) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(inotify_add_watch(fd, dir, IN_MOVED_TO), 0);
    fn();
    Lines names;
    alignas(struct inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        for (char *p = buf; p < buf + n;) {
            const auto *ev = reinterpret_cast<const struct inotify_event *>(p);
            if (ev->len && (strcmp(ev->name, "share_right.map") == 0 || strcmp(ev->name, "smb.conf") == 0)) {
                names.emplace_back(ev->name);
            }
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
    close(fd);
    return names;
}

// Shares on removable disks leave the share-right map in one rewrite, made
// before smb.conf is written: the map never names a share that smb.conf has
// lost.  Only the shares' own sections go.
TEST(ShareDelete, RemovableSharesLeaveTheMapInOneRewrite) {
    DELETE_SANDBOX_BODY();
    WriteText(sharetest::kSmbConf, kConf + PlainShare("usbshare2", "/volumeUSB2/usbshare2") +
                                       PlainShare("satashare1", "/volumeSATA1/satashare1") +
                                       PlainShare("usbshare3", "/volumeUSB3/usbshare3"));
    WriteText("/usr/vexo/etc/share_right.map",
              "[usbshare1]\n\tdisplay name=usbshare1\n# kept\n[usbshare2]\n\tguid=G2\n[G2]\n\tdisplay name=usbshare2\n"
              "[docs]\n\tdisplay name=docs\n[satashare1]\n\tdisplay name=satashare1\n[usbshare3]\n\tguid=G3\n");
    Result r;
    const Lines renamed = RenamedInto("/usr/vexo/etc", [&] {
        ASSERT_EQ(0, Delete({"usbshare1", "docs", "nothere", "usbshare2", "satashare1"}, 0, &r));
    });
    EXPECT_EQ((Codes{0, 0, 0x1400, 0, 0}), r.codes());
    EXPECT_EQ("# kept\n[G2]\n\tdisplay name=usbshare2\n[docs]\n\tdisplay name=docs\n[usbshare3]\n\tguid=G3\n",
              ReadText("/usr/vexo/etc/share_right.map"));
    EXPECT_EQ((Lines{"share_right.map", "smb.conf"}), renamed);
    EXPECT_EQ((Lines{"cameradepot", "keep", "media", "public", "secret", "usbshare3"}), Sections(sb));

    // None of the list on a removable disk: the map is not written.
    EXPECT_EQ((Lines{"smb.conf"}), RenamedInto("/usr/vexo/etc", [&] { ASSERT_EQ(0, Delete({"keep"}, 0, &r)); }));
}

}  // namespace
