// The real peer of /etc/crontab: Debian's cron, run inside the sandbox.
//
// Keep() saves the /etc/crontab of the moment as a file of /etc/cron.d (which cron
// reads with the same parser), so one run of cron reads every table a test wrote;
// Check() runs "/usr/sbin/cron -f -L 15" for two seconds and fails the test when
// cron reports an error in any of them.
#ifndef SCHED_TESTS_CRON_PEER_H
#define SCHED_TESTS_CRON_PEER_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "sched_test_util.h"

namespace schedtest {

constexpr char kCron[] = "/usr/sbin/cron";

inline void Pause(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

class CronPeer {
public:
    // In the sandbox body: the directories cron needs.
    CronPeer() {
        for (const char *d : {"/etc/cron.d", "/var/spool", "/var/spool/cron", "/var/spool/cron/crontabs", "/run"}) {
            mkdir(d, 0755);
        }
    }
    ~CronPeer() { Stop(); }

    // The current /etc/crontab, to be read by the next Check().
    void Keep() {
        std::string text = ReadText("/etc/crontab");
        std::string path = "/etc/cron.d/tab" + std::to_string(++kept_);
        WriteText(path, text);
        chown(path.c_str(), 0, 0);
        chmod(path.c_str(), 0644);
    }

    // Starts cron in the background; true once it has written its pid file.
    bool Start() {
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(kCron, kCron, "-f", "-L", "15", static_cast<char *>(nullptr));
            _exit(127);
        }
        started_ = time(nullptr);
        for (int i = 0; i < 200; ++i) {
            std::string pid = ReadText("/var/run/crond.pid");
            if (pid == std::to_string(pid_) + "\n") {
                return true;
            }
            Pause(10);
        }
        return false;
    }
    pid_t pid() const { return pid_; }

    // Lets cron run two seconds in all, then ends it; false when it had ended by itself.
    bool Stop() {
        if (pid_ <= 0) {
            return false;
        }
        Pause(2000);
        bool alive = waitpid(pid_, nullptr, WNOHANG) == 0;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return alive;
    }

    // Runs cron over everything kept and the current /etc/crontab.
    void Check(const vexotest::Sandbox &sb) {
        Keep();
        ASSERT_TRUE(Start()) << "cron did not start";
        EXPECT_TRUE(Stop()) << "cron ended by itself";
        ExpectNoErrors(sb);
    }

    // cron ran, and reported no table as faulty.
    static void ExpectNoErrors(const vexotest::Sandbox &sb) {
        bool ran = false;
        for (const vexotest::SyslogLine &l : sb.Syslog()) {
            if (l.ident == "cron" || l.ident == "CRON") {
                ran = true;
            }
            EXPECT_EQ(l.text.find("Error:"), std::string::npos) << l.text;
            EXPECT_EQ(l.text.find("Syntax error"), std::string::npos) << l.text;
        }
        EXPECT_TRUE(ran) << "no message of cron";
    }

private:
    pid_t pid_ = -1;
    time_t started_ = 0;
    int kept_ = 0;
};

}  // namespace schedtest

#endif
