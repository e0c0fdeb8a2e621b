// Child programs and process helpers.  Programs run here are host programs
// (sh, sleep) and scripts in a temporary folder; what touches /tmp/lock and
// /sys/module runs in the sandbox.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_util.h"
#include "vlibc/err.h"
#include "vlibc/lock.h"
#include "vlibc/impl/child.h"
#include "vlibc/proc.h"

using coretest::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A script that records how it was started into the file named by its first
// argument: its other arguments one per line in brackets, then its working
// directory, whether it leads its own session, where its three streams go, and
// the variables PATH and VEXO_MARK.
const char kReportScript[] =
    "#!/bin/sh\n"
    "out=$1; shift\n"
    "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1 2>/dev/null) $(readlink /proc/$$/fd/2)\"\n"
    "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  echo \"cwd=$(pwd)\"\n"
    "  sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
    "  [ \"$sid\" = $$ ] && echo session=own || echo session=inherited\n"
    "  echo \"fds=$fds\"\n"
    "  echo \"PATH=${PATH-unset} MARK=${VEXO_MARK-unset}\"\n"
    "} > \"$out\"\n";

std::string Script(const TempDir &dir, const std::string &name, const std::string &body) {
    std::string path = dir.Write(name, body);
    chmod(path.c_str(), 0755);
    return path;
}

void ClearErr() { VLIBCErrCodeSet(0); }

// A child of the test that ends after ms milliseconds.
pid_t ChildEndingAfter(int ms) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        usleep(ms * 1000);
        _exit(0);
    }
    return pid;
}

TEST(ProcExec, EachExecStartsTheProgramAsDocumented) {
    TempDir dir;
    std::string script = Script(dir, "report", kReportScript);
    std::string pwned = dir / "pwned";
    std::string out = dir / "out";
    const std::string subst = "$(touch " + pwned + ")";
    setenv("VEXO_MARK", "m1", 1);
    const std::string path = getenv("PATH") ? getenv("PATH") : "unset";
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    const std::string args = "[a b]\n[" + subst + "]\n[';x *]\n";
    const std::string nullFds = "fds=/dev/null /dev/null /dev/null\n";
    struct Case {
        const char *name;
        std::function<int()> run;
        std::string expected;
    } cases[] = {
        {"plain exec",
         [&] { return VLIBCExec(script.c_str(), out.c_str(), "a b", subst.c_str(), "';x *", "fifth", NULL); },
         args + "cwd=/\nsession=own\n" + nullFds + "PATH=" + path + " MARK=unset\n"},
        {"argument-vector exec",
         [&] {
             const char *argv[] = {script.c_str(), out.c_str(), "a b", subst.c_str(), "';x *", "fifth", nullptr};
             return VLIBCExecv(script.c_str(), const_cast<char *const *>(argv), 1);
         },
         args + "[fifth]\ncwd=" + dir.path() + "\nsession=inherited\n" + nullFds + "PATH=" + path + " MARK=m1\n"},
        {"timed exec",
         [&] {
             return VLIBCProcTimedExecWithEnv(5, script.c_str(), out.c_str(), "a b", subst.c_str(), "';x *", "fifth",
                                              NULL);
         },
         args + "[fifth]\ncwd=/\nsession=own\n" + nullFds + "PATH=" + path + " MARK=m1\n"},
    };
    for (const Case &c : cases) {
        unlink(out.c_str());
        ClearErr();
        EXPECT_EQ(c.run(), 0) << c.name;
        EXPECT_EQ(VLIBCErrGet(), 0) << c.name;
        EXPECT_EQ(TempDir::Read(out), c.expected) << c.name;
        EXPECT_NE(access(pwned.c_str(), F_OK), 0) << c.name << ": an argument went through a shell";
    }
    ASSERT_EQ(chdir("/"), 0);
    unsetenv("VEXO_MARK");
}

