// Each facility of the test sandbox, proved once for real.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "sandbox/sandbox_internal.h"

namespace {

using vexotest::BootFs;
using vexotest::RunResult;
using vexotest::Sandbox;
using namespace std::chrono_literals;

bool HostHas(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Waits up to ten seconds for cond.
template <typename F>
bool Eventually(F cond) {
    for (int i = 0; i < 200; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

TEST(SandboxTest, SyslogLinesAndUnitPrefixes) {
    struct {
        const char *datagram;
        int priority;
        const char *ident;
        const char *text;
    } cases[] = {
        {"<11>Dec 15 08:39:16 vexotest[42]: unit_x:12 hello", 11, "vexotest", "unit_x:12 hello"},
        {"<13>Dec  5 08:39:16 tagx: u:1 hi\n", 13, "tagx", "u:1 hi"},
        {"<30>plain message", 30, "", "plain message"},
        {"no header: at all", -1, "", "no header: at all"},
    };
    for (const auto &c : cases) {
        vexotest::SyslogLine l = vexotest::internal::ParseSyslog(c.datagram);
        EXPECT_EQ(l.priority, c.priority) << c.datagram;
        EXPECT_EQ(l.ident, c.ident) << c.datagram;
        EXPECT_EQ(l.text, c.text) << c.datagram;
    }
    EXPECT_EQ(vexotest::StripUnitPrefix("file_get_key_value:42 Invaild Argument"), "Invaild Argument");
    for (const char *kept : {"no prefix here", "unit: 12 x", "unit:12x", "a b:1 c", ":1 x", "unit:12"}) {
        EXPECT_EQ(vexotest::StripUnitPrefix(kept), kept);
    }
}

TEST(SandboxTest, RunCapturesOutputStatusAndTimeLimit) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    RunResult r = sb.Run({"sh", "-c", "cat; echo oops >&2; exit 3"}, "from stdin\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "from stdin\n");
    EXPECT_EQ(r.err, "oops\n");
    // The skeleton: root's account, /bin as a link into /usr, the host's alternatives (awk).
    r = sb.Run({"sh", "-c", "id -un; readlink /bin; echo 1 2 | awk '{print $2}'; echo $$"});
    EXPECT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out, "root\nusr/bin\n2\n2\n");  // and the shell is pid 2 in its own namespace
    // A plain environment, with what the test sets.
    setenv("VEXO_SANDBOX_HOST_ONLY", "1", 1);
    sb.SetEnv("HOME", "/tmp");
    sb.SetEnv("VEXO_SET", "yes");
    r = sb.Run({"sh", "-c", "echo $HOME $VEXO_SET ${VEXO_SANDBOX_HOST_ONLY:-unset}"});
    unsetenv("VEXO_SANDBOX_HOST_ONLY");
    EXPECT_EQ(r.out, "/tmp yes unset\n");
    auto start = std::chrono::steady_clock::now();
    r = sb.Run({"sleep", "30"}, std::nullopt, 1s);
    EXPECT_TRUE(r.timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    r = sb.Run({"no-such-program-here"});
    EXPECT_NE(r.exit_code, 0);
}

TEST(SandboxTest, WritesStayInTheFixture) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    std::string name = "vexo-sandbox-probe-" + std::to_string(getpid());
    for (const char *dir : {"/tmp/", "/etc/", "/usr/", "/usr/bin/"}) {
        ASSERT_FALSE(HostHas(dir + name)) << dir + name;
    }
    RunResult r = sb.Run({"sh", "-c",
                          "echo x > /tmp/$1 && echo y > /etc/$1 && touch /usr/$1 && "
                          "{ touch /usr/bin/$1 2>/dev/null; echo usr/bin=$?; }",
                          "sh", name});
    EXPECT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(r.out, "usr/bin=1\n");  // the host's /usr entries are read-only
    EXPECT_EQ(sb.ReadFile("/tmp/" + name), "x\n");
    EXPECT_EQ(sb.ReadFile("/etc/" + name), "y\n");
    EXPECT_TRUE(sb.Exists("/usr/" + name));  // /usr itself is the fixture's directory
    EXPECT_FALSE(sb.Exists("/usr/bin/" + name));
    for (const char *dir : {"/tmp/", "/etc/", "/usr/", "/usr/bin/"}) {
        EXPECT_FALSE(HostHas(dir + name)) << dir + name;
    }
}

TEST(SandboxTest, StandInPrograms) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.PlaceProgram("/usr/bin/cksum", "#!/bin/sh\necho stand-in cksum \"$@\"\n");
    sb.PlaceProgram("/usr/vexo/bin/vexotool", "#!/bin/sh\necho vexotool\n");
    sb.PlaceProgram("/usr/libexec/vexoevent/hook", "#!/bin/sh\necho hook\n");
    RunResult r = sb.Run({"sh", "-c", "cksum a b; /usr/vexo/bin/vexotool; "
                                      "/usr/libexec/vexoevent/hook; ls -a /usr/libexec"});
    EXPECT_TRUE(r.ok()) << r.err;
    std::string expected = "stand-in cksum a b\nvexotool\nhook\n";
    // The host's /usr/libexec stays visible beside the fixture's own entry.
    std::vector<std::string> libexec = {".", "..", "vexoevent"};
    for (const auto &e : std::filesystem::directory_iterator("/usr/libexec")) {
        libexec.push_back(e.path().filename());
    }
    std::sort(libexec.begin(), libexec.end());
    for (const std::string &e : libexec) {
        expected += e + "\n";
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(sb.ReadFile("/usr/bin/cksum"), "#!/bin/sh\necho stand-in cksum \"$@\"\n");
    std::ifstream host("/usr/bin/cksum");
    std::string head(4, '\0');
    host.read(head.data(), 4);
    EXPECT_EQ(head, "\x7f" "ELF");  // the host's program is untouched

    EXPECT_THROW(sb.PlaceProgram("/usr/bin", "x"), std::runtime_error);  // a host directory
    EXPECT_THROW(sb.PlaceProgram("/proc/vexo", "x"), std::runtime_error);
    EXPECT_THROW(sb.PlaceProgram("/dev/vexo", "x"), std::runtime_error);
    EXPECT_THROW(sb.PlaceProgram("/usr/bin/cksum/x", "x"), std::runtime_error);
    struct stat st;
    if (lstat("/usr/bin/awk", &st) == 0 && S_ISLNK(st.st_mode)) {
        EXPECT_THROW(sb.PlaceProgram("/usr/bin/awk", "x"), std::runtime_error);
    }
}

// Programs of the fixture's own in /usr/bin beside the host's: one overlay, not a bind for
// each of the host's programs.
TEST(SandboxTest, OwnProgramsBesideTheHostsInOneMount) {
    VEXO_REQUIRE_SANDBOX();
    const char count_mounts[] = "wc -l < /proc/self/mountinfo";
    Sandbox bare;
    RunResult r = bare.Run({"sh", "-c", count_mounts});
    ASSERT_TRUE(r.ok()) << r.err;
    const int bare_mounts = std::stoi(r.out);
    size_t host_programs = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/usr/bin")) {
        ++host_programs;
    }
    std::ifstream host_id("/usr/bin/id", std::ios::binary);
    const std::string id_before(std::istreambuf_iterator<char>(host_id), {});

    Sandbox sb;
    const std::string own = "vexo-sandbox-own-" + std::to_string(getpid());
    for (const std::string &name : {own, "new-" + own}) {
        ASSERT_FALSE(HostHas("/usr/bin/" + name)) << name;
    }
    sb.PlaceProgram("/usr/bin/" + own, "#!/bin/sh\necho own \"$@\"\n");
    sb.PlaceProgram("/usr/bin/cksum", "#!/bin/sh\necho stand-in\n");
    r = sb.Run({"sh", "-c",
                "/bin/$1 a; cksum; /usr/bin/id -un; ls -A /usr/bin | wc -l; " + std::string(count_mounts) +
                    "; echo new > /usr/bin/new-$1; { echo > /usr/bin/cksum; } 2>/dev/null || echo stand-in read-only; "
                    "{ echo changed > /usr/bin/id; } 2>/dev/null && cat /usr/bin/id || echo read-only",
                "sh", own});
    ASSERT_TRUE(r.ok()) << r.out << r.err;
    std::istringstream out(r.out);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(out, line)) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[0], "own a");
    EXPECT_EQ(lines[1], "stand-in");
    EXPECT_EQ(lines[2], "root");  // a host program by its /usr/bin path
    EXPECT_EQ(lines[3], std::to_string(host_programs + 1));
    // What is written goes to the fixture's /usr/bin, even over a host program (without
    // overlays, a host program there is read-only); the host's /usr/bin stays as it was.
    const bool overlay = vexotest::internal::OverlayUsable();
    if (overlay) {
        EXPECT_LE(std::stoi(lines[4]), bare_mounts + 2) << "mounts in the bare sandbox: " << bare_mounts;
    }
    EXPECT_EQ(lines[5], "stand-in read-only");
    EXPECT_EQ(lines[6], overlay ? "changed" : "read-only");
    EXPECT_EQ(sb.ReadFile("/usr/bin/new-" + own), "new\n");
    EXPECT_FALSE(HostHas("/usr/bin/new-" + own));
    std::ifstream host_id_after("/usr/bin/id", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(host_id_after), {}), id_before);
    r = sb.Run({"sh", "-c", "cat /usr/bin/new-$1; grep -qx changed /usr/bin/id && echo changed || echo host", "sh",
                own});
    EXPECT_EQ(r.out, overlay ? "new\nchanged\n" : "new\nhost\n");  // the next run sees the same
}

