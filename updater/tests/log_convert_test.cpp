// The event-log conversion on old logs made by the test, TZ fixed to UTC.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../libconfigupdate/config_handlers.h"
#include "sandbox/sandbox.h"
#include "tools/old_config.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;
using vexotest::OldLogFile;
using vexotest::OldLogRecord;
using vexotest::Sandbox;

constexpr uint32_t kBoot = 0x11100001;
constexpr uint32_t kLogin = 0x11100002;
constexpr uint32_t kT0 = 1300000000;  // 2011/03/13 07:06:40 UTC

// The user goes in twice, as the record's own user and as the first of the two texts that fill the
// gaps of the kLogin event text. That is why the name shows up twice in the line LoginLine
// expects.
std::string Rec(int level, uint32_t t, const std::string &user, const std::string &from) {
    return OldLogRecord(level, t, user, kLogin, {user, from});
}

// Spelled out by hand, not built from the event texts, so a wrong text or swapped values show up
// as a mismatch. The newline belongs to the line, so the text expected of a whole log is these
// strings joined.
std::string LoginLine(const char *level, const char *time, const std::string &user, const std::string &from) {
    return std::string(level) + "\t" + time + "\t" + user + ":\tUser [" + user + "] logged in from [" + from + "].\n";
}

// The sandbox of the conversion: the event texts and /var/log.
void LogSandbox(Sandbox &sb) {
    sb.MakeDir("/var/log");
    sb.WriteFile(vexotest::kEventTexts, vexotest::OldEventTexts());
    // UTC0 makes local time equal to UTC, so kT0 prints as 07:06:40 whatever the zone of the
    // machine.
    sb.SetEnv("TZ", "UTC0");
}

// Turns a count of body bytes into a file offset. The header takes the first 16 bytes, so 40 bytes
// of records end at 56, and an empty log has start and end both at 16.
int32_t Off(size_t n) { return static_cast<int32_t>(16 + n); }