TEST(ProcExec, ExitStatusesSignalsAndMissingPrograms) {
    const char *selfKill = "kill -9 $$";
    struct Case {
        const char *name;
        std::function<int()> run;
        int rc;
        int err;
    } cases[] = {
        {"exec status", [] { return VLIBCExec("/bin/sh", "-c", "exit 7", NULL); }, 7, 0},
        {"exec missing", [] { return VLIBCExec("/nonexistent/prog", NULL); }, 255, 0},
        {"exec signalled", [&] { return VLIBCExec("/bin/sh", "-c", selfKill, NULL); }, -1, VLIBC_E_CHILD},
        {"execv status",
         [] {
             const char *argv[] = {"sh", "-c", "exit 9", nullptr};
             return VLIBCExecv("/bin/sh", const_cast<char *const *>(argv), 1);
         },
         9, 0},
        {"execv missing",
         [] {
             const char *argv[] = {"x", nullptr};
             return VLIBCExecv("/nonexistent/prog", const_cast<char *const *>(argv), 1);
         },
         255, 0},
        {"execv signalled",
         [&] {
             const char *argv[] = {"sh", "-c", selfKill, nullptr};
             return VLIBCExecv("/bin/sh", const_cast<char *const *>(argv), 1);
         },
         -1, 0},
        {"timed status", [] { return VLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", "exit 3", NULL); }, 3, 0},
        {"timed missing", [] { return VLIBCProcTimedExecWithEnv(5, "/nonexistent/prog", NULL); }, 255, 0},
        {"timed signalled", [&] { return VLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", selfKill, NULL); }, -1,
         VLIBC_E_CHILD},
        {"timed limit 0", [] { return VLIBCProcTimedExecWithEnv(0, "/bin/true", NULL); }, -1, VLIBC_E_ARG},
        {"timed empty program", [] { return VLIBCProcTimedExecWithEnv(3, "", NULL); }, -1, VLIBC_E_ARG},
    };
    for (const Case &c : cases) {
        ClearErr();
        EXPECT_EQ(c.run(), c.rc) << c.name;
        EXPECT_EQ(VLIBCErrGet(), c.err) << c.name;
    }
}

TEST(ProcExec, ExecvWithoutWaitReturnsAtOnce) {
    TempDir dir;
    std::string mark = dir / "mark";
    std::string cmd = "sleep 0.3; touch " + mark;
    const char *argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    EXPECT_EQ(VLIBCExecv("/bin/sh", const_cast<char *const *>(argv), 0), 0);
    EXPECT_NE(access(mark.c_str(), F_OK), 0);
    int status = 0;
    ASSERT_GT(wait(&status), 0);
    EXPECT_EQ(access(mark.c_str(), F_OK), 0);
}

TEST(ProcExec, TimedExecLimitArgumentsNotStarted) {
    TempDir dir;
    std::string out = dir / "out";
    // 31 arguments after the program: the output file and 30 more.
    std::string count = "echo $# > \"$1\"";
    std::vector<std::string> a(31, "x");
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", count.c_str(), "sh", out.c_str(), a[0].c_str(),
                                        a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
                                        a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str(), a[10].c_str(),
                                        a[11].c_str(), a[12].c_str(), a[13].c_str(), a[14].c_str(), a[15].c_str(),
                                        a[16].c_str(), a[17].c_str(), a[18].c_str(), a[19].c_str(), a[20].c_str(),
                                        a[21].c_str(), a[22].c_str(), a[23].c_str(), a[24].c_str(), a[25].c_str(),
                                        a[26].c_str(), "dropped", NULL),
              0);
    // sh -c takes "sh" as $0; of the 30 passed arguments 27 remain as $1...
    EXPECT_EQ(TempDir::Read(out), "27\n");

    std::string mark = dir / "mark";
    std::string touch = "touch " + mark;
    ClearErr();
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(0, "/bin/sh", "-c", touch.c_str(), NULL), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    usleep(100000);
    EXPECT_NE(access(mark.c_str(), F_OK), 0);
}

// A program that ignores SIGTERM and sleeps 10 seconds; it writes its pid first.
std::string StubbornSleeper(const TempDir &dir) {
    return Script(dir, "stubborn", "#!/bin/sh\necho $$ > \"$1\"\ntrap '' TERM\nexec sleep 10\n");
}

TEST(ProcTimedExec, KillsAProgramThatIgnoresSigterm) {
    TempDir dir;
    std::string prog = StubbornSleeper(dir);
    std::string pidFile = dir / "pid";
    ClearErr();
    auto start = Clock::now();
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(2, prog.c_str(), pidFile.c_str(), NULL), 0);
    auto took = Clock::now() - start;
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_TIMEOUT);
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 5s);
    int pid = VLIBCProcPidFileGet(pidFile.c_str());
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0);  // gone and reaped
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcTimedExec, LimitHoldsWhenAnotherChildEnds) {
    TempDir dir;
    std::string prog = StubbornSleeper(dir);
    std::string pidFile = dir / "pid";
    pid_t other = ChildEndingAfter(300);
    ASSERT_GT(other, 0);
    ClearErr();
    auto start = Clock::now();
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(2, prog.c_str(), pidFile.c_str(), NULL), 0);
    auto took = Clock::now() - start;
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_TIMEOUT);
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 5s);
    // The call reaped its own child only: the other one is still there to be waited for.
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, WNOHANG), other);

    // A program that ends before the limit, while another child ends first.
    other = ChildEndingAfter(100);
    start = Clock::now();
    EXPECT_EQ(VLIBCProcTimedExecWithEnv(5, "/bin/sh", "-c", "sleep 0.5; exit 4", NULL), 4);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_EQ(waitpid(other, &status, 0), other);
}

