// Programs that root runs on something inside a share, and the steps in a share that lies outside
// the volumes: a user who renames a folder on the way and puts a link in its place never turns
// them to a folder of root's.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "account_fixture.h"
#include "tools/acl_standin.h"
#include "tools/as_user.h"
#include "vexo/copy.h"
#include "vexo/ea.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;

constexpr uid_t kUser = 65534;
constexpr char kReport[] = "/tmp/acl-tool-objects";

// A folder of root's that stands for one like /etc.
constexpr char kVictim[] = "/srv/victim";

std::string Object(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return "missing " + path;
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void MakeVictim() {
    std::filesystem::remove_all(kVictim);
    mkdir("/srv", 0755);
    ASSERT_EQ(0, mkdir(kVictim, 0755));
    for (const char *d : {"etc", "@eaDir"}) {
        ASSERT_EQ(0, mkdir((std::string(kVictim) + "/" + d).c_str(), 0755));
    }
    WriteText(std::string(kVictim) + "/passwd", "root:x:0:0\n");
}

void ExpectVictimUntouched() {
    EXPECT_EQ("root:x:0:0\n", ReadText(std::string(kVictim) + "/passwd"));
    struct stat st {};
    ASSERT_EQ(0, stat(kVictim, &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    std::error_code ec;
    EXPECT_EQ(3, std::distance(std::filesystem::directory_iterator(kVictim, ec), {})) << "nothing made there";
    for (const char *d : {"etc", "@eaDir"}) {
        ASSERT_EQ(0, stat((std::string(kVictim) + "/" + d).c_str(), &st));
        EXPECT_EQ(0755u, st.st_mode & 07777) << d;
        EXPECT_TRUE(std::filesystem::is_empty(std::string(kVictim) + "/" + d, ec)) << d;
    }
}

// A folder the share's users may write in, whatever the umask.
bool MakeOpen(const std::string &path) { return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0; }

// The user's move: folder goes aside to folder.x and a link to the victim takes its name.
bool SwapForLink(const std::string &folder) {
    return rename(folder.c_str(), (folder + ".x").c_str()) == 0 && symlink(kVictim, folder.c_str()) == 0;
}

// A process of the user's that waits, through inotify, for the ACL tool to be started and then
// swaps the folder for a link: the moment after root's last step and before the tool looks at
// its arguments.
class ToolRacer {
public:
    explicit ToolRacer(const std::string &folder) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0) {
                _exit(2);
            }
            const int in = inotify_init1(IN_CLOEXEC);
            if (in < 0 || inotify_add_watch(in, vexotest::kAclTool, IN_OPEN) < 0) {
                _exit(3);
            }
            if (write(ready[1], "r", 1) != 1) {
                _exit(4);
            }
            char events[4096];
            if (read(in, events, sizeof events) <= 0) {
                _exit(5);
            }
            _exit(SwapForLink(folder) ? 0 : 6);
        }
        close(ready[1]);
        char c = 0;
        armed_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~ToolRacer() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    bool armed() const { return armed_; }
    // The racer's exit status: 0 when it swapped the folder.
    int Wait() {
        int st = 0;
        waited_ = true;
        return waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    pid_t pid_ = -1;
    bool armed_ = false;
    bool waited_ = false;
};

constexpr char kShare[] = "/volume1/docs";
std::string S(const std::string &rel) { return std::string(kShare) + "/" + rel; }

// The stand-in tool gives the user's racer time to swap the folder, then reports what its last
// argument leads to (device and inode), the user it runs as and the argument itself.
void PlaceReportingTool(vexotest::Sandbox &sb) {
    sb.PlaceProgram(vexotest::kAclTool, std::string("#!/bin/sh\n"
                                                    "sleep 0.3\n"
                                                    "for last in \"$@\"; do :; done\n"
                                                    "echo \"$(stat -L -c %d:%i -- \"$last\") $(id -u) $last\" >> ") +
                                            kReport + "\n");
}

TEST(ProgramObjects, TheAclToolGetsWhatRootMadeNotTheNameAUserSwapped) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(sb);
    PlaceReportingTool(sb);
    sb.MakeDir(kShare, 0777);
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *what;
        const char *made;  // the object root makes below dst, and the tool is run on
        const char *user;  // whom the tool runs as
        const char *there;  // a folder made in dst before, or null
        std::function<int()> call;
    } cases[] = {
        {"the folder copy's -copy", "etc", "0", nullptr,
         [] {
             VEXO_COPY_OPTION opt {};
             opt.copyAcl = 1;
             return VEXOCopyDirectory(S("src/etc").c_str(), S("dst/etc").c_str(), &opt);
         }},
        {"the metadata folder's -set-eadir-acl", "@eaDir", "0", nullptr, [] { return EAMkdir(0, S("dst/@eaDir").c_str()); }},
        // The tool reads the folder around the file: it gets the file's name in the folder root
        // opened, and runs as the copy's owner.  (The metadata folder is there already, so the
        // tool runs first for this.)
        {"the file copy's -enforce-inherit", "f", "1024", "dst/@eaDir",
         [] {
             VEXO_COPY_OPTION opt {};
             opt.enforceInherit = 1;
             return VEXOFileCopy(S("src/f").c_str(), S("dst/f").c_str(), &opt);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeVictim();
        std::filesystem::remove_all(S("src"));
        std::filesystem::remove_all(S("dst"));
        std::filesystem::remove_all(S("dst.x"));
        unlink(kReport);
        ASSERT_EQ(0, chmod(kShare, 0777));
        for (const char *d : {"src", "src/etc", "dst"}) {
            ASSERT_TRUE(MakeOpen(S(d)));
        }
        if (c.there) {
            ASSERT_TRUE(MakeOpen(S(c.there)));
        }
        WriteText(S("src/f"), "the user's data");
        ToolRacer racer(S("dst"));
        ASSERT_TRUE(racer.armed());
        c.call();
        ASSERT_EQ(0, racer.Wait()) << "the user swapped the folder";
        const std::string report = ReadText(kReport);
        std::istringstream first(report.substr(0, report.find('\n')));
        std::string object, user, arg;
        first >> object >> user >> arg;
        // The tool reached the object root made (now moved aside with its folder), never the victim.
        EXPECT_EQ(Object(S("dst.x/") + c.made), object) << report;
        EXPECT_NE(Object(std::string(kVictim) + "/" + c.made), object) << report;
        EXPECT_EQ(0u, arg.rfind("/proc/self/fd/", 0)) << report;
        EXPECT_EQ(c.user, user) << report;
        ExpectVictimUntouched();
    }
}

// A share whose folder lies outside the volumes (/export/docs, open to its users): a folder in it
// that the user swapped for a link to a folder of root's is never followed, by the metadata
// steps or by a copy, while the same steps in a folder left alone go as before.
TEST(ProgramObjects, AShareOutsideTheVolumesFollowsNoSwappedFolder) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    accounttest::PlaceAccounts(sb);
    vexotest::PlaceAclToolStandin(sb);
    sb.MakeDir("/export", 0755);
    sb.MakeDir("/export/docs", 0777);
    VEXO_SANDBOX_BODY(sb);
    const std::string share = "/export/docs";
    ASSERT_EQ(0, chmod(share.c_str(), 0777));
    ASSERT_TRUE(MakeOpen(share + "/src"));
    ASSERT_TRUE(MakeOpen(share + "/src/@eaDir"));
    WriteText(share + "/src/f", "the user's data");
    WriteText(share + "/src/@eaDir/f@VexoEAStream", "");
    struct Case {
        const char *what;
        std::function<int(const std::string &folder)> call;
    } cases[] = {
        {"EAMkdir with its parent", [](const std::string &folder) { return EAMkdir(1, (folder + "/@eaDir/f").c_str()); }},
        {"EAMkdir", [](const std::string &folder) { return EAMkdir(0, (folder + "/@eaDir").c_str()); }},
        {"a file copy with its metadata",
         [&](const std::string &folder) {
             return VEXOFileCopy((share + "/src/f").c_str(), (folder + "/f").c_str(), nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeVictim();
        std::filesystem::remove_all(share + "/a.x");
        for (const char *name : {"/a", "/b"}) {
            std::filesystem::remove_all(share + name);
            ASSERT_TRUE(MakeOpen(share + name));
        }
        ASSERT_EQ(0, vexotest::AsUser(kUser, [&] { return SwapForLink(share + "/a"); }));
        EXPECT_EQ(-1, c.call(share + "/a"));
        ExpectVictimUntouched();
        EXPECT_EQ(0, c.call(share + "/b")) << "a folder left alone";
        EXPECT_TRUE(std::filesystem::is_directory(share + "/b/@eaDir"));
    }
}

}  // namespace
