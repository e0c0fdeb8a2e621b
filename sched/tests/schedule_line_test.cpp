// Crontab schedule lines: written, read back, replaced and removed in /etc/crontab,
// and read by the real cron.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cron_peer.h"
#include "sandbox/sandbox.h"
#include "sched_test_util.h"
#include "vexoschedule.h"
#include "vlibc/err.h"

namespace {

using schedtest::ReadText;
using schedtest::WriteText;

// Lines that belong to others; the expected files start with this text, so an edit that disturbs
// it is noticed.
constexpr char kHead[] = "SHELL=/bin/sh\n# m h dom mon dow user command\n17 3 * * * root /bin/true\n";

VEXOSCHEDULE Schedule(int mask, int start, int step, int end, int minute, const char *cmd) {
    VEXOSCHEDULE s;
    // Also zeroes the fields that have no parameter, such as runs_per_day.
    memset(&s, 0, sizeof s);
    s.wday_mask = mask;
    s.start_hour = start;
    s.hour_step = step;
    s.end_hour = end;
    s.minute = minute;
    snprintf(s.command, sizeof s.command, "%s", cmd);
    return s;
}

// cron takes the real peer's verdict on a line as the sync would have written it
// for a weekly task without days: the weekday field is empty, the fields shift.
TEST(CronPeer, ReportsALineItCannotTake) {
    // Shows that the peer can report a bad line at all; without that, its silence in the other
    // tests would prove nothing.
    VEXO_REQUIRE_SANDBOX();
    if (access(schedtest::kCron, X_OK) != 0) {
        GTEST_SKIP() << "cron is not installed (scripts/bootstrap.sh installs it)";
    }
    vexotest::Sandbox sb;
    // Cron treats a run of tabs as one separator, so the empty weekday vanishes: "root" is read as
    // the weekday and the command's path as the user.
    sb.WriteFile("/etc/crontab", std::string(kHead) + "30\t7\t*\t*\t\troot\t/tmp/vexoschedtask --run id=4\n");
    VEXO_SANDBOX_BODY(sb);
    schedtest::CronPeer cron;
    ASSERT_TRUE(cron.Start());
    EXPECT_TRUE(cron.Stop());
    bool error = false;
    for (const std::string &t : sb.SyslogTexts()) {
        error = error || t.find("Error:") != std::string::npos;
    }
    EXPECT_TRUE(error) << "cron took the line";
}

TEST(ScheduleLine, WrittenAndReadBack) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/crontab", kHead);
    VEXO_SANDBOX_BODY(sb);
    schedtest::CronPeer cron;
    struct Case {
        VEXOSCHEDULE s;
        const char *line;
        int mask, step, runs;  // as read back
    };
    // Mask 62 is 2+4+8+16+32, days 1 to 5. Equal start and end hours give a single hour, so the
    // step 3 of the third case is not written and reads back as 0. The runs count the hours hit:
    // 2-20/5 means 2, 7, 12 and 17, four runs. Bit 7 is ignored when a real day is set, so 255
    // reads back as 127.
    const Case cases[] = {
        {Schedule(62, 1, 0, 1, 5, "/usr/bin/a"), "5\t1\t*\t*\t1,2,3,4,5\troot\t/usr/bin/a", 62, 0, 1},
        {Schedule(127, 0, 2, 23, 0, "/usr/bin/b"), "0\t0-23/2\t*\t*\t*\troot\t/usr/bin/b", 127, 2, 12},
        {Schedule(1, 6, 3, 6, 59, "/usr/bin/c"), "59\t6\t*\t*\t0\troot\t/usr/bin/c", 1, 0, 1},
        {Schedule(255, 2, 5, 20, 30, "/usr/bin/d --x"), "30\t2-20/5\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/bin/d --x", 127,
         5, 4},
        {Schedule(0x40 | 0x80, 23, 0, 23, 15, "/usr/bin/e"), "15\t23\t*\t*\t6\troot\t/usr/bin/e", 0x40, 0, 1},
    };
    std::string want = kHead;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VEXOSCHEDULE s = c.s;
        // The second argument 1 appends a line, so the expected text grows by one line per case.
        ASSERT_EQ(VEXOScheduleSetNoHup(&s, 1), 0);
        want += std::string(c.line) + "\n";
        EXPECT_EQ(ReadText("/etc/crontab"), want);
        VEXOSCHEDULE r;
        memset(&r, 0, sizeof r);
        ASSERT_EQ(VEXOScheduleGet(c.s.command, &r), 1);
        EXPECT_EQ(r.wday_mask, c.mask);
        EXPECT_EQ(r.start_hour, c.s.start_hour);
        EXPECT_EQ(r.end_hour, c.s.end_hour);
        EXPECT_EQ(r.hour_step, c.step);
        EXPECT_EQ(r.minute, c.s.minute);
        EXPECT_EQ(r.runs_per_day, c.runs);
        // The reader gives the command only up to the first blank, "/usr/bin/d" for "/usr/bin/d
        // --x"; the full text is put back before the record is written again.
        EXPECT_EQ(std::string(r.command), std::string(c.s.command).substr(0, strcspn(c.s.command, " ")));
        // Written back in place, the record gives the same line (all seven days as "*").
        snprintf(r.command, sizeof r.command, "%s", c.s.command);
        // With 0 the line holding this command is replaced where it stands, so the file keeps its
        // line count and order.
        ASSERT_EQ(VEXOScheduleSetNoHup(&r, 0), 0);
        // The first write used mask 255 and listed the days; the mask read back is 127, which is
        // written as "*". The list is 13 characters long.
        if (c.s.wday_mask == 255) {
            want.replace(want.find("0,1,2,3,4,5,6"), 13, "*");
        }
        EXPECT_EQ(ReadText("/etc/crontab"), want);
    }
    cron.Check(sb);
}