TEST(ProcExec, SigchldActionIsRestoredAndNoCldWaitCleared) {
    struct sigaction mine {};
    mine.sa_handler = [](int) {};
    mine.sa_flags = SA_NOCLDWAIT | SA_RESTART;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGCHLD, &mine, &saved), 0);
    struct Case {
        const char *name;
        std::function<int()> run;
    } cases[] = {
        {"exec", [] { return VLIBCExec("/bin/false", NULL); }},
        {"execv",
         [] {
             const char *argv[] = {"false", nullptr};
             return VLIBCExecv("/bin/false", const_cast<char *const *>(argv), 1);
         }},
        {"timed exec", [] { return VLIBCProcTimedExecWithEnv(5, "/bin/false", NULL); }},
    };
    for (const Case &c : cases) {
        // With SA_NOCLDWAIT in force the child could not be waited for: the status shows it was.
        EXPECT_EQ(c.run(), 1) << c.name;
        struct sigaction now {};
        ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, mine.sa_handler) << c.name;
        EXPECT_TRUE(now.sa_flags & SA_NOCLDWAIT) << c.name;
        EXPECT_TRUE(now.sa_flags & SA_RESTART) << c.name;
    }
    sigaction(SIGCHLD, &saved, nullptr);
}

// A caller that ignores SIGCHLD (so the kernel reaps its children at once) or
// blocks it still gets each program's own status, and the program does not
// inherit the ignored SIGCHLD: its own children's statuses reach it too.
TEST(ProcExec, StatusesWithSigchldIgnoredOrBlocked) {
    const char *nested = "/bin/sh -c 'exit 3'; exit $?";
    struct Case {
        const char *name;
        std::function<int()> run;
        int rc;
    } cases[] = {
        {"exec status", [] { return VLIBCExec("/bin/sh", "-c", "exit 7", NULL); }, 7},
        {"exec missing", [] { return VLIBCExec("/nonexistent/prog", NULL); }, 255},
        {"exec nested", [&] { return VLIBCExec("/bin/sh", "-c", nested, NULL); }, 3},
        {"execv status",
         [] {
             const char *argv[] = {"sh", "-c", "exit 7", nullptr};
             return VLIBCExecv("/bin/sh", const_cast<char *const *>(argv), 1);
         },
         7},
        {"execv nested",
         [&] {
             const char *argv[] = {"sh", "-c", nested, nullptr};
             return VLIBCExecv("/bin/sh", const_cast<char *const *>(argv), 1);
         },
         3},
        {"timed status", [] { return VLIBCProcTimedExecWithEnv(10, "/bin/sh", "-c", "exit 7", NULL); }, 7},
        {"timed missing", [] { return VLIBCProcTimedExecWithEnv(10, "/nonexistent/prog", NULL); }, 255},
        {"timed nested", [&] { return VLIBCProcTimedExecWithEnv(10, "/bin/sh", "-c", nested, NULL); }, 3},
    };
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    struct sigaction ign {}, saved {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ign, &saved), 0);
    for (const Case &c : cases) {
        EXPECT_EQ(c.run(), c.rc) << "ignored, " << c.name;
        struct sigaction now {};
        ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << c.name;  // the caller's action again
    }
    sigaction(SIGCHLD, &saved, nullptr);

    sigset_t old;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &chld, &old), 0);
    for (const Case &c : cases) {
        auto start = Clock::now();
        EXPECT_EQ(c.run(), c.rc) << "blocked, " << c.name;
        EXPECT_LT(Clock::now() - start, 5s) << c.name << ": waited for the limit";
        sigset_t now;
        ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &now), 0);
        EXPECT_TRUE(sigismember(&now, SIGCHLD)) << c.name;  // still blocked for the caller
    }
    // What the calls' children sent stays for the caller to take.
    struct timespec none {};
    while (sigtimedwait(&chld, nullptr, &none) == SIGCHLD) {
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

TEST(ProcFork, ChildStreamsOnDevNullAndStdioFlushedFirst) {
    TempDir dir;
    std::string file = dir / "buffered";
    FILE *fp = fopen(file.c_str(), "w");
    ASSERT_TRUE(fp);
    fputs("once\n", fp);  // still in the buffer
    int pid = VLIBCProcFork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char link[64] = {};
        bool devNull = readlink("/proc/self/fd/1", link, sizeof link - 1) > 0 && std::string(link) == "/dev/null";
        fflush(fp);  // writes nothing when the parent flushed before the fork
        _exit(devNull ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(fp);
    EXPECT_EQ(TempDir::Read(file), "once\n");
}

TEST(ProcFork, NoWaitChildDetachesAndReapsOnlyItsOwnChild) {
    TempDir dir;
    std::string out = dir / "grandchild";
    pid_t other = ChildEndingAfter(0);
    usleep(100000);  // the other child has ended before the call
    int rc = VLIBCProcForkNoWaitChild();
    if (rc == 0) {
        FILE *fp = fopen((out + ".tmp").c_str(), "w");
        if (fp) {
            fprintf(fp, "%d\n", getppid());
            fclose(fp);
            rename((out + ".tmp").c_str(), out.c_str());
        }
        _exit(0);
    }
    ASSERT_EQ(rc, 1);
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, WNOHANG), other);
    std::string ppid;
    for (int i = 0; i < 100 && ppid.empty(); ++i) {
        usleep(50000);
        ppid = TempDir::Read(out);
    }
    ASSERT_FALSE(ppid.empty());
    EXPECT_NE(std::stoi(ppid), getpid());  // no longer a child of the caller
}