// All cases share one output file, and each finds there what the case before it wrote. The exact
// match therefore also shows that a conversion starts the file anew and does not append.
TEST(LogConvert, RingsBecomeTextLogs) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LogSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    // Makes the C library take up the TZ that LogSandbox set; the times expected below rest on it.
    tzset();
    const std::string a = Rec(3, kT0, "alice", "10.0.0.1");
    const std::string b = Rec(2, kT0 + 61, "bob", "10.0.0.2");
    const std::string c = Rec(1, kT0 + 3600, "carol", "10.0.0.3");
    const std::string unknown = OldLogRecord(3, kT0, "x", 0x11100099, {"p"});
    // Lengths that do not fit the body: text B said to run past its end.
    std::string unfit = Rec(3, kT0, "dave", "10.0.0.4");
    // The first 2 bytes of a record are its length, so this is byte 8 of the body. Only the inner
    // length turns wrong (127); the record's own length still holds, so the reader can drop this
    // record and find the next one.
    unfit[2 + 8] = '\x7f';
    const std::string la = LoginLine("err", "2011/03/13 07:06:40", "alice", "10.0.0.1");
    const std::string lb = LoginLine("warning", "2011/03/13 07:07:41", "bob", "10.0.0.2");
    const std::string lc = LoginLine("info", "2011/03/13 08:06:40", "carol", "10.0.0.3");
    // Lies between end and start in the wrapped files, outside both passes, so its zeros are not
    // taken for a length.
    const std::string gap(6, '\0');
    // A record length is little-endian and counts its own two bytes. So 02 00 is a record without
    // a body, which is passed over; 00 00 ends only the first pass, and c is still read from
    // offset 16; 01 00 stops the whole conversion, second pass included.
    struct Case {
        const char *what;
        std::string file;
        std::string lines;
    } cases[] = {
        {"linear", OldLogFile(16, Off(a.size() + b.size()), a + b), la + lb},
        {"records past end are not read", OldLogFile(16, Off(a.size()), a + b), la},
        {"wrapped: start to the end of the file, then 16 to end",
         OldLogFile(Off(c.size() + gap.size()), Off(c.size()), c + gap + a + b), la + lb + lc},
        {"wrapped, end at 16: no second pass", OldLogFile(Off(gap.size()), 16, gap + a), la},
        {"wrapped, a zero length ends the first pass",
         OldLogFile(Off(c.size() + gap.size()), Off(c.size()), c + gap + a + std::string(2, '\0') + b), la + lc},
        {"wrapped, a length of 1 ends the log",
         OldLogFile(Off(c.size() + gap.size()), Off(c.size()), c + gap + a + std::string("\x01\x00", 2) + b), la},
        {"16/16", OldLogFile(16, 16, ""), ""},
        {"an unknown code and lengths that do not fit give no line",
         OldLogFile(16, Off(unknown.size() + unfit.size() + b.size()), unknown + unfit + b), lb},
        {"a cut record ends the log", OldLogFile(16, Off(a.size() + b.size()), a + b.substr(0, b.size() - 3)), la},
        {"a length below 2 ends the log",
         OldLogFile(16, Off(a.size() + 2 + b.size()), a + std::string("\x01\x00", 2) + b), la},
        {"a header that cannot be read", std::string(10, '\0'), ""},
        {"an empty record", OldLogFile(16, Off(2 + a.size()), std::string("\x02\x00", 2) + a), la},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WriteText("/var/log/vexobackup.log", k.file);
        // Bad content is no failure: the result is 0 and the old log is removed even when its
        // header is cut to 10 bytes and gives no line.
        EXPECT_EQ(UpdateLogConvert(), 0);
        EXPECT_EQ(ReadText("/var/log/vexolog/vexobackup.log"), k.lines);
        EXPECT_NE(access("/var/log/vexobackup.log", F_OK), 0);
    }
    struct stat st {};
    ASSERT_EQ(stat("/var/log/vexolog", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(sb.SyslogHas("Log Convert /var/log/vexobackup.log to /var/log/vexolog/vexobackup.log"));

    // Every log name, each to its own file; nothing else there.
    const char *names[] = {"vexosys", "vexoconn", "vexobackup", "vexocopy", "vexonetbkp", "vexosur"};
    for (const char *n : names) {
        WriteText(std::string("/var/log/") + n + ".log", OldLogFile(16, Off(a.size()), a));
    }
    WriteText("/var/log/other.log", OldLogFile(16, Off(a.size()), a));
    EXPECT_EQ(UpdateLogConvert(), 0);
    for (const char *n : names) {
        EXPECT_EQ(ReadText(std::string("/var/log/vexolog/") + n + ".log"), la) << n;
    }
    EXPECT_EQ(access("/var/log/other.log", F_OK), 0);
    EXPECT_NE(access("/var/log/vexolog/other.log", F_OK), 0);
}

TEST(LogConvert, LogsThatCannotBeOpenedStay) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LogSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    // None there: the folder is made, success.
    EXPECT_EQ(UpdateLogConvert(), 0);
    EXPECT_EQ(access("/var/log/vexolog", F_OK), 0);
    const std::string a = Rec(3, kT0, "alice", "10.0.0.1");
    const std::string old = OldLogFile(16, Off(a.size()), a);
    WriteText("/var/log/vexosys.log", old);
    // A folder at the output name makes the open fail with EISDIR, the 21 in the log text. That
    // old log is passed over and kept byte for byte, and the result is still 0.
    ASSERT_EQ(mkdir("/var/log/vexolog/vexosys.log", 0755), 0);
    EXPECT_EQ(UpdateLogConvert(), 0);
    EXPECT_TRUE(sb.SyslogHas("output log file open failed [21]"));
    EXPECT_EQ(ReadText("/var/log/vexosys.log"), old);
    // A folder that cannot be made.
    rmdir("/var/log/vexolog/vexosys.log");
    rmdir("/var/log/vexolog");
    WriteText("/var/log/vexolog", "");
    EXPECT_EQ(UpdateLogConvert(), 0) << "exists, though as a file";
    unlink("/var/log/vexolog");
    // Without /var/log the new folder has no parent to be made in, which is the failure that gives
    // -1.
    ASSERT_EQ(system("rm -rf /var/log"), 0);
    EXPECT_EQ(UpdateLogConvert(), -1);
}

TEST(LogConvert, LineOfOneRecord) {
    VEXO_REQUIRE_SANDBOX();
    Sandbox sb;
    LogSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    tzset();
    const std::string rec = OldLogRecord(7, kT0, "SYSTEM", kBoot, {"fine"}, "ignored");
    // LogLineConvert takes the body without the 2-byte length in front.
    const std::string body = rec.substr(2);
    char *buf = nullptr;
    size_t cb = 0;
    FILE *fp = open_memstream(&buf, &cb);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(LogLineConvert(fp, body.data(), static_cast<int>(body.size())), 0);
    // Every shorter body lacks a byte its fields name: no line.
    for (size_t n = 0; n < body.size(); ++n) {
        EXPECT_EQ(LogLineConvert(fp, body.data(), static_cast<int>(n)), 0);
    }
    EXPECT_EQ(LogLineConvert(fp, nullptr, 10), 0);
    EXPECT_EQ(LogLineConvert(nullptr, body.data(), static_cast<int>(body.size())), 0);
    // open_memstream brings buf and cb up to date only on a flush or close, so this must come
    // before the comparison. The single line found there shows that the short bodies and null
    // arguments, which gave 0 as well, wrote nothing.
    fclose(fp);
    EXPECT_EQ(std::string(buf, cb), "info\t2011/03/13 07:06:40\tSYSTEM:\tSystem started fine.\n");
    free(buf);
}

}  // namespace