TEST(SandboxTest, ProcSysFixtureInBody) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    std::string procsys = sb.UseProcSys();
    sb.WriteFile("/proc/sys/kernel/vexo_hw_version", "3\n");
    sb.WriteFile("/etc/a", "outside\n");
    if (!sb.inside()) {
        std::ifstream f(procsys + "/kernel/vexo_hw_version");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "3\n");
    }
    VEXO_SANDBOX_BODY(sb);
    // Inside: the set-up above did nothing again, and the body sees the fixture.
    EXPECT_TRUE(sb.inside());
    EXPECT_EQ(sb.root(), "/");
    EXPECT_EQ(procsys, "/proc/sys");
    std::ifstream f("/proc/sys/kernel/vexo_hw_version");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "3\n");
    EXPECT_EQ(sb.ReadFile("/etc/a"), "outside\n");
    EXPECT_LE(getpid(), 3);  // its own pid namespace
    sb.WriteFile("/etc/b", "inside\n");  // in the body set-up calls act on the real paths
    std::ifstream b("/etc/b");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "inside\n");
}

TEST(SandboxTest, FixtureSys) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox host_sys;
    RunResult r = host_sys.Run({"sh", "-c", "test -d /sys/class && ! touch /sys/vexo 2>/dev/null"});
    EXPECT_TRUE(r.ok()) << "the host's /sys is there, read-only: " << r.err;
    Sandbox sb;
    sb.UseFixtureSys();
    sb.WriteFile("/sys/class/vexo/model", "KXM-4\n");
    r = sb.Run({"sh", "-c", "cat /sys/class/vexo/model; ls /sys"});
    EXPECT_EQ(r.out, "KXM-4\nclass\n");
}

