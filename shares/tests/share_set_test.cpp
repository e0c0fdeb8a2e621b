// Creating, renaming, moving, encrypting and decrypting shares, on internal
// volumes in the sandbox: /volume1 a tmpfs on a RAID 5 array, /volume2 an ext4
// image on a mirror, /volume3 a tmpfs mounted read-only.  Plug-in scripts
// record their environment, a test server answers on the file-index socket,
// Debian's sqlite3 stands at the appliance's path, testparm reads smb.conf
// after the changes and exportfs the NFS rules.
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../storage/tests/raid_test_util.h"
#include "enc_fixture.h"
#include "share_fixture.h"
#include "share_internal.h"
#include "tools/device_shim.h"
#include "tools/acl_standin.h"
#include "tools/get_key_value_standin.h"
#include "tools/service_standins.h"
#include "vexo/copy.h"
#include "vexo/fs.h"
#include "vexo/index.h"
#include "vexo/nfs.h"
#include "vexo/share_db.h"
#include "vexo/share_enc.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/lock.h"

namespace {

namespace fs = std::filesystem;
using coretest::ReadText;
using coretest::WriteText;
using sharetest::PlainShare;
using sharetest::Share;

constexpr char kPluginLog[] = "/tmp/share_set.plugin";
constexpr char kRequests[] = "/tmp/findex.requests";
constexpr char kSchema[] = "/usr/vexo/etc.defaults/fileindex.sql";

// A volume space on md<n>, RAID level as the map writes it.
std::string VolumeSpace(int volume, int md, const std::string &level) {
    const std::string n = std::to_string(md), v = "/volume" + std::to_string(volume);
    return "\t<space path=\"/dev/md" + n + "\" reference=\"" + v + "\" >\n\t\t<device>\n\t\t\t<raid path=\"/dev/md" + n +
           "\" uuid=\"R" + n + "\" level=\"" + level +
           "\" version=\"1.2\">\n\t\t\t</raid>\n\t\t</device>\n\t\t<reference>\n\t\t\t<volume path=\"" + v +
           "\" dev_path=\"/dev/md" + n + "\">\n\t\t\t</volume>\n\t\t</reference>\n\t</space>\n";
}

// The arrays and spaces of the three volumes, the stand-ins and tools, the
// shims (md arrays, waits, a rename that fails on request).
void PlaceUnit(vexotest::Sandbox &sb, const std::string &smbconf, const std::string &factory = "") {
    accounttest::PlaceAccounts(
        sb, {{sharetest::kSmbConf, smbconf},
             {"/etc.defaults/vexoinfo.conf",
              std::string(accounttest::kFactory) +
                  "maxdisks=6\ninternalportcfg=\"0x3f\"\nesataportcfg=\"0x7010\"\nusbportcfg=\"0xff0000\"\n"
                  "cacheportcfg=\"0x1000000\"\nsupportraid=\"yes\"\nsupportNFS=\"yes\"\n"
                  "supportfileindex=\"yes\"\nshare_enc_crypt_setting=\"" + enctest::kSetting + "\"\n" + factory}});
    sb.PlaceProgram(vexotest::kGetKeyValuePath, vexotest::kGetKeyValueStandin);
    std::vector<raidtest::Array> arrays;
    for (int md : {2, 3, 4}) {
        raidtest::Array a;
        a.md = md;
        a.level = md == 2 ? 5 : 1;
        a.raidDisks = a.activeDisks = md == 2 ? 3 : 2;
        a.members = raidtest::Members(md == 2 ? std::vector<std::string>{"sda2", "sdb2", "sdc2"}
                                              : std::vector<std::string>{"sda" + std::to_string(md), "sdb" + std::to_string(md)});
        arrays.push_back(a);
    }
    raidtest::PlaceArrays(sb, arrays);
    sb.WriteFile("/tmp/space/space_mapping.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" +
                                                     VolumeSpace(1, 2, "raid5") + VolumeSpace(2, 3, "raid1") +
                                                     VolumeSpace(3, 4, "raid1") + "</spaces>\n");
    sb.AddBlockDevice("/dev/vol2", vexotest::BootFs::kExt4, 32);
    sb.SetEnv("LD_PRELOAD", std::string(VEXO_MDSHIM) + " " + VEXO_SLEEPSHIM + " " + VEXO_RENAMESHIM);
    sb.SetEnv("VEXO_SLEEPSHIM_LOG", "/tmp/sleeps");
    vexotest::PlaceAclToolStandin(sb);
    enctest::PlaceEncTools(sb);
    sb.Symlink("/usr/bin/sqlite3", "/usr/vexo/bin/sqlite3");
    sb.WriteFile(kSchema, "CREATE TABLE files(path TEXT PRIMARY KEY, size INTEGER);\n");
    sb.MakeDir("/var/lib/nfs");
    sb.WriteFile("/usr/lib/libexportent.so", ReadText(VEXO_EXPORTENT_BUILT), 0755);
    sb.WriteFile("/usr/vexo/vexosdk/texts/enu/events",
                 "[11800000]\n11800D14=\"The folder name of [@1] is too long.\"\n"
                 "11800D15=\"The file name of [@1] is too long.\"\n");
    // A plug-in of share changes that records its environment and fails after the change.
    sb.PlaceProgram("/usr/libexec/share_set/record",
                    std::string("#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n") +
                        "echo \"$1 $ORIGIN_SHARE_NAME|$ORIGIN_SHARE_PATH|$ORIGIN_SHARE_STATUS " +
                        "$SHARE_NAME|$SHARE_PATH|$SHARE_STATUS $RESULT\" >> " + kPluginLog +
                        "\n[ \"$1\" = --post ] && exit 1\nexit 0\n");
    for (const char *v : {"/volume1", "/volume2", "/volume3", "/run/samba", "/var/lib/samba/private",
                          "/var/cache/samba", "/var/log/samba"}) {
        sb.MakeDir(v);
    }
}

#define SET_SANDBOX_BODY(smbconf, ...)                                                               \
    VEXO_REQUIRE_SANDBOX_LOOP();                                                                     \
    vexotest::Sandbox sb;                                                                            \
    PlaceUnit(sb, smbconf __VA_OPT__(, ) __VA_ARGS__);                                               \
    VEXO_SANDBOX_BODY(sb);                                                                           \
    MountVolumes()

void MountVolumes() {
    ASSERT_EQ(0, mount("/dev/md2", "/volume1", "tmpfs", 0, "size=32m")) << strerror(errno);
    ASSERT_EQ(0, mount("/dev/vol2", "/volume2", "ext4", 0, "user_xattr,acl")) << strerror(errno);
    ASSERT_EQ(0, mount("/dev/md4", "/volume3", "tmpfs", 0, "size=4m")) << strerror(errno);
    // A folder made before the volume became read-only.
    ASSERT_EQ(0, mkdir("/volume3/kept", 0750));
    chmod("/volume3/kept", 0750);
    ASSERT_EQ(0, mount(nullptr, "/volume3", nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) << strerror(errno);
}

std::string Conf(const std::string &shares) { return std::string(sharetest::kGlobal) + shares; }

// A record to hand to the setter: the share as read, or a new one.
struct Rec {
    Share s;
    explicit Rec(const char *name) { EXPECT_TRUE(sharetest::Get(name, &s)) << name; }
    Rec(const char *name, const char *path, uint32_t status = 0) {
        VEXO_SHARE t{};
        t.szName = const_cast<char *>(name);
        t.szPath = const_cast<char *>(path);
        t.fType = VEXO_SHARE_GUEST_NONE;
        t.fBrowseable = 1;
        t.status = status;
        t.lenEncKey = 32;
        s.p = VEXOShareAlloc(&t);
        EXPECT_NE(nullptr, s.p);
    }
    // A copy with another name, path or comment.
    void Change(const char *name, const char *path, const char *comment = nullptr) {
        VEXO_SHARE t = *s.p;
        t.szName = const_cast<char *>(name ? name : s.p->szName);
        t.szPath = const_cast<char *>(path ? path : s.p->szPath);
        t.szComment = const_cast<char *>(comment ? comment : s.p->szComment);
        VEXO_SHARE *n = VEXOShareAlloc(&t);
        ASSERT_NE(nullptr, n);
        VEXOShareFree(s.p);
        s.p = n;
    }
};

int Set(const char *cur, Rec &r, const VEXO_COPY_OPTION *opt = nullptr) {
    VLIBCErrCodeSet(0);
    return VEXOShareSet(cur, r.s.p, opt);
}

mode_t Mode(const std::string &p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

std::string Tree(const std::string &dir) {
    if (!fs::is_directory(dir)) {
        return "(none)";
    }
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "@eaDir") {
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = it->path().string().substr(dir.size());
        lines.push_back(it->is_directory() ? rel + "/" : rel + "=" + ReadText(it->path()));
    }
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const std::string &l : lines) {
        s += l + "\n";
    }
    return s;
}

// testparm reads smb.conf; the shares it shows, with their paths.
std::map<std::string, std::string> Samba(vexotest::Sandbox &sb) {
    sharetest::Testparm t = sharetest::RunTestparm(sb, sharetest::kSmbConf);
    EXPECT_EQ(0, t.exit) << t.err;
    EXPECT_NE(std::string::npos, t.err.find("Loaded services file OK.")) << t.err;
    return t.paths;
}

// A share's record as the database stores it.
std::string Packed(const char *name) {
    Share s;
    EXPECT_TRUE(sharetest::Get(name, &s)) << name;
    if (!s.p) {
        return "";
    }
    void *v = VEXOShareDBPack(s.p);
    uint32_t len = 0;  // the value's length, at byte 44
    memcpy(&len, static_cast<const char *>(v) + 44, sizeof len);
    std::string out(static_cast<const char *>(v), len);
    free(v);
    return out;
}

std::string Setting(const char *key) {
    char buf[512] = "";
    return VLIBCFileGetKeyValue("/etc/vexoinfo.conf", key, buf, sizeof buf, 0) > 0 ? buf : "(none)";
}

// The waits asked for so far: the block's one second shows here.
int Sleeps() {
    std::string log = ReadText("/tmp/sleeps");
    int n = 0;
    for (size_t at = 0; (at = log.find(" sleep ", at)) != std::string::npos; ++at) {
        ++n;
    }
    return n;
}

// A file-index daemon on its socket: each request is recorded as
// "<operation> <name>" and answered with 0.
class FindexServer {
public:
    FindexServer() {
        int srv = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, VEXO_FINDEX_SOCKET);
        EXPECT_EQ(0, bind(srv, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
        EXPECT_EQ(0, listen(srv, 8));
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) {
                int c = accept(srv, nullptr, nullptr);
                char buf[500] = {};
                ssize_t n = 0, r;
                while (n < 500 && (r = read(c, buf + n, sizeof buf - size_t(n))) > 0) {
                    n += r;
                }
                int32_t op = 0, answer = 0;
                memcpy(&op, buf, sizeof op);
                std::ofstream(kRequests, std::ios::app) << op << " " << std::string(buf + 4) << "\n";
                (void)!write(c, &answer, sizeof answer);
                close(c);
            }
        }
        close(srv);
    }
    ~FindexServer() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        unlink(VEXO_FINDEX_SOCKET);
    }
    // The requests since the last call.
    std::vector<std::string> Take() { return vexotest::TakeShimLog(kRequests); }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> PluginLines() { return vexotest::TakeShimLog(kPluginLog); }