TEST(ProcInfo, StatusOfAProcess) {
    VLIBC_PROC_INFO *info = nullptr;
    ASSERT_EQ(VLIBCProcGetByPid(getpid(), &info), 0);
    std::string comm = TempDir::Read("/proc/self/comm");
    comm.pop_back();
    EXPECT_EQ(info->pid, getpid());
    EXPECT_EQ(info->ppid, getppid());
    EXPECT_EQ(std::string(info->szName), comm.substr(0, comm.find(' ')));
    EXPECT_EQ(info->state, 'R');
    EXPECT_EQ(info->uid, (int)getuid());
    EXPECT_EQ(info->euid, (int)geteuid());
    EXPECT_EQ(info->gid, (int)getgid());
    EXPECT_EQ(info->egid, (int)getegid());
    VLIBCProcInfoFree(info);
    VLIBCProcInfoFree(nullptr);

    pid_t gone = ChildEndingAfter(0);
    waitpid(gone, nullptr, 0);
    info = nullptr;
    ClearErr();
    EXPECT_EQ(VLIBCProcGetByPid(gone, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(VLIBCProcGetByPid(0, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
}

TEST(ProcPidFile, RoundTripSignalsAndNoPidBelowOne) {
    TempDir dir;
    std::string file = dir / "pid";
    ASSERT_EQ(VLIBCProcPidFileSet(file.c_str()), 0);
    EXPECT_EQ(TempDir::Read(file), std::to_string(getpid()) + "\n");
    EXPECT_EQ(VLIBCProcPidFileGet(file.c_str()), getpid());
    EXPECT_EQ(VLIBCProcAliveByPidFile(file.c_str()), 1);
    EXPECT_EQ(VLIBCProcPidFileGet((dir / "missing").c_str()), -1);
    EXPECT_EQ(VLIBCProcPidFileGet(nullptr), -1);
    // A failure leaves the error state as it was.
    VLIBCErrSet(0x1234, "caller.cpp", 7);
    EXPECT_EQ(VLIBCProcPidFileSet((dir / "no/such/dir").c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x1234);
    EXPECT_STREQ(VLIBCErrFileGet(), "caller.cpp");
    EXPECT_EQ(VLIBCErrLineGet(), 7);

    // Pid files that name no positive pid never reach kill(), which would
    // address a whole process group for 0 or every process for -1.
    for (const char *content : {"", "abc\n", "0\n", "4294967295\n"}) {
        dir.Write("bad", content);
        std::string bad = dir / "bad";
        EXPECT_EQ(VLIBCProcAliveByPidFile(bad.c_str()), 0) << content;
        ClearErr();
        EXPECT_EQ(VLIBCProcSignalByPidFile(bad.c_str(), SIGTERM), -1) << content;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN) << content;
    }
    // Nor do files that name more than one process, or a FIFO that would hold
    // the reader up (signal 0: a fault here must not reach a real process).
    const std::string self = std::to_string(getpid());
    const std::string twice = self + " " + self + "\n", twoLines = self + "\n" + self + "\n";
    for (const std::string &content :
         {std::string("-9 1\n"), twice, twoLines, self + "x\n", "+" + self + "\n", std::string("99999999999999999999\n")}) {
        dir.Write("bad", content);
        ClearErr();
        EXPECT_EQ(VLIBCProcSignalByPidFile((dir / "bad").c_str(), 0), -1) << content;
        EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN) << content;
    }
    dir.Write("spaced", " \t" + self + " \r\n\n");
    EXPECT_EQ(VLIBCProcSignalByPidFile((dir / "spaced").c_str(), 0), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ClearErr();
    EXPECT_EQ(VLIBCProcSignalByPidFile((dir / "fifo").c_str(), 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_OPEN);
    EXPECT_EQ(VLIBCProcIsPidAlive(0), 0);
    EXPECT_EQ(VLIBCProcIsPidAlive(-1), 0);
    EXPECT_EQ(VLIBCProcIsPidAlive(getpid()), 1);
    ClearErr();
    EXPECT_EQ(VLIBCProcSignalByPidFile(file.c_str(), -1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);

    pid_t child = ChildEndingAfter(10000);
    dir.Write("child", std::to_string(child) + "\n");
    std::string childFile = dir / "child";
    EXPECT_EQ(VLIBCProcAliveByPidFile(childFile.c_str()), 1);
    EXPECT_EQ(VLIBCProcSignalByPidFile(childFile.c_str(), SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(VLIBCProcAliveByPidFile(childFile.c_str()), 0);
    ClearErr();
    EXPECT_EQ(VLIBCProcSignalByPidFile(childFile.c_str(), 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_SYSTEM2);
}

// Processes running "sleep <token>" under the program name argv0.
class Sleepers {
public:
    ~Sleepers() {
        for (pid_t p : pids) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    }
    pid_t Start(const char *argv0, const std::string &token) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sleep", argv0, token.c_str(), (char *)nullptr);
            _exit(127);
        }
        pids.push_back(pid);
        return pid;
    }
    // Waits until every started process runs sleep.
    void AwaitExec() {
        for (pid_t p : pids) {
            std::string want = "/proc/" + std::to_string(p) + "/exe";
            for (int i = 0; i < 200; ++i) {
                char buf[256] = {};
                if (readlink(want.c_str(), buf, sizeof buf - 1) > 0 && std::string(buf).find("sleep") != std::string::npos) {
                    break;
                }
                usleep(10000);
            }
        }
    }
    std::vector<pid_t> pids;
};

TEST(ProcPs, LookUpsByName) {
    const std::string token = "987." + std::to_string(getpid());
    Sleepers s;
    std::set<int> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(s.Start("sleep", token));
    }
    s.Start("grep", token);  // "grep <token>": a grep for the name, never counted
    s.AwaitExec();

    int one[1] = {0};
    EXPECT_EQ(VLIBCPs(token.c_str(), one, 1), 3);
    EXPECT_TRUE(expected.count(one[0]));
    int all[8] = {};
    ASSERT_EQ(VLIBCPs(token.c_str(), all, 8), 3);
    EXPECT_EQ(std::set<int>(all, all + 3), expected);
    EXPECT_EQ(VLIBCProcCountByName(token.c_str()), 3);
    EXPECT_EQ(VLIBCProcIsProcAlive(token.c_str()), 1);
    EXPECT_EQ(VLIBCProcPsMatch(token.c_str()), 1);

    // A name that is not plain text for a shell or grep is looked for as it stands.
    const std::string odd = "'$(touch /tmp/x)'" + token;
    EXPECT_EQ(VLIBCPs(odd.c_str(), all, 8), 0);
    EXPECT_EQ(VLIBCProcIsProcAlive(odd.c_str()), 0);
    EXPECT_EQ(VLIBCProcPsMatch(odd.c_str()), 0);
    ClearErr();
    EXPECT_EQ(VLIBCPs(nullptr, all, 8), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_E_ARG);
    EXPECT_EQ(VLIBCProcIsProcAlive(nullptr), 0);
    EXPECT_EQ(VLIBCProcPsMatch(nullptr), 0);
}

TEST(ProcPs, PsMatchLeavesOutEveryGrepLine) {
    const std::string token = "654." + std::to_string(getpid());
    Sleepers s;
    s.Start("/usr/bin/grep", token);  // "/usr/bin/grep <token>"
    s.AwaitExec();
    EXPECT_EQ(VLIBCProcPsMatch(token.c_str()), 0);
    // VLIBCPs leaves out only "grep <name>" and "grep '<name>'": this one is "/usr/bin/grep <name>".
    EXPECT_EQ(VLIBCPs(token.c_str(), nullptr, 0), 0);
}

TEST(ProcModule, IsLoadedFromSysModule) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.UseFixtureSys();
    sb.MakeDir("/sys/module/dirmod");
    sb.WriteFile("/sys/module/filemod", "x\n");
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *name;
        int rc;
        int err;
    } cases[] = {
        {"dirmod", 1, 0},          {"nomod", 0, 0},        {"filemod", -1, 0xA000},
        {"filemod/x", -1, 0x2700}, {"", -1, VLIBC_E_ARG}, {nullptr, -1, VLIBC_E_ARG},
    };
    for (const Case &c : cases) {
        ClearErr();
        EXPECT_EQ(VLIBCProcModuleIsLoad(c.name), c.rc) << (c.name ? c.name : "NULL");
        EXPECT_EQ(VLIBCErrGet(), c.err) << (c.name ? c.name : "NULL");
    }
}

TEST(ProcExec, LockStreamsNeverReachTheProgram) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    TempDir dir;
    std::string script = Script(dir, "fds", "#!/bin/sh\nls -l /proc/$$/fd/ > \"$1\"\n");
    std::string out = dir / "out";
    ASSERT_EQ(VLIBCFileLock(VLIBC_LOCK_PKG | VLIBC_LOCK_EX, 0), 0);
    struct Case {
        const char *name;
        std::function<int()> run;
    } cases[] = {
        {"plain exec", [&] { return VLIBCExec(script.c_str(), out.c_str(), NULL); }},
        {"timed exec", [&] { return VLIBCProcTimedExecWithEnv(5, script.c_str(), out.c_str(), NULL); }},
        {"argument-vector exec",
         [&] {
             const char *argv[] = {script.c_str(), out.c_str(), nullptr};
             return VLIBCExecv(script.c_str(), const_cast<char *const *>(argv), 1);
         }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.run(), 0) << c.name;
        std::string fds = TempDir::Read(out);
        EXPECT_NE(fds.find("/dev/null"), std::string::npos) << c.name;
        EXPECT_EQ(fds.find("/tmp/lock/"), std::string::npos) << c.name;
    }
    // The lock stayed with this process.
    int fd = open("/tmp/lock/lock_pkg", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    EXPECT_EQ(VLIBCFileUnlock(VLIBC_LOCK_PKG), 0);
}

}  // namespace

namespace {

// The text a program copied from its standard input to the file out, with its
// standard error on the caller's standard output.
std::string SpawnedInput(const TempDir &dir, const std::function<int(const char *const *)> &spawn) {
    const std::string out = dir / "stdin.copy";
    const std::string script = Script(dir, "copy.sh", "#!/bin/sh\ncat > \"$1\"\n");
    const char *const argv[] = {script.c_str(), out.c_str(), nullptr};
    EXPECT_EQ(spawn(argv), 0);
    return coretest::ReadText(out);
}

}  // namespace

TEST(ProcSpawn, StandardInputFromAFileOrFromText) {
    TempDir dir;
    const std::string in = dir.Write("table", "0 2048 linear /dev/loop0 0\n");
    EXPECT_EQ(SpawnedInput(dir, [](const char *const *argv) { return vlibc::ProcSpawn(argv); }), "");
    EXPECT_EQ(SpawnedInput(dir,
                           [&](const char *const *argv) {
                               vlibc::ProcRedirect r;
                               r.in = in.c_str();
                               return vlibc::ProcSpawn(argv, r);
                           }),
              "0 2048 linear /dev/loop0 0\n");
    // A text larger than a pipe holds reaches the program whole.
    const std::string big(200000, 'x');
    EXPECT_EQ(SpawnedInput(dir, [&](const char *const *argv) { return vlibc::ProcSpawnInput(argv, big); }), big);
    // A file that cannot be opened ends the run as the shell would, nothing started.
    vlibc::ProcRedirect missing;
    missing.in = "/nonexistent/input";
    const std::string marker = dir / "ran";
    const std::string touch = Script(dir, "touch.sh", "#!/bin/sh\n: > \"$1\"\n");
    const char *const argv[] = {touch.c_str(), marker.c_str(), nullptr};
    EXPECT_EQ(vlibc::ProcExitStatus(vlibc::ProcSpawn(argv, missing)), 1);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    // A program that reads nothing does not end the caller with SIGPIPE.
    EXPECT_EQ(vlibc::ProcSpawnInput(argv, big), 0);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

// "2>&1 > /dev/null": standard error reaches this process's standard output, the
// program's own output goes nowhere.
TEST(ProcSpawn, ErrorToCallerOutputBeforeOutputMoves) {
    TempDir dir;
    const std::string prog = Script(dir, "prog", "#!/bin/sh\necho visible >&2\necho hidden\n");
    const std::string captured = dir / "stdout";
    fflush(stdout);
    const int saved = dup(1);
    const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);
    vlibc::ProcRedirect redirect;
    redirect.errToCallerOut = true;
    redirect.quiet = true;
    const char *argv[] = {prog.c_str(), nullptr};
    const int status = vlibc::ProcSpawnInput(argv, "table\n", redirect);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(0, status);
    EXPECT_EQ("visible\n", TempDir::Read(captured));
}

namespace {

// The descriptors above the three streams that a started program holds, "N ->
// target" each, as the lister the script runs (and so inherits them) sees its
// own; the lister's own reading of the folder is left out.
std::set<std::string> ProgramFds(const std::string &listing) {
    std::set<std::string> fds;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            continue;
        }
        const size_t space = line.rfind(' ', arrow - 1);
        const std::string fd = line.substr(space + 1, arrow - space - 1);
        const std::string target = line.substr(arrow + 4);
        if (fd != "0" && fd != "1" && fd != "2" && !target.starts_with("/proc/")) {
            fds.insert(fd + " -> " + target);
        }
    }
    return fds;
}

}  // namespace

// Every way the core starts a program hands it its three streams and the
// descriptors meant for it, and nothing else this process holds open.
TEST(ProcSpawn, OnlyTheDescriptorsMeantForItReachTheProgram) {
    TempDir dir;
    const std::string script = Script(dir, "fds", "#!/bin/sh\nls -l /proc/self/fd/ > \"$1\"\n");
    const std::string out = dir / "out";
    const std::string leak = dir / "leak", meant = dir / "meant";
    // Open without close-on-exec, one low and one high; the one meant for a
    // program is close-on-exec here, placed between them.
    const int low = open(leak.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(low, 3);
    ASSERT_EQ(dup2(low, 200), 200);
    const int held = open(meant.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(dup3(held, 150, O_CLOEXEC), 150);
    close(held);
    const char *const argv[] = {script.c_str(), out.c_str(), nullptr};
    vlibc::ProcRedirect inherit = vlibc::kRedirectQuiet;
    inherit.inherit[0] = 150;
    const std::set<std::string> none, onlyMeant = {"150 -> " + meant};
    struct Case {
        const char *name;
        std::function<int()> run;
        std::set<std::string> expected;
    } cases[] = {
        {"spawn", [&] { return vlibc::ProcSpawn(argv, vlibc::kRedirectQuiet); }, none},
        {"spawn with a descriptor it inherits", [&] { return vlibc::ProcSpawn(argv, inherit); }, onlyMeant},
        {"spawn with input", [&] { return vlibc::ProcSpawnInput(argv, "x", vlibc::kRedirectQuiet); }, none},
        {"feed", [&] { return vlibc::ProcFeed(argv, "x"); }, none},
        {"reader",
         [&] {
             vlibc::ProcReader reader;
             return reader.Open(argv[0], const_cast<char *const *>(argv)) ? reader.Close() : -1;
         },
         none},
        {"plain exec", [&] { return VLIBCExec(script.c_str(), out.c_str(), NULL); }, none},
        {"argument-vector exec",
         [&] { return VLIBCExecv(script.c_str(), const_cast<char *const *>(argv), 1); }, none},
        {"timed exec", [&] { return VLIBCProcTimedExecWithEnv(5, script.c_str(), out.c_str(), NULL); }, none},
    };
    for (const Case &c : cases) {
        unlink(out.c_str());
        EXPECT_EQ(c.run(), 0) << c.name;
        const std::string listing = TempDir::Read(out);
        EXPECT_NE(listing.find(" 0 -> "), std::string::npos) << c.name << ": no listing";
        EXPECT_EQ(ProgramFds(listing), c.expected) << c.name;
    }
    // The inherited descriptor stays close-on-exec here, so no other program gets it.
    EXPECT_EQ(fcntl(150, F_GETFD), FD_CLOEXEC);
    close(150);
    close(200);
    close(low);
}

// A file the kernel cannot execute (no "#!" line) is run by the shell, as
// execvp runs it, and a program that is not there exits 127.
TEST(ProcSpawn, FileWithoutInterpreterLineAndMissingProgram) {
    TempDir dir;
    const std::string marker = dir / "ran";
    const std::string plain = Script(dir, "plain", "echo \"$1\" > \"$2\"\n");
    const char *const argv[] = {plain.c_str(), "arg", marker.c_str(), nullptr};
    EXPECT_EQ(vlibc::ProcSpawn(argv), 0);
    EXPECT_EQ(TempDir::Read(marker), "arg\n");
    const std::string missing = dir / "missing";
    const char *const none[] = {missing.c_str(), nullptr};
    EXPECT_EQ(vlibc::ProcExitStatus(vlibc::ProcSpawn(none)), 127);
    EXPECT_EQ(vlibc::ProcExitStatus(vlibc::ProcFeed(none, "x")), 127);
    vlibc::ProcReader reader;
    ASSERT_TRUE(reader.Open(none[0], const_cast<char *const *>(none)));
    ASSERT_NE(reader.get(), nullptr);
    EXPECT_EQ(fgetc(reader.get()), EOF);
    EXPECT_EQ(reader.Close(), 255);
    EXPECT_EQ(VLIBCExecv(missing.c_str(), const_cast<char *const *>(none), 1), 255);
    EXPECT_EQ(VLIBCExecv(missing.c_str(), const_cast<char *const *>(none), 0), 0);
}