TEST(SandboxTest, SyslogFromAProgram) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    RunResult r = sb.Run({"logger", "-p", "user.err", "-t", "vexotest", "unit_x:12 hello from a program"});
    ASSERT_TRUE(r.ok()) << r.err;
    std::vector<vexotest::SyslogLine> lines = sb.Syslog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(lines[0].ident, "vexotest");
    EXPECT_EQ(lines[0].text, "unit_x:12 hello from a program");
    EXPECT_TRUE(sb.SyslogHas("hello from a program"));
}

TEST(SandboxTest, SyslogFromTheBody) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    openlog("vexobody", LOG_PID, LOG_DAEMON);
    // More lines than a datagram queue holds: the sink keeps it drained.
    for (int i = 0; i < 40; ++i) {
        syslog(LOG_WARNING, "%s:%d line %d", "unit_y", 7, i);
    }
    closelog();
    std::vector<std::string> texts = sb.SyslogTexts();
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts[39], "line 39");
    EXPECT_EQ(sb.Syslog()[0].priority, LOG_DAEMON | LOG_WARNING);
    EXPECT_TRUE(sb.SyslogHas("line 0"));
}

TEST(SandboxTest, SemaphoreMadeInsideIsGoneAfterwards) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    key_t key = key_t(0x56580000 | (getpid() & 0xffff));  // used by the outer run
    if (!sb.inside() && semget(key, 1, 0) >= 0) {
        GTEST_SKIP() << "the host has a semaphore with key " << key;
    }
    sb.WriteFile("/tmp/semkey", std::to_string(key));
    if (sb.RunBody()) {
        key_t k = key_t(std::stol(sb.ReadFile("/tmp/semkey").value_or("0")));
        ASSERT_GE(semget(k, 1, IPC_CREAT | IPC_EXCL | 0600), 0) << strerror(errno);
        EXPECT_GE(semget(k, 1, 0), 0);
        return;  // left for the namespace to take away
    }
    ASSERT_FALSE(HasFailure());
    errno = 0;
    EXPECT_EQ(semget(key, 1, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(SandboxTest, BootPartitionsMountInside) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    Sandbox sb;
    sb.WriteFile("/tmp/bootsrc/pre.txt", "made by mkfs\n");
    sb.AddBootPartition(2, BootFs::kExt2, 8, sb.HostPath("/tmp/bootsrc"));
    sb.AddBootPartition(1, BootFs::kVfat, 8);
    sb.MakeDir("/tmp/bootmnt");
    sb.MakeDir("/tmp/vfatmnt");
    if (sb.RunBody()) {
        ASSERT_EQ(mount("/dev/vexoboot2", "/tmp/bootmnt", "ext2", 0, nullptr), 0) << strerror(errno);
        EXPECT_EQ(sb.ReadFile("/tmp/bootmnt/pre.txt"), "made by mkfs\n");
        sb.WriteFile("/tmp/bootmnt/inside.txt", "written inside\n");
        EXPECT_EQ(umount("/tmp/bootmnt"), 0) << strerror(errno);
        // This kernel has no vfat: the attempt fails with ENODEV; elsewhere it mounts.
        if (mount("/dev/vexoboot1", "/tmp/vfatmnt", "vfat", 0, nullptr) == 0) {
            EXPECT_EQ(umount("/tmp/vfatmnt"), 0);
        } else {
            EXPECT_EQ(errno, ENODEV) << strerror(errno);
        }
        return;
    }
    ASSERT_FALSE(HasFailure());
    RunResult r = vexotest::RunTool({"debugfs", "-R", "cat /inside.txt", sb.BootImage(2)});
    EXPECT_EQ(r.out, "written inside\n") << r.err;
    EXPECT_FALSE(sb.Exists("/tmp/bootmnt/inside.txt"));  // it went into the image
    EXPECT_NE(sb.LoopDevice(1), sb.LoopDevice(2));
}

TEST(SandboxTest, CrashedBodyFailsAndFreesItsLoopDevice) {
    VEXO_REQUIRE_SANDBOX_LOOP();
    std::string dev, image;
    {
        Sandbox sb;
        sb.AddBootPartition(2, BootFs::kExt2, 4);
        sb.MakeDir("/tmp/bootmnt");
        if (sb.inside()) {
            ASSERT_TRUE(sb.RunBody());
            ASSERT_EQ(mount("/dev/vexoboot2", "/tmp/bootmnt", "ext2", 0, nullptr), 0);
            abort();  // with the partition still mounted
        }
        dev = sb.LoopDevice(2);
        image = sb.BootImage(2);
        EXPECT_NONFATAL_FAILURE(sb.RunBody(), "killed by signal 6");
    }
    // Another test may take the same device at once; it must no longer hold our image.
    std::string backing = "/sys/block/" + dev.substr(5) + "/loop/backing_file";
    EXPECT_TRUE(Eventually([&] {
        std::ifstream f(backing);
        std::string name;
        return !std::getline(f, name) || name.rfind(image, 0) != 0;
    })) << dev << " still holds " << image;
}

TEST(SandboxTest, TreeIsRemovedEvenWhenTheTestProcessDies) {
    std::string root;
    {
        Sandbox sb;
        root = sb.root();
        ASSERT_TRUE(HostHas(root + "/etc/passwd"));
    }
    EXPECT_FALSE(HostHas(root));

    // Removal never follows a symlink out of the tree.
    std::string outside = testing::TempDir() + "vexo-sandbox-keep-" + std::to_string(getpid());
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/keep") << "keep\n";
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        Sandbox sb;
        sb.Symlink(outside, "/tmp/out");
        sb.Symlink(outside + "/keep", "/tmp/keepfile");
        std::string top = sb.root().substr(0, sb.root().rfind('/'));
        (void)!write(p[1], top.data(), top.size());
        raise(SIGKILL);  // no destructor runs
    }
    close(p[1]);
    char buf[4096];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_GT(n, 0);
    std::string top(buf, size_t(n));
    EXPECT_TRUE(Eventually([&] { return !HostHas(top); })) << top;
    EXPECT_TRUE(HostHas(outside + "/keep"));
    std::filesystem::remove_all(outside);
}

}  // namespace