const std::string kShares = PlainShare("music", "/volume1/music") + PlainShare("public", "/volume1/public") +
                            PlainShare("docs", "/volume1/docs");

// New shares: the checks before anything is made, the read-only volume, the
// folder's mode, the plug-ins' view.
// Another user who opened lock_smb while a former version left it open to all holds `flock -s`
// on it: the share change still succeeds within the lock's bound (the lock file is replaced by one
// of root's alone), and a reader of another user reads the shares meanwhile, from smb.conf.
TEST(ShareSet, AnotherUsersHoldOnTheSmbLock) {
    SET_SANDBOX_BODY(Conf(kShares));
    constexpr uid_t kUser = 65534;
    constexpr char kLock[] = "/tmp/lock/lock_smb";
    ASSERT_EQ(0, chmod("/tmp", 01777));
    {
        Share s;  // root's lock folder and share database, as root's first lookup makes them
        ASSERT_EQ(0, VEXOShareGet("public", &s.p));
    }
    ASSERT_EQ(0, chmod(kLock, 0644));
    auto held = [&] {
        const int fd = open(kLock, O_RDONLY | O_CLOEXEC);
        const bool busy = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return busy;
    };
    auto asUser = [&](std::function<int()> fn) {
        coretest::Child c([fn](coretest::Child &) {
            alarm(60);
            if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) {
                return 100;
            }
            return fn();
        });
        return c.Join();
    };
    auto reads = [](const char *name) {
        return [name] {
            Share s;
            VLIBCErrCodeSet(0);
            if (VEXOShareGet(name, &s.p) != 0) {
                return VLIBCErrGet() >> 8;
            }
            return 0;
        };
    };
    // What `flock -s` does: the file opened for reading, a shared lock held on it.
    coretest::Child holder([&](coretest::Child &self) {
        if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) {
            return 100;
        }
        const int fd = open(kLock, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_SH) != 0) {
            return 1;
        }
        self.Tell('h');
        self.Hear();
        return 0;
    });
    ASSERT_EQ('h', holder.Hear());
    ASSERT_TRUE(held());
    EXPECT_EQ(0, asUser(reads("public")));

    const auto start = std::chrono::steady_clock::now();
    Rec fresh("video", "/volume1/video");
    EXPECT_EQ(0, Set(nullptr, fresh)) << std::hex << VLIBCErrGet();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the lock's 5 s, on a busy machine
    EXPECT_TRUE(sb.SyslogHas("/tmp/lock/lock_smb could be opened by others and was held past the time-out: replaced"));
    struct stat st;
    ASSERT_EQ(0, lstat(kLock, &st));
    EXPECT_EQ(0100600u, st.st_mode);
    EXPECT_EQ(0, asUser(reads("video")));
    EXPECT_EQ(0, asUser([] { return system("flock -s -n /tmp/lock/lock_smb true >/dev/null 2>&1") == 0 ? 1 : 0; }));
    // The next writer has the lock in its first pass, with the user's hold still there.
    EXPECT_EQ(0, VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, 0));
    EXPECT_EQ(0, VLIBCFileUnlock(VLIBC_LOCK_SMB));
    Rec more("movies", "/volume1/movies");
    EXPECT_EQ(0, Set(nullptr, more));
    holder.Tell('x');
    EXPECT_EQ(0, holder.Join());
}