TEST(ScheduleLine, ValidationRefusesWhatCronCannotRun) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/crontab", kHead);
    VEXO_SANDBOX_BODY(sb);
    std::string longCmd = "/usr/bin/" + std::string(1000, 'x');
    // In order: a mask with only bit 7, which names no day, and an empty mask; hours 24 and -1; an
    // end before the start; a step of 24; minutes 60 and -1; and an overlong command.
    const VEXOSCHEDULE bad[] = {
        Schedule(128, 1, 0, 1, 5, "/a"),  Schedule(0, 1, 0, 1, 5, "/a"),  Schedule(1, 24, 0, 24, 5, "/a"),
        Schedule(1, -1, 0, 1, 5, "/a"),   Schedule(1, 5, 0, 4, 5, "/a"),  Schedule(1, 1, 24, 5, 5, "/a"),
        Schedule(1, 1, 0, 1, 60, "/a"),   Schedule(1, 1, 0, 1, -1, "/a"), Schedule(1, 1, 0, 1, 5, longCmd.c_str()),
    };
    for (const VEXOSCHEDULE &b : bad) {
        VEXOSCHEDULE s = b;
        // Reset in each round, so the code checked below comes from this record and not from the
        // one before.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(VEXOScheduleSet(&s, 1), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_EQ(VEXOScheduleSetNoHup(&s, 0), -1);
    }
    // Nine records refused by two functions each, and the file hasn't changed by a byte.
    EXPECT_EQ(ReadText("/etc/crontab"), kHead);
    EXPECT_EQ(VEXOScheduleSet(nullptr, 1), -1);
    auto texts = sb.SyslogTexts();
    // Each round calls the signalling function first and the NoHup one second, so the first two
    // messages belong to the first record, and each names the function that was called.
    EXPECT_EQ(texts[0].rfind("VEXOScheduleSet(", 0), 0u);
    // The values start with hour, minute and step; the weekday mask, which is what is wrong with
    // this record, is not among them.
    EXPECT_NE(texts[0].find("): time or command error 1,5,0,1,/a"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1].rfind("VEXOScheduleSetNoHup(", 0), 0u) << texts[1];
    EXPECT_NE(texts.back().find("): PVEXOSCHEDULE is NULL"), std::string::npos);
}