namespace {

constexpr char kFromCopy[] = "VEXO_SANDBOX_TEST_COPY";

std::string ThisBinary() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : "";
}

}  // namespace

// The source and build trees, and the test binary, are bound into every sandbox.  Wherever they
// lie on the host, even below its /tmp, the appliance's own folders never show them: a snapshot
// of those folders packs only the fixture's files, and emptying them touches nothing of the host.
// The test runs a copy of itself placed below the host's /tmp (in a folder whose name holds a
// blank), which then binds that copy into its sandboxes.
TEST(SandboxTest, ApplianceFoldersHoldNoHostTree) {
    VEXO_REQUIRE_SANDBOX();
    const bool copy = getenv(kFromCopy) != nullptr;
    Sandbox sb;
    if (!sb.inside() && !copy) {
        const char *tmp = getenv("TMPDIR");
        std::string dir = std::string(tmp && strncmp(tmp, "/tmp/", 5) == 0 ? tmp : "/tmp") + "/vexo-trees-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir << ": " << strerror(errno);
        vexotest::internal::Reaper reaper(dir);
        const std::string exe = dir + "/a tree/sandbox_tests";
        ASSERT_EQ(mkdir((dir + "/a tree").c_str(), 0755), 0);
        RunResult cp = vexotest::RunTool({"cp", "--reflink=auto", ThisBinary(), exe});
        ASSERT_TRUE(cp.ok()) << cp.err;
        std::vector<std::string> env = vexotest::internal::BaseEnv();
        std::erase_if(env, [](const std::string &e) { return e.rfind("TMPDIR=", 0) == 0; });
        env.push_back(std::string("TMPDIR=") + (tmp && *tmp ? tmp : "/tmp"));
        env.push_back(std::string(kFromCopy) + "=1");
        const std::string name = "SandboxTest.ApplianceFoldersHoldNoHostTree";
        RunResult r = vexotest::internal::Spawn(
            {{exe, "--gtest_filter=" + name, "--gtest_color=no"}, env, std::nullopt, 120s, {}, {}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[       OK ] " + name), std::string::npos) << r.out << r.err;
        return;
    }
    sb.WriteFile("/tmp/mine", "x\n");
    sb.WriteFile("/volume1/share/f", "y\n");
    sb.WriteFile("/var/log/messages", "z\n");
    VEXO_SANDBOX_BODY(sb);

    RunResult snap = sb.Run({"/bin/sh", "-c",
                             "tar -C / --exclude=./etc/alternatives -cf /snap.tar ./volume1 ./var ./tmp && "
                             "tar -tf /snap.tar | sort"});
    ASSERT_TRUE(snap.ok()) << snap.err;
    EXPECT_EQ(snap.out,
              "./tmp/\n./tmp/mine\n./var/\n./var/log/\n./var/log/messages\n./var/run/\n"
              "./volume1/\n./volume1/share/\n./volume1/share/f\n");
    RunResult wipe = sb.Run({"/bin/sh", "-c",
                             "find /tmp -mindepth 1 -delete && "
                             "find /volume1 /etc /var -mindepth 1 -maxdepth 1 ! -name alternatives "
                             "-exec rm -rf {} + && "
                             "ls -A /tmp /volume1 /var"});
    EXPECT_TRUE(wipe.ok()) << wipe.err;
    EXPECT_EQ(wipe.err, "");
    EXPECT_EQ(wipe.out, "/tmp:\n\n/var:\n\n/volume1:\n");
}

// A run that fills the tests' tmpfs says so in one line: which folder, how full.
TEST(SandboxTest, ARunThatFillsTheTestsTmpfsSaysSo) {
    VEXO_REQUIRE_SANDBOX();
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-full-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << strerror(errno);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // A tmpfs of 8 MiB in a mount namespace of this child's own, as the tests' files.
        std::string got;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("vexo-full", dir.c_str(), "tmpfs", 0, "size=8m") != 0) {
            got = std::string("cannot mount a tmpfs: ") + strerror(errno);
        } else {
            setenv("TMPDIR", dir.c_str(), 1);
            testing::TestPartResultArray failures;
            {
                testing::ScopedFakeTestPartResultReporter catcher(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                Sandbox sb;
                sb.Run({"/bin/sh", "-c", "head -c 16M /dev/zero > /tmp/fill"});
            }
            for (int i = 0; i < failures.size(); ++i) {
                got += std::string(failures.GetTestPartResult(i).message()) + "\n";
            }
        }
        (void)!write(p[1], got.data(), got.size());
        _exit(0);
    }
    close(p[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) {
        got.append(buf, size_t(n));
    }
    close(p[0]);
    waitpid(pid, nullptr, 0);
    rmdir(dir.c_str());
    EXPECT_EQ(got, "Failed\ntmpfs " + dir + ": 8 of 8 MiB used (/bin/sh ended with 1)\n");
}

// A shim of the build tree preloaded through the environment reaches the programs inside, at
// the path the sandbox shows, and bwrap itself neither loads it nor complains of it.
TEST(SandboxTest, ShimsOfTheBuildTreePreloadInside) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    sb.SetEnv("LD_PRELOAD", VEXO_SLEEPSHIM);
    RunResult r =
        sb.Run({"/bin/sh", "-c", "grep -q libvexo_sleepshim /proc/self/maps && echo loaded; echo \"$LD_PRELOAD\""});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "loaded\n/.vexotest/build/tests/sleepshim/libvexo_sleepshim.so\n");
}