TEST(ShareSet, CreateOnWritableAndReadOnlyVolumes) {
    SET_SANDBOX_BODY(Conf(kShares));
    mkdir("/volume1/music", 0777);

    // A name taken in another case: nothing is made.
    Rec taken("MUSIC", "/volume1/MUSIC");
    EXPECT_EQ(-1, Set(nullptr, taken));
    EXPECT_EQ(0x1300, VLIBCErrGet());
    EXPECT_FALSE(fs::exists("/volume1/MUSIC"));
    Rec bad("bad", "/volume1/bad");
    bad.s.p->szName = const_cast<char *>("-bad");  // past the record's own checks
    EXPECT_EQ(-1, Set(nullptr, bad));
    EXPECT_EQ(0x1200, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Bad BlVLIBIsShareName with -bad"));
    EXPECT_EQ(-1, VEXOShareSet(nullptr, nullptr, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    PluginLines();

    // A new folder gets mode 0777 (this kernel has no answer to its folder call).
    umask(022);
    Rec fresh("video", "/volume1/video");
    ASSERT_EQ(0, Set(nullptr, fresh));
    EXPECT_EQ(0777u, Mode("/volume1/video"));
    EXPECT_EQ((std::vector<std::string>{"--pre || video|/volume1/video|normal 0",
                                        "--post || video|/volume1/video|normal 0"}),
              PluginLines());

    // A read-only volume takes a share only where its folder exists, and
    // leaves the folder's mode alone.
    Rec none("ro", "/volume3/missing");
    EXPECT_EQ(-1, Set(nullptr, none));
    EXPECT_EQ(0x8400, VLIBCErrGet());
    Rec kept("kept", "/volume3/kept");
    ASSERT_EQ(0, Set(nullptr, kept));
    EXPECT_EQ(0750u, Mode("/volume3/kept"));
    // A volume that does not exist.
    Rec nowhere("nowhere", "/volume7/nowhere");
    EXPECT_EQ(-1, Set(nullptr, nowhere));
    EXPECT_EQ(0x0600, VLIBCErrGet());

    std::map<std::string, std::string> paths = Samba(sb);
    EXPECT_EQ("/volume1/video", paths["video"]);
    EXPECT_EQ("/volume3/kept", paths["kept"]);
    EXPECT_EQ(0u, paths.count("ro"));
    EXPECT_EQ(0u, paths.count("MUSIC"));
    EXPECT_EQ(0, Sleeps());  // nothing was blocked
}

// Renames and settings on one volume: the section header, the data kept in
// place or renamed, "defshare" and the FTP root following, the plug-ins.
TEST(ShareSet, RenamesAndSettings) {
    SET_SANDBOX_BODY(Conf(kShares));
    for (const char *d : {"/volume1/music", "/volume1/public", "/volume1/docs"}) {
        mkdir(d, 0777);
    }
    WriteText("/volume1/docs/a.txt", "a");
    WriteText("/etc/vexoinfo.conf", "runsamba=\"yes\"\nftpanonymousroot=\"DOCS\"\n");

    // "music" to "Music": the same key, a new header, no data moved.
    Rec music("music");
    music.Change("Music", nullptr);
    ASSERT_EQ(0, Set("music", music));
    EXPECT_NE(std::string::npos, ReadText(sharetest::kSmbConf).find("[Music]\n"));
    EXPECT_EQ(std::string::npos, ReadText(sharetest::kSmbConf).find("[music]\n"));
    // Only the comment: no block, no move, and a missing "defshare" becomes "public".
    Rec comment("Music");
    comment.Change(nullptr, nullptr, "songs");
    ASSERT_EQ(0, Set("Music", comment));
    EXPECT_EQ(0, Sleeps());
    EXPECT_EQ("public", Setting("defshare"));
    PluginLines();

    // A new name and a new folder on the same volume: renamed, the same
    // inode; the FTP root follows ignoring case, "defshare" stays.
    const ino_t ino = accounttest::Inode("/volume1/docs");
    Rec docs("docs");
    docs.Change("papers", "/volume1/papers");
    ASSERT_EQ(0, Set("docs", docs));
    EXPECT_EQ(ino, accounttest::Inode("/volume1/papers"));
    EXPECT_FALSE(fs::exists("/volume1/docs"));
    EXPECT_EQ("a", ReadText("/volume1/papers/a.txt"));
    EXPECT_EQ("papers", Setting("ftpanonymousroot"));
    EXPECT_EQ("public", Setting("defshare"));
    // The POST script fails: the result stays 0; both runs saw the change.
    EXPECT_EQ((std::vector<std::string>{"--pre docs|/volume1/docs|normal papers|/volume1/papers|normal 0",
                                        "--post docs|/volume1/docs|normal papers|/volume1/papers|normal 0"}),
              PluginLines());

    // The default share renamed: "defshare" follows.
    Rec pub("public");
    pub.Change("everyone", nullptr);
    ASSERT_EQ(0, Set("public", pub));
    EXPECT_EQ("everyone", Setting("defshare"));

    // Name checks in the database.
    Rec clash("papers");
    clash.Change("Music", nullptr);
    EXPECT_EQ(-1, Set("papers", clash));
    EXPECT_EQ(0x1300, VLIBCErrGet());
    Rec ghost("ghost", "/volume1/ghost");
    EXPECT_EQ(-1, Set("ghost", ghost));
    EXPECT_EQ(0x1400, VLIBCErrGet());

    std::map<std::string, std::string> paths = Samba(sb);
    EXPECT_EQ("/volume1/papers", paths["papers"]);
    EXPECT_EQ("/volume1/public", paths["everyone"]);
    EXPECT_EQ("/volume1/music", paths["Music"]);
    EXPECT_EQ(3u, paths.size() - paths.count("global"));
}

// A rename on one volume takes the new name only where nothing stands or the
// share's own folder does: a folder of another's there (with files or
// without), a file or a link is refused before anything changes, and so is
// a rename that fails; the share stays as it was, record, smb.conf, data and
// what follows the share.  A name that differs in case alone is a rename.
TEST(ShareSet, ARenameOnOneVolumeNeverTakesAnotherFolder) {
    SET_SANDBOX_BODY(Conf(kShares));
    for (const char *d : {"/volume1/music", "/volume1/public", "/volume1/docs"}) {
        mkdir(d, 0777);
    }
    WriteText("/volume1/docs/a.txt", "a");
    WriteText("/etc/vexoinfo.conf", "runsamba=\"yes\"\nftpanonymousroot=\"docs\"\n");
    Rec settle("docs");
    ASSERT_EQ(0, Set("docs", settle));  // smb.conf as the writer writes it
    const std::string conf = ReadText(sharetest::kSmbConf), record = Packed("docs");
    const ino_t ino = accounttest::Inode("/volume1/docs");
    auto asItWas = [&] {
        EXPECT_EQ(conf, ReadText(sharetest::kSmbConf));
        EXPECT_EQ(record, Packed("docs"));
        EXPECT_EQ(ino, accounttest::Inode("/volume1/docs"));
        EXPECT_EQ("a", ReadText("/volume1/docs/a.txt"));
        EXPECT_EQ("docs", Setting("ftpanonymousroot"));
        std::map<std::string, std::string> paths = Samba(sb);
        EXPECT_EQ("/volume1/docs", paths["docs"]);
        EXPECT_EQ(0u, paths.count("papers"));
    };

    struct Standing {
        const char *what;
        std::function<void()> place;
        std::string tree;  // of /volume1/papers afterwards
    };
    const Standing standing[] = {
        {"a folder with files",
         [] {
             fs::create_directories("/volume1/papers/sub");
             WriteText("/volume1/papers/a.txt", "theirs");
         },
         "/a.txt=theirs\n/sub/\n"},
        {"an empty folder", [] { fs::create_directories("/volume1/papers"); }, ""},
        {"a file", [] { WriteText("/volume1/papers", "file"); }, "(none)"},
        {"a link to the share's folder", [] { fs::create_directory_symlink("docs", "/volume1/papers"); }, "/a.txt=a\n"},
    };
    for (const Standing &st : standing) {
        SCOPED_TRACE(st.what);
        st.place();
        Rec docs("docs");
        docs.Change("papers", "/volume1/papers");
        EXPECT_EQ(-1, Set("docs", docs));
        EXPECT_EQ(0x2800, VLIBCErrGet());
        EXPECT_TRUE(sb.SyslogHas("Failed to rename[/volume1/docs]->[/volume1/papers], errno=File exists"));
        EXPECT_EQ(st.tree, Tree("/volume1/papers"));
        EXPECT_EQ(0, Sleeps());
        asItWas();
        fs::remove_all("/volume1/papers");
    }

    // The rename itself fails: a failure, nothing changed.
    setenv("VEXO_RENAME_FAIL_FROM", "/volume1/docs", 1);
    Rec failing("docs");
    failing.Change("papers", "/volume1/papers");
    EXPECT_EQ(-1, Set("docs", failing));
    unsetenv("VEXO_RENAME_FAIL_FROM");
    EXPECT_EQ(0x2800, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to rename[/volume1/docs]->[/volume1/papers], errno=Input/output error"));
    EXPECT_FALSE(fs::exists("/volume1/papers"));
    asItWas();

    // A new path that differs in case alone is free on this file system: renamed.
    Rec cased("docs");
    cased.Change(nullptr, "/volume1/Docs");
    ASSERT_EQ(0, Set("docs", cased));
    EXPECT_EQ(ino, accounttest::Inode("/volume1/Docs"));
    EXPECT_FALSE(fs::exists("/volume1/docs"));
    EXPECT_EQ("/volume1/Docs", Samba(sb)["docs"]);
}

// An encrypted share renamed on one volume: its folder of encrypted data
// takes the new name with the share's folder, never onto one that stands
// there; a step that fails after them gives both names back.
TEST(ShareSet, AnEncryptedShareRenamedOnOneVolume) {
    if (access("/usr/bin/ecryptfs-wrap-passphrase", X_OK) != 0) {
        GTEST_SKIP() << "ecryptfs-utils is not installed";
    }
    SET_SANDBOX_BODY(Conf(kShares));
    Rec sec("sec", "/volume1/sec", VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED);
    ASSERT_EQ(0, Set(nullptr, sec));
    SHARE_ENC_REQUEST key{};
    snprintf(key.szName, sizeof key.szName, "sec");
    snprintf(key.szKey, sizeof key.szKey, "%s", enctest::kKey);
    key.keyMode = VEXO_SHARE_KEY_MODE_PLAIN;
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &key));
    WriteText("/volume1/@sec@/data", "encrypted");
    const std::string conf = ReadText(sharetest::kSmbConf), record = Packed("sec");
    auto asItWas = [&] {
        EXPECT_EQ("encrypted", ReadText("/volume1/@sec@/data"));
        EXPECT_TRUE(fs::is_directory("/volume1/sec"));
        EXPECT_FALSE(fs::exists("/volume1/vault"));
        EXPECT_FALSE(fs::exists("/volume1/@vault@"));
        EXPECT_EQ(conf, ReadText(sharetest::kSmbConf));
        EXPECT_EQ(record, Packed("sec"));
    };

    // Another's encrypted folder at the new name: refused, both untouched.
    fs::create_directories("/volume1/@vault@");
    WriteText("/volume1/@vault@/theirs", "t");
    Rec vault("sec");
    vault.Change("vault", "/volume1/vault");
    EXPECT_EQ(-1, Set("sec", vault));
    EXPECT_EQ(0x2800, VLIBCErrGet());
    EXPECT_TRUE(sb.SyslogHas("Failed to rename[/volume1/@sec@]->[/volume1/@vault@], errno=File exists"));
    EXPECT_EQ("/theirs=t\n", Tree("/volume1/@vault@"));
    fs::remove_all("/volume1/@vault@");
    asItWas();

    // The share's folder cannot be renamed: its encrypted folder is renamed back.
    setenv("VEXO_RENAME_FAIL_FROM", "/volume1/sec", 1);
    EXPECT_EQ(-1, Set("sec", vault));
    unsetenv("VEXO_RENAME_FAIL_FROM");
    EXPECT_EQ(0x2800, VLIBCErrGet());
    asItWas();

    // Free names: both folders and the key file take them.
    ASSERT_EQ(0, Set("sec", vault)) << std::hex << VLIBCErrGet();
    EXPECT_EQ("encrypted", ReadText("/volume1/@vault@/data"));
    EXPECT_TRUE(fs::is_directory("/volume1/vault"));
    EXPECT_FALSE(fs::exists("/volume1/sec"));
    EXPECT_FALSE(fs::exists("/volume1/@sec@"));
    EXPECT_TRUE(fs::exists(std::string(enctest::kKeyDir) + "/vault"));
    EXPECT_EQ("/volume1/vault", Samba(sb)["vault"]);

    // The key file cannot take the new name, after the record did: the
    // folders and the record go back.
    const std::string conf2 = ReadText(sharetest::kSmbConf), record2 = Packed("vault");
    setenv("VEXO_RENAME_FAIL_FROM", (std::string(enctest::kKeyDir) + "/vault").c_str(), 1);
    Rec safe("vault");
    safe.Change("safe", "/volume1/safe");
    EXPECT_EQ(-1, Set("vault", safe));
    unsetenv("VEXO_RENAME_FAIL_FROM");
    EXPECT_TRUE(sb.SyslogHas("Failed to rename encrypted key [vault] -> [safe]."));
    EXPECT_EQ("encrypted", ReadText("/volume1/@vault@/data"));
    EXPECT_TRUE(fs::is_directory("/volume1/vault"));
    EXPECT_FALSE(fs::exists("/volume1/safe"));
    EXPECT_FALSE(fs::exists("/volume1/@safe@"));
    EXPECT_EQ(conf2, ReadText(sharetest::kSmbConf));
    EXPECT_EQ(record2, Packed("vault"));
    Share none;
    EXPECT_FALSE(sharetest::Get("safe", &none));
}

// What the copy sees while it runs: the share forbidden in smb.conf, the
// working copy in the destination's @tmp.
bool gForbiddenWhileCopying = false, gWorkingCopy = false;
int WatchCopy() {
    const std::string conf = ReadText(sharetest::kSmbConf);
    const size_t at = conf.find("[music]");
    gForbiddenWhileCopying = at != std::string::npos && conf.find("\tforbidden=", at) < conf.find("\n[", at + 1);
    gWorkingCopy = gWorkingCopy || fs::exists("/volume2/@tmp/music");
    return 0;
}

// A move to another volume goes through its @tmp with the share forbidden;
// the NFS rules follow; a final move that fails keeps the copy and says so.
TEST(ShareSet, MoveToAnotherVolume) {
    SET_SANDBOX_BODY(Conf(kShares));
    fs::create_directories("/volume1/music/sub");
    WriteText("/volume1/music/a.mp3", "a");
    WriteText("/volume1/music/sub/b.mp3", "b");
    const std::string want = Tree("/volume1/music");
    WriteText(VEXO_NFS_EXPORTS, "/volume1/music\t192.168.1.0/24(rw,sync,no_wdelay,no_root_squash,insecure_locks,"
                                "sec=sys,anonuid=1025,anongid=100)\n");
    fs::create_directories("/volume1/docs");
    fs::create_directories("/volume2/docs");  // a folder already at the destination goes

    VEXO_COPY_OPTION opt{};
    opt.pfnCancel = WatchCopy;
    Rec music("music");
    music.Change(nullptr, "/volume2/music");
    ASSERT_EQ(0, Set("music", music, &opt));
    EXPECT_TRUE(gForbiddenWhileCopying);
    EXPECT_TRUE(gWorkingCopy);
    EXPECT_EQ(want, Tree("/volume2/music"));
    EXPECT_FALSE(fs::exists("/volume1/music"));
    EXPECT_FALSE(fs::exists("/volume2/@tmp/music"));
    EXPECT_LE(1, Sleeps());
    Share now;
    ASSERT_TRUE(sharetest::Get("music", &now));
    EXPECT_EQ(0u, now.p->status & VEXO_SHARE_STATUS_FORBIDDEN);
    EXPECT_EQ("/volume2/music", Samba(sb)["music"]);
    // The rules moved with the path, and exportfs reads them.
    EXPECT_EQ(std::string::npos, ReadText(VEXO_NFS_EXPORTS).find("/volume1/music"));
    vexotest::RunResult ra = sb.Run({"/usr/sbin/exportfs", "-ra"});
    EXPECT_TRUE(ra.ok()) << ra.err;
    EXPECT_NE(std::string::npos, ReadText("/var/lib/nfs/etab").find("/volume2/music\t192.168.1.0/24("));

    // The working copy cannot take its place: the share is not reported as
    // set; it is as it was, its data at the source, the copy gone.
    WriteText("/volume1/docs/d.txt", "d");
    const std::string conf = ReadText(sharetest::kSmbConf), record = Packed("docs");
    setenv("VEXO_RENAME_FAIL_FROM", "/volume2/@tmp/docs", 1);
    Rec docs("docs");
    docs.Change(nullptr, "/volume2/docs");
    EXPECT_EQ(-1, Set("docs", docs));
    unsetenv("VEXO_RENAME_FAIL_FROM");
    EXPECT_TRUE(sb.SyslogHas("Failed to Move tmp data to new share: old path: /volume1/docs, new path: /volume2/docs"));
    EXPECT_FALSE(sb.SyslogHas("The data of share [docs] waits in [/volume2/@tmp/docs]"));
    EXPECT_EQ("d", ReadText("/volume1/docs/d.txt"));
    EXPECT_FALSE(fs::exists("/volume2/@tmp/docs"));
    EXPECT_EQ(conf, ReadText(sharetest::kSmbConf));
    EXPECT_EQ(record, Packed("docs"));
    EXPECT_EQ("/volume1/docs", Samba(sb)["docs"]);
}

// Something mounted inside a share's folder keeps its data from moving, and
// only then: a change that moves no data goes through.
TEST(ShareSet, AMountInsideStopsOnlyAMove) {
    SET_SANDBOX_BODY(Conf(kShares));
    fs::create_directories("/volume1/music/disk");
    ASSERT_EQ(0, mount("tmpfs", "/volume1/music/disk", "tmpfs", 0, "size=1m")) << strerror(errno);
    const std::string record = Packed("music");
    Rec moved("music");
    moved.Change(nullptr, "/volume2/music");
    EXPECT_EQ(-1, Set("music", moved));
    EXPECT_EQ(0x9A00, VLIBCErrGet());
    EXPECT_EQ(record, Packed("music"));
    EXPECT_FALSE(fs::exists("/volume2/music"));

    Rec commented("music");
    commented.Change(nullptr, nullptr, "with a disk inside");
    ASSERT_EQ(0, Set("music", commented));
    Share now;
    ASSERT_TRUE(sharetest::Get("music", &now));
    EXPECT_STREQ("with a disk inside", now.p->szComment);
    EXPECT_EQ("/volume1/music", Samba(sb)["music"]);
    umount("/volume1/music/disk");
}

// Filling the destination while the copy runs (the copy asks before each entry).
std::string gFill;
int FillWhileCopying() {
    if (!gFill.empty()) {
        vlibc::UniqueFd fd(open(gFill.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
        const std::string chunk(1 << 20, 'f');
        while (write(fd.get(), chunk.data(), chunk.size()) > 0) {
        }
        const std::string small(4096, 'f');
        while (write(fd.get(), small.data(), small.size()) > 0) {
        }
        gFill.clear();
    }
    return 0;
}

// A move that fails leaves the share as it was, record and smb.conf byte for
// byte: refused for want of room before anything is blocked, or failing in
// its copy after the block.  Links inside the share move as links.
TEST(ShareSet, AFailedMoveLeavesTheShareAsItWas) {
    SET_SANDBOX_BODY(Conf(kShares + PlainShare("media", "/volume2/media")));
    fs::create_directories("/volume2/media/sub");
    WriteText("/volume2/media/a.mp3", "a");
    WriteText("/volume2/media/sub/big.bin", std::string(3 << 20, 'b'));
    ASSERT_EQ(0, symlink("a.mp3", "/volume2/media/link"));
    ASSERT_EQ(0, symlink("/volume2", "/volume2/media/sub/vol"));
    ASSERT_EQ(0, mount(nullptr, "/volume3", nullptr, MS_REMOUNT, "size=1m")) << strerror(errno);
    const std::string want = Tree("/volume2/media");
    // smb.conf as the writer writes it.
    Rec media("media");
    media.Change(nullptr, nullptr, "films");
    ASSERT_EQ(0, Set("media", media));
    const std::string conf = ReadText(sharetest::kSmbConf), record = Packed("media");
    auto asItWas = [&] {
        EXPECT_EQ(want, Tree("/volume2/media"));
        EXPECT_EQ(conf, ReadText(sharetest::kSmbConf));
        EXPECT_EQ(record, Packed("media"));
        EXPECT_EQ("/volume2/media", Samba(sb)["media"]);
    };

    // 3 MB to a volume of 1 MB: refused before the share is blocked.
    Rec small("media");
    small.Change(nullptr, "/volume3/media");
    EXPECT_EQ(-1, Set("media", small));
    EXPECT_EQ(0x2900, VLIBCErrGet());
    EXPECT_EQ(0, Sleeps());
    EXPECT_FALSE(fs::exists("/volume3/@tmp/media"));
    asItWas();

    // Room at the start, none once the copy runs: the strict copy fails, the
    // block is undone.
    VEXO_COPY_OPTION opt{};
    opt.pfnCancel = FillWhileCopying;
    gFill = "/volume1/filler";
    Rec full("media");
    full.Change(nullptr, "/volume1/media");
    EXPECT_EQ(-1, Set("media", full, &opt));
    EXPECT_LE(1, Sleeps());
    EXPECT_FALSE(fs::exists("/volume1/@tmp/media"));
    EXPECT_FALSE(fs::exists("/volume1/media"));
    EXPECT_EQ(std::string::npos, ReadText(sharetest::kSmbConf).find("forbidden"));
    asItWas();

    // With room the share moves, its links as links.
    ASSERT_EQ(0, unlink("/volume1/filler"));
    ASSERT_EQ(0, Set("media", full, &opt));
    EXPECT_FALSE(fs::exists("/volume2/media"));
    EXPECT_EQ("a.mp3", fs::read_symlink("/volume1/media/link").string());
    EXPECT_EQ("/volume2", fs::read_symlink("/volume1/media/sub/vol").string());
    EXPECT_EQ(std::string(3 << 20, 'b'), ReadText("/volume1/media/sub/big.bin"));
    EXPECT_EQ("/volume1/media", Samba(sb)["media"]);
}

// Names smb.conf keeps for its own sections, paths it would not give back as
// written, and a link planted where a new share's folder is to be.
TEST(ShareSet, NamesAndPathsSmbConfCannotHold) {
    SET_SANDBOX_BODY(Conf(kShares));
    mkdir("/volume1/music", 0777);
    for (const char *name : {"Global", "global", "GLOBAL", "printers", "Home"}) {
        SCOPED_TRACE(name);
        Rec r("x", "/volume1/x");
        r.s.p->szName = const_cast<char *>(name);
        EXPECT_EQ(-1, Set(nullptr, r));
        EXPECT_EQ(0x1200, VLIBCErrGet());
        EXPECT_FALSE(fs::exists("/volume1/x"));
        Rec music("music");
        music.s.p->szName = const_cast<char *>(name);
        EXPECT_EQ(-1, Set("music", music));
        EXPECT_EQ(0x1200, VLIBCErrGet());
    }
    // The shared folder of the user homes keeps its name.
    Rec homes("homes", "/volume1/homes");
    EXPECT_EQ(0, Set(nullptr, homes));

    struct Bad {
        const char *path;
        int code;
    };
    for (const Bad &b : {Bad{"/volume1/music ", 0x0D00}, Bad{"/volume1/music\t", 0x0D00}, Bad{" /volume1/music", 0x9A00},
                         Bad{"/volume1/a\nb", 0x0D00}, Bad{"/volume1/a\\", 0x0D00}}) {
        SCOPED_TRACE(b.path);
        Rec r("data blank", "/volume1/data");
        r.s.p->szPath = const_cast<char *>(b.path);
        EXPECT_EQ(-1, Set(nullptr, r));
        EXPECT_EQ(b.code, VLIBCErrGet());
        EXPECT_TRUE(sb.SyslogHas(std::string("Bad share path [") + b.path + "] of data blank"));
        Rec music("music");
        music.s.p->szPath = const_cast<char *>(b.path);
        EXPECT_EQ(-1, Set("music", music));
        EXPECT_EQ(b.code, VLIBCErrGet());
    }
    EXPECT_EQ((std::vector<std::string>{"music"}), [] {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator("/volume1")) {
            if (e.path().filename().string().rfind("music", 0) == 0) {
                v.push_back(e.path().filename());
            }
        }
        return v;
    }());

    // A link where the folder is to be is never followed.
    ASSERT_EQ(0, mkdir("/volume1/target", 0750));
    ASSERT_EQ(0, chmod("/volume1/target", 0750));
    ASSERT_EQ(0, symlink("/volume1/target", "/volume1/planted"));
    Rec planted("planted", "/volume1/planted");
    EXPECT_EQ(-1, Set(nullptr, planted));
    EXPECT_EQ(0x0300, VLIBCErrGet());
    EXPECT_EQ(0750u, Mode("/volume1/target"));
    EXPECT_TRUE(fs::is_symlink("/volume1/planted"));

    std::map<std::string, std::string> paths = Samba(sb);
    EXPECT_EQ("/volume1/music", paths["music"]);
    EXPECT_EQ("/volume1/homes", paths["homes"]);
    EXPECT_EQ(0u, paths.count("planted"));
    EXPECT_EQ(0u, paths.count("data blank"));
    EXPECT_NE(std::string::npos, ReadText(sharetest::kSmbConf).find("\tworkgroup=WORKGROUP\n"));
}

// The entries the walk before encryption reported, by kind.
std::vector<std::pair<std::string, int>> gWalked;
int RecordEntry(const char *szPath, const struct stat *, int type, struct FTW *pFtw) {
    gWalked.emplace_back(std::string(szPath).substr(size_t(pFtw->base)) + ":" + std::to_string(pFtw->level), type);
    return strstr(szPath, "stop") ? 7 : 0;
}

// The walk of a share folder before it is encrypted reports each entry with nftw's kinds, a
// link as a link, and never enters a link, even one a user swaps in for a folder as it runs.
TEST(ShareSet, TheNameWalkNeverEntersALink) {
    coretest::TempDir dir;
    const std::string top = dir / "share";
    fs::create_directories(top + "/sub/deeper");
    WriteText(top + "/sub/f", "");
    fs::create_directories(dir / "victim");
    WriteText(dir / "victim/secret", "");
    ASSERT_EQ(0, symlink((dir / "victim").c_str(), (top + "/link").c_str()));
    gWalked.clear();
    EXPECT_EQ(0, vexoshare::WalkNoLinks(top.c_str(), RecordEntry));
    std::sort(gWalked.begin(), gWalked.end());
    const std::vector<std::pair<std::string, int>> want = {
        {"deeper:2", FTW_D}, {"f:2", FTW_F}, {"link:1", FTW_SL}, {"share:0", FTW_D}, {"sub:1", FTW_D}};
    EXPECT_EQ(want, gWalked);
    WriteText(top + "/sub/deeper/stop", "");
    EXPECT_EQ(7, vexoshare::WalkNoLinks(top.c_str(), RecordEntry));
    unlink((top + "/sub/deeper/stop").c_str());
    EXPECT_EQ(-1, vexoshare::WalkNoLinks((dir / "none").c_str(), RecordEntry));

    // A user swaps the folder and the link, over and over.
    pid_t racer = fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        for (;;) {
            renameat2(AT_FDCWD, (top + "/sub").c_str(), AT_FDCWD, (top + "/link").c_str(), RENAME_EXCHANGE);
        }
    }
    int entered = 0;
    for (int i = 0; i < 2000; ++i) {
        gWalked.clear();
        vexoshare::WalkNoLinks(top.c_str(), RecordEntry);
        for (const auto &[name, type] : gWalked) {
            entered += name == "secret:2";
        }
    }
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
    EXPECT_EQ(0, entered);
}

// A plain share encrypted in place: refused for a name of 144 bytes before
// anything changes, done with one of 143; then decrypted for good.
TEST(ShareSet, EncryptAndDecryptForGood) {
    if (access("/usr/bin/ecryptfs-wrap-passphrase", X_OK) != 0) {
        GTEST_SKIP() << "ecryptfs-utils is not installed";
    }
    SET_SANDBOX_BODY(Conf(kShares));
    fs::create_directories("/volume1/docs/sub");
    WriteText("/volume1/docs/sub/" + std::string(144, 'n'), "long");
    WriteText("/volume1/docs/a.txt", "a");
    SHARE_ENC_REQUEST key{};
    snprintf(key.szName, sizeof key.szName, "docs");
    snprintf(key.szKey, sizeof key.szKey, "%s", enctest::kKey);
    key.keyMode = VEXO_SHARE_KEY_MODE_PLAIN;
    ASSERT_EQ(0, VEXOShareEncryptionAction(VEXO_SHARE_ENC_KEY_SAVE, &key));

    Rec enc("docs");
    enc.s.p->status |= VEXO_SHARE_STATUS_ENCRYPTED;
    EXPECT_EQ(-1, Set("docs", enc));
    EXPECT_EQ(0xC300, VLIBCErrGet());
    EXPECT_FALSE(sb.SyslogHas("Fail to convert event key."));
    Share now;
    ASSERT_TRUE(sharetest::Get("docs", &now));
    EXPECT_EQ(0u, now.p->status & 0xF);
    EXPECT_EQ(0, Sleeps());
    EXPECT_EQ("long", ReadText("/volume1/docs/sub/" + std::string(144, 'n')));

    // 143 bytes fit: the data goes into the mounted encrypted share.
    rename(("/volume1/docs/sub/" + std::string(144, 'n')).c_str(), ("/volume1/docs/sub/" + std::string(143, 'n')).c_str());
    const std::string want = Tree("/volume1/docs");
    ASSERT_EQ(0, Set("docs", enc)) << std::hex << VLIBCErrGet();
    ASSERT_TRUE(sharetest::Get("docs", &now));
    EXPECT_EQ(VEXO_SHARE_STATUS_ENCRYPTED, now.p->status & 0xF);
    EXPECT_EQ(want, Tree("/volume1/docs"));
    EXPECT_EQ(want, Tree("/volume1/@docs@"));  // the stand-in binds the lower folder as it is
    for (const auto &e : fs::directory_iterator("/volume1")) {
        EXPECT_EQ(std::string::npos, e.path().string().find("_bkp")) << e.path();
    }
    // The RAID 5 array under the volume; the mirrors are left alone.
    EXPECT_EQ("0\n", ReadText("/sys/block/md2/md/writebio"));
    EXPECT_FALSE(fs::exists("/sys/block/md3/md/writebio"));

    // Decrypted for good: the data back in a plain folder, no lower folder,
    // no key file, no mount.
    Rec plain("docs");
    plain.s.p->status &= ~0xFu;
    ASSERT_EQ(0, Set("docs", plain)) << std::hex << VLIBCErrGet();
    ASSERT_TRUE(sharetest::Get("docs", &now));
    EXPECT_EQ(0u, now.p->status & 0xF);
    EXPECT_EQ(want, Tree("/volume1/docs"));
    EXPECT_FALSE(fs::exists("/volume1/@docs@"));
    EXPECT_FALSE(fs::exists("/usr/vexo/etc/.encrypt/docs"));
    FS_INFO *mounted = nullptr;
    EXPECT_EQ(0, FSInfoGet("/volume1/docs", &mounted));
    FSInfoFree(mounted);
    EXPECT_EQ("/volume1/docs", Samba(sb)["docs"]);
}

// File indexing switched on for a share whose path holds shell text: the
// database is made by the tool itself, nothing else runs; switched off, it goes.
TEST(ShareSet, FileIndexOnAndOff) {
    SET_SANDBOX_BODY(Conf(kShares));
    FindexServer server;
    // Through a shell, the text would make files in the working folder.
    ASSERT_EQ(0, chdir("/tmp"));
    const std::string path = "/volume1/q\"$(touch pwned)`touch pwned2`";
    Rec idx("idx", path.c_str(), VEXO_SHARE_STATUS_FILEINDEX);
    ASSERT_EQ(0, Set(nullptr, idx));
    char db[4096], queue[4096];
    ASSERT_GT(VEXOShareFindexDBPathGet("idx", db, sizeof db), 0);
    ASSERT_GT(VEXOShareFindexQueuePathGet("idx", queue, sizeof queue), 0);
    vexotest::RunResult tables = sb.Run({"/usr/bin/sqlite3", db, ".tables"});
    EXPECT_EQ("files\n", tables.out) << tables.err;
    EXPECT_EQ(0777u, Mode(db));
    EXPECT_EQ("R:\n", ReadText(queue));
    EXPECT_FALSE(fs::exists("/tmp/pwned"));
    EXPECT_FALSE(fs::exists("/tmp/pwned2"));
    EXPECT_EQ(std::vector<std::string>{"0 idx"}, server.Take());
    EXPECT_EQ(path, Samba(sb)["idx"]);

    Rec off("idx");
    off.s.p->status &= ~VEXO_SHARE_STATUS_FILEINDEX;
    ASSERT_EQ(0, Set("idx", off));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(queue));
    EXPECT_EQ(std::vector<std::string>{"1 idx"}, server.Take());

    // A link put at the share's metadata folder (its users may write the volume's "@eaDir"):
    // neither switch removes, makes or gives a mode to anything where it leads.
    const std::string meta = fs::path(db).parent_path();
    mkdir("/srv", 0755);
    ASSERT_TRUE(fs::create_directories("/srv/rootsown"));
    for (const char *name : {"VEXO@.fileindexdb", "VEXO@file_index_queue"}) {
        WriteText(std::string("/srv/rootsown/") + name, "root's\n");
        ASSERT_EQ(0, chmod((std::string("/srv/rootsown/") + name).c_str(), 0600));
    }
    fs::remove_all(meta);
    ASSERT_EQ(0, symlink("/srv/rootsown", meta.c_str()));
    EXPECT_EQ(0, VEXOShareFindexSet(0, "idx"));
    EXPECT_EQ(0, VEXOShareFindexSet(1, "idx"));
    for (const char *name : {"VEXO@.fileindexdb", "VEXO@file_index_queue"}) {
        EXPECT_EQ("root's\n", ReadText(std::string("/srv/rootsown/") + name)) << name;
        EXPECT_EQ(0600u, Mode((std::string("/srv/rootsown/") + name).c_str())) << name;
    }
    EXPECT_FALSE(fs::is_symlink(meta));
    EXPECT_EQ(0777u, Mode(db));
    server.Take();

    // Not for shares on removable volumes, nor without the capability's support.
    EXPECT_EQ(-1, VEXOShareFindexSet(1, nullptr));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(-1, VEXOShareFindexSet(1, "ghost"));
    EXPECT_EQ(0x1400, VLIBCErrGet());
}

// The index database's folder is open to all: a user who puts a link at the
// database's name while the tool runs (the tool here does it first) never gets
// root's tool to write through it; the database is root's new file in place.
TEST(ShareSet, FileIndexDatabaseNeverGoesThroughAUsersLink) {
    SET_SANDBOX_BODY(Conf(kShares));
    FindexServer server;
    ASSERT_EQ(0, unlink("/usr/vexo/bin/sqlite3"));
    WriteText("/usr/vexo/bin/sqlite3",
              "#!/bin/sh\nln -s /volume1/victim /volume1/@eaDir/idx/VEXO@.fileindexdb\nexec /usr/bin/sqlite3 \"$@\"\n");
    ASSERT_EQ(0, chmod("/usr/vexo/bin/sqlite3", 0755));
    Rec idx("idx", "/volume1/idx", VEXO_SHARE_STATUS_FILEINDEX);
    ASSERT_EQ(0, Set(nullptr, idx));
    const std::string db = "/volume1/@eaDir/idx/VEXO@.fileindexdb";
    EXPECT_FALSE(fs::exists("/volume1/victim"));
    EXPECT_FALSE(fs::is_symlink(db));
    vexotest::RunResult tables = sb.Run({"/usr/bin/sqlite3", db, ".tables"});
    EXPECT_EQ("files\n", tables.out) << tables.err;
    EXPECT_EQ(0777u, Mode(db));
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator("/volume1/@eaDir/idx")) {
        left.push_back(e.path().filename());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"VEXO@.fileindexdb", "VEXO@file_index_queue"}), left);
    for (const auto &e : fs::directory_iterator("/tmp")) {
        EXPECT_EQ(std::string::npos, e.path().string().find(".vexofindex")) << e.path();
    }
}