TEST(ScheduleLine, ReaderTakesWhatTheLinesHold) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/crontab", std::string(kHead) +
                                     "0\t4\t*\t*\t1,7,9\troot\t/usr/bin/days\n"
                                     "0\t4\t*\t*\t1,1\troot\t/usr/bin/twice\n"
                                     "0\t1,5\t*\t*\t*\troot\t/usr/bin/hours\n"
                                     "0\t0-30/2\t*\t*\t*\troot\t/usr/bin/range\n"
                                     "0\t0-23/2xxxxxxxxxxxxxxxxxxxxxxxxxxxxx\t*\t*\t*\troot\t/usr/bin/wide\n"
                                     "0\t4\t*\t*\t1,2,3,4,5,1,2,3,4,5,6,0\troot\t/usr/bin/many\n"
                                     "#0\t4\t*\t*\t*\troot\t/usr/bin/comment\n");
    VEXO_SANDBOX_BODY(sb);
    VEXOSCHEDULE r;
    memset(&r, 0, sizeof r);
    ASSERT_EQ(VEXOScheduleGet("/usr/bin/days", &r), 1);
    // Only day 1 is left, bit 1 = 2. Neither 7 nor 9 makes the read fail, but 9 is logged.
    EXPECT_EQ(r.wday_mask, 2);
    ASSERT_EQ(sb.SyslogTexts().size(), 1u);  // 7 is passed over silently
    EXPECT_EQ(sb.SyslogTexts()[0].rfind("VEXOScheduleGet(", 0), 0u);
    EXPECT_NE(sb.SyslogTexts()[0].find("): wday field exceeded. : 9"), std::string::npos);
    memset(&r, 0, sizeof r);
    ASSERT_EQ(VEXOScheduleGet("/usr/bin/twice", &r), 1);
    // A repeated day sets the same bit again; adding the values would have given 4.
    EXPECT_EQ(r.wday_mask, 2);
    // The reader takes a single hour or a range with a step, not a list, and says so with -1.
    EXPECT_EQ(VEXOScheduleGet("/usr/bin/hours", &r), -1);
    EXPECT_NE(sb.SyslogTexts().back().find("): hour field format error. : 1,5"), std::string::npos);
    // The form is right, but the end hour 30 is past 23.
    EXPECT_EQ(VEXOScheduleGet("/usr/bin/range", &r), -1);
    EXPECT_NE(sb.SyslogTexts().back().find("): hour field exceeded. : "), std::string::npos);
    // Fields are read up to 19 characters: the rest of such a line does not match.
    memset(&r, 0, sizeof r);
    EXPECT_EQ(VEXOScheduleGet("/usr/bin/wide", &r), -1);
    EXPECT_NE(sb.SyslogTexts().back().find("): wday or hours field from /etc/crontab is empty "), std::string::npos)
        << sb.SyslogTexts().back();
    memset(&r, 0, sizeof r);
    // The first 19 characters are ten days with nine commas, so the final 6 and 0 are lost. The
    // rest of the line no longer matches, which leaves the command empty, yet the call still
    // returns 1.
    EXPECT_EQ(VEXOScheduleGet("/usr/bin/many", &r), 1);
    EXPECT_EQ(r.wday_mask, 0x3e);  // 1,2,3,4,5,1,2,3,4,5
    EXPECT_STREQ(r.command, "");
    VLIBCErrCodeSet(0);
    // A line that is commented out counts as not found: 0 with its own code, where a line that is
    // found but unreadable gives -1.
    EXPECT_EQ(VEXOScheduleGet("/usr/bin/comment", &r), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(VEXOScheduleGet(nullptr, &r), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    unlink("/etc/crontab");
    EXPECT_EQ(VEXOScheduleGet("/usr/bin/days", &r), -1);
}

// Changed inside a signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t g_hups = 0;
void OnHup(int) { g_hups = g_hups + 1; }

TEST(ScheduleLine, ReplaceRemoveAndTheSignal) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // Starts as 0600 so that the 0644 checked later can only come from the update.
    sb.WriteFile("/etc/crontab", kHead, 0600);
    VEXO_SANDBOX_BODY(sb);
    schedtest::CronPeer cron;
    // The pid file names this very process, so the handler has to be in place first: the default
    // action of SIGHUP would end the test.
    signal(SIGHUP, OnHup);
    schedtest::WriteText("/var/run/crond.pid", std::to_string(getpid()) + "\n");

    VEXOSCHEDULE s = Schedule(127, 3, 0, 3, 10, "/usr/bin/job --all");
    ASSERT_EQ(VEXOScheduleSet(&s, 0), 0);  // no line yet: appended
    EXPECT_EQ(g_hups, 1);
    s.minute = 20;
    // The line is found by its command, so the new minute changes it in place and no second line
    // appears.
    ASSERT_EQ(VEXOScheduleSet(&s, 0), 0);  // replaced
    EXPECT_EQ(ReadText("/etc/crontab"), std::string(kHead) + "20\t3\t*\t*\t*\troot\t/usr/bin/job --all\n");
    struct stat st;
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    cron.Keep();
    ASSERT_EQ(VEXOScheduleSetNoHup(&s, 1), 0);  // a second line for the same command
    EXPECT_EQ(ReadText("/etc/crontab"),
              std::string(kHead) + "20\t3\t*\t*\t*\troot\t/usr/bin/job --all\n20\t3\t*\t*\t*\troot\t/usr/bin/job --all\n");
    // Still 2: the NoHup form writes the file but sends nothing.
    EXPECT_EQ(g_hups, 2);
    cron.Keep();

    // The key without "--all" is enough to find the lines, and after the two calls none is left.
    // Only the second call signals, which takes the count from 2 to 3.
    ASSERT_EQ(VEXOScheduleRemoveNoHup("/usr/bin/job"), 0);
    ASSERT_EQ(VEXOScheduleRemove("/usr/bin/job"), 0);
    EXPECT_EQ(ReadText("/etc/crontab"), kHead);
    EXPECT_EQ(g_hups, 3);
    chmod("/etc/crontab", 0600);
    ASSERT_EQ(VEXOScheduleRemove("/usr/bin/none"), 0);  // no line: still the mode and the signal
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(g_hups, 4);
    EXPECT_EQ(VEXOScheduleRemove(nullptr), -1);
    EXPECT_EQ(VEXOCrontabUpdate(nullptr, "x", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);

    // The line that holds the key is read into 128 bytes: a longer one cannot be replaced.
    std::string wide = "0\t1\t*\t*\t*\troot\t/usr/bin/wide " + std::string(120, 'w');
    // The line is 29 + 120 = 149 characters long. Appending it works, since no existing line has
    // to be read back.
    ASSERT_EQ(VEXOCrontabUpdate("/usr/bin/wide", wide.c_str(), 0), 0);  // appended
    EXPECT_EQ(VEXOCrontabUpdate("/usr/bin/wide", "0\t2\t*\t*\t*\troot\t/usr/bin/wide", 0), -1);
    EXPECT_NE(sb.SyslogTexts().back().find("Failed to get line in crontab (0x100)"), std::string::npos)
        << sb.SyslogTexts().back();
    ASSERT_EQ(VEXOCrontabUpdate("/usr/bin/wide", nullptr, 0), 0);  // removal needs no read

    // A pid file that names no single process: no signal, the change still done.
    for (const char *pid : {"-1\n", "1 2\n", "x\n", ""}) {
        SCOPED_TRACE(pid);
        schedtest::WriteText("/var/run/crond.pid", pid);
        s.minute = 40;
        // The first round appends the job again, as it was removed above; the later rounds rewrite
        // the same line. The save succeeds each time though the signal fails.
        EXPECT_EQ(VEXOScheduleSet(&s, 0), 0);
        EXPECT_EQ(g_hups, 4);
        EXPECT_NE(sb.SyslogTexts().back().find("Failed to hup crond"), std::string::npos);
    }
    unlink("/var/run/crond.pid");
    // Counted before the removal, to show that a missing pid file, unlike a bad one, adds no
    // message.
    size_t before = sb.SyslogTexts().size();
    EXPECT_EQ(VEXOScheduleRemove("/usr/bin/job"), 0);
    EXPECT_EQ(sb.SyslogTexts().size(), before);  // no pid file: nothing to say
    cron.Check(sb);
}

}  // namespace