// How long switching file indexing on took and how much memory it held, in a child that
// is killed after limit (-1 seconds then).
struct SwitchOn {
    double seconds = -1;
    long maxKiB = 0;
    int rc = -2;
};

SwitchOn SwitchIndexOnBounded(const char *szName, int limit) {
    int p[2];
    if (pipe(p) != 0) {
        return {};
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        const auto t0 = std::chrono::steady_clock::now();
        SwitchOn o;
        o.rc = VEXOShareFindexSet(1, szName);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        o.maxKiB = ru.ru_maxrss;
        (void)!write(p[1], &o, sizeof o);
        _exit(0);
    }
    close(p[1]);
    SwitchOn o;
    struct pollfd pfd = {p[0], POLLIN, 0};
    if (poll(&pfd, 1, limit * 1000) != 1 || read(p[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) {
        o = SwitchOn();
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(p[0]);
    return o;
}

// The queue's folder is open to all: what a user puts at the queue's names before indexing
// is switched on (a link to a device whose reads never end, a sparse file larger than any
// queue; one left as root's too) is never followed, nor read whole, by the look for a pending
// re-index.  The switch ends at once with little memory, and the re-index is queued where it
// can be.
TEST(ShareSet, SwitchingFileIndexOnNeverFollowsOrReadsWholeWhatIsAtTheQueue) {
    SET_SANDBOX_BODY(Conf(kShares));
    FindexServer server;
    Rec idx("idx", "/volume1/idx", VEXO_SHARE_STATUS_FILEINDEX);
    ASSERT_EQ(0, Set(nullptr, idx));
    ASSERT_EQ(0, VEXOShareFindexSet(0, "idx"));
    for (const char *dir : {"/volume1/@eaDir", "/volume1/@eaDir/idx"}) {
        ASSERT_EQ(0, chmod(dir, 0777));
    }
    server.Take();
    const std::string queue = "/volume1/@eaDir/idx/VEXO@file_index_queue";
    const std::string work = queue + ".tmp";
    constexpr off_t kSparse = off_t(768) << 20;
    struct Case {
        const char *what;
        std::string at;
        enum { kKmsgLink, kSparse } kind;
        uid_t owner;
    } cases[] = {
        {"a link to /proc/kmsg at the daemon's name", work, Case::kKmsgLink, 65534},
        {"a user's sparse file at the daemon's name", work, Case::kSparse, 65534},
        {"a sparse file of root's at the daemon's name", work, Case::kSparse, 0},
        {"a link to /proc/kmsg at the queue's name", queue, Case::kKmsgLink, 65534},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == Case::kKmsgLink) {
            ASSERT_EQ(0, symlink("/proc/kmsg", c.at.c_str()));
            ASSERT_EQ(0, lchown(c.at.c_str(), c.owner, c.owner));
        } else {
            vlibc::UniqueFd fd(open(c.at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
            ASSERT_TRUE(fd);
            ASSERT_EQ(0, ftruncate(fd.get(), kSparse));
            ASSERT_EQ(0, fchown(fd.get(), c.owner, c.owner));
        }
        const SwitchOn on = SwitchIndexOnBounded("idx", 20);
        EXPECT_EQ(0, on.rc);
        EXPECT_GE(on.seconds, 0) << "still reading after 20 s";
        EXPECT_LT(on.seconds, 10);
        EXPECT_LT(on.maxKiB, 256 * 1024);
        if (c.at == queue) {
            EXPECT_TRUE(fs::is_symlink(queue));
            EXPECT_TRUE(sb.SyslogHas("Failed to queue [R:] in " + queue + "."));
        } else {
            EXPECT_EQ("R:\n", ReadText(queue));
        }
        EXPECT_EQ(0, VEXOShareFindexSet(0, "idx"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(queue)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
        server.Take();
    }
}

// The recycle-bin upgrade as it was: each share through the share setter in turn.
int RecycleEachInTurn() {
    VLIBCErrCodeSet(0);
    const std::vector<std::string> names = sharetest::Enum(VEXO_SHARE_KIND_ALL);
    if (VEXOShareRecycleStatusSet("home", 1) != 0) {
        return -1;
    }
    for (const std::string &name : names) {
        if (VEXOShareRecycleStatusSet(name.c_str(), 1) != 0) {
            return -1;
        }
    }
    return VLIBCFileRemoveKey("/etc/vexoinfo.conf", "cifs_recycle_bin_enabled") >= 0 ? 0 : -1;
}

// What a recycle-bin upgrade left: its result and error code (taken first), the files, the
// records and the plug-in calls; logs, where a test gathers them.
struct UpgradeOutcome {
    int rc = 0, code = 0;
    std::string smbconf, map, info, records;
    std::vector<std::string> pre, post, logs;
};
UpgradeOutcome UpgradeStarted(int rc) {
    UpgradeOutcome o;
    o.rc = rc;
    o.code = VLIBCErrGet();
    return o;
}
void UpgradeRead(UpgradeOutcome &o) {
    o.smbconf = ReadText(sharetest::kSmbConf);
    o.map = ReadText("/usr/vexo/etc/share_right.map");
    o.info = ReadText("/etc/vexoinfo.conf");
    for (const std::string &name : sharetest::Enum(VEXO_SHARE_KIND_ALL)) {
        o.records += name + "=" + Packed(name.c_str()) + "\n";
    }
    for (const std::string &line : PluginLines()) {
        (line.rfind("--pre", 0) == 0 ? o.pre : o.post).push_back(line);
    }
}
void ExpectSameUpgrade(const UpgradeOutcome &one, const UpgradeOutcome &batch) {
    EXPECT_EQ(one.rc, batch.rc);
    EXPECT_EQ(one.code, batch.code);
    EXPECT_EQ(one.smbconf, batch.smbconf);
    EXPECT_EQ(one.map, batch.map);
    EXPECT_EQ(one.info, batch.info);
    EXPECT_EQ(one.records, batch.records);
    EXPECT_EQ(one.pre, batch.pre);
    EXPECT_EQ(one.post, batch.post);
    EXPECT_EQ(one.logs, batch.logs);
}

// The removable disks' volumes, each a small file system of its own.
void MountDiskVolumes() {
    for (const char *v : {"/volumeUSB1", "/volumeSATA1"}) {
        ASSERT_EQ(0, mkdir(v, 0755));
        ASSERT_EQ(0, mount("tmpfs", v, "tmpfs", 0, "size=1m")) << strerror(errno);
    }
}

// The upgrade of the old recycle-bin switch against the same shares switched
// one after another through VEXOShareRecycleStatusSet: the same smb.conf,
// share-right map, settings and records, and the same plug-in calls; with a
// share that cannot be changed in the middle, the same shares before it.
TEST(ShareSet, TheRecycleUpgradeEndsAsEachShareSwitchedInTurn) {
    std::string shares;
    for (int i = 0; i < 30; ++i) {
        char name[8];
        snprintf(name, sizeof name, "s%02d", i);
        shares += PlainShare(name, std::string("/volume") + (i % 3 ? "1/" : "2/") + name,
                             {{"comment", "\"folder " + std::to_string(i) + "\""},
                              {"enable recycle bin", i % 4 ? "no" : "yes"},
                              {"mediaindex", i == 7 ? "yes" : "no"}});
    }
    shares += PlainShare("usbshare1", "/volumeUSB1/usbshare1-1") + PlainShare("satashare1", "/volumeSATA1/satashare1-1");
    // A share whose volume is not there, between s09 and s10 in key order: on
    // the unit, or on a removable disk that is not mounted.
    const std::string lost = PlainShare("s09x", "/volume5/s09x");
    const std::string lostDisk = PlainShare("s09x", "/volumeUSB9/usbshare9-1");
    SET_SANDBOX_BODY(Conf(shares));
    MountDiskVolumes();
    if (HasFatalFailure()) {
        return;
    }
    const std::string info = "runsamba=\"yes\"\ncifs_recycle_bin_enabled=\"yes\"\nftpanonymousroot=\"s05\"\n";
    const std::string map = "[satashare1]\n\tguid=DISK-1\n[DISK-1]\n\tpath=/volumeSATA1/satashare1-1\n\tindexed=yes\n";
    time_t stamp = time(nullptr) + 10;

    // The unit as placed, the database rebuilt from smb.conf.
    auto place = [&](const std::string &conf) {
        WriteText(sharetest::kSmbConf, conf);
        accounttest::Touch(sharetest::kSmbConf, stamp += 10);
        WriteText("/etc/vexoinfo.conf", info);
        WriteText("/usr/vexo/etc/share_right.map", map);
        ASSERT_EQ(31u, sharetest::Enum(VEXO_SHARE_KIND_ALL).size() - (conf.find("[s09x]") != std::string::npos ? 2 : 1));
        PluginLines();
    };
    auto outcome = [](int rc) {
        UpgradeOutcome o = UpgradeStarted(rc);
        UpgradeRead(o);
        return o;
    };
    for (const std::string &conf : {Conf(shares), Conf(shares + lost), Conf(shares + lostDisk)}) {
        SCOPED_TRACE(conf.find("[s09x]") != std::string::npos ? "with a share that cannot be changed" : "all shares");
        place(conf);
        const UpgradeOutcome one = outcome(RecycleEachInTurn());
        place(conf);
        VLIBCErrCodeSet(0);
        const UpgradeOutcome batch = outcome(VEXOShareRecycleBinUpgrade());
        ExpectSameUpgrade(one, batch);
        // s00 to s09 come before the share that cannot be changed.
        const bool whole = conf.find("[s09x]") == std::string::npos;
        EXPECT_EQ(whole ? 32u : 10u, batch.post.size());
        EXPECT_EQ(whole, batch.map.find("[usbshare1]") != std::string::npos) << batch.map;
        EXPECT_EQ(whole ? 32u : 33u, Samba(sb).size());
    }
}

// Where every changed share has an entry in the share-right map, the batch
// leaves the map, its logs and all else as each share's change in turn: disk
// redirects with and without the disk's section, two shares of one disk, an
// empty entry, the Time Machine share among them; no map yet; a map that
// cannot be written.
TEST(ShareSet, TheRecycleUpgradeKeepsTheMapAsEachShareSwitchedInTurn) {
    std::string shares = PlainShare("plain", "/volume1/plain");
    for (int i = 0; i < 24; ++i) {
        char name[8];
        snprintf(name, sizeof name, "%c%02d", i % 2 ? 't' : 'u', i);
        shares += PlainShare(name, std::string(i % 2 ? "/volumeSATA1/" : "/volumeUSB1/") + name,
                             {{"comment", "\"disk " + std::to_string(i) + "\""},
                              {"mediaindex", i % 5 == 0 || i == 2 ? "yes" : "no"}});
    }
    SET_SANDBOX_BODY(Conf(shares));
    MountDiskVolumes();
    if (HasFatalFailure()) {
        return;
    }
    constexpr char kMap[] = "/usr/vexo/etc/share_right.map";
    const std::string map = "# kept\n[other]\n\tkey=value\n[u00]\n\tguid=DISK-A\n[DISK-A]\n\tpath=/volumeUSB1/u00\n"
                            "[t01]\n\tguid=DISK-B\n[u02]\n\tpath=/old\n[t03]\n\tguid=t03\n"
                            "[t03]\n\tpath=/second\n[u04]\n\tguid=DISK-A\n[t05]\n# note\n[u06]\n\tguid=DISK-C\n"
                            "[DISK-C]\n\tpath=/volumeUSB1/u06\n";
    const std::string info = "runsamba=\"yes\"\ncifs_recycle_bin_enabled=\"yes\"\ntime_machine_share=\"u06\"\n";
    time_t stamp = time(nullptr) + 10;

    enum Kind { kWhole, kNone, kReadOnly };
    size_t logged = 0;
    auto place = [&](Kind kind) {
        WriteText(sharetest::kSmbConf, Conf(shares));
        accounttest::Touch(sharetest::kSmbConf, stamp += 10);
        WriteText("/etc/vexoinfo.conf", info);
        unlink(kMap);
        if (kind != kNone) {
            WriteText(kMap, map);
        }
        if (kind == kReadOnly) {
            ASSERT_EQ(0, mount(kMap, kMap, nullptr, MS_BIND, nullptr)) << strerror(errno);
            ASSERT_EQ(0, mount(nullptr, kMap, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)) << strerror(errno);
        }
        ASSERT_EQ(25u, sharetest::Enum(VEXO_SHARE_KIND_ALL).size());
        PluginLines();
        logged = sb.SyslogTexts().size();
    };
    auto outcome = [&](int rc, Kind kind) {
        UpgradeOutcome o = UpgradeStarted(rc);
        if (kind == kReadOnly) {
            EXPECT_EQ(0, umount(kMap)) << strerror(errno);
        }
        UpgradeRead(o);
        const std::vector<std::string> texts = sb.SyslogTexts();
        for (size_t i = logged; i < texts.size(); ++i) {
            if (texts[i].find("map") != std::string::npos || texts[i].find("section") != std::string::npos ||
                texts[i].find("time machine") != std::string::npos) {
                o.logs.push_back(texts[i]);
            }
        }
        return o;
    };
    for (Kind kind : {kWhole, kNone, kReadOnly}) {
        SCOPED_TRACE(kind == kWhole ? "a map" : kind == kNone ? "no map" : "a map that cannot be written");
        place(kind);
        const UpgradeOutcome one = outcome(RecycleEachInTurn(), kind);
        place(kind);
        VLIBCErrCodeSet(0);
        const UpgradeOutcome batch = outcome(VEXOShareRecycleBinUpgrade(), kind);
        ExpectSameUpgrade(one, batch);
        // Every share of the disks stands in the map, or failed there.
        for (int i = 0; i < 24; ++i) {
            char name[8];
            snprintf(name, sizeof name, "%c%02d", i % 2 ? 't' : 'u', i);
            const std::string failed = std::string("Failed to set share right map: old name: ") + name;
            const bool failedThere = std::any_of(batch.logs.begin(), batch.logs.end(), [&](const std::string &t) {
                return t.rfind(failed + ",", 0) == 0;
            });
            EXPECT_EQ(kind == kReadOnly && i != 5, failedThere) << name;  // t05's empty entry stays as it is
            EXPECT_TRUE(kind == kReadOnly || batch.map.find(std::string("[") + name + "]\n") != std::string::npos)
                << name;
        }
        if (kind == kReadOnly) {
            EXPECT_EQ(map, batch.map);
        }
        EXPECT_EQ(std::string::npos, batch.map.find("[plain]"));
    }
}

}  // namespace
