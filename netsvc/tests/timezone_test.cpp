// The time zone and the NTP lines, in the sandbox with a zone folder made of
// Debian's zone files.  The kernel's zone is machine-wide: the body drops the
// capability to set it, and the preloaded stand-in (tests/tzshim) takes the
// call and records the minutes west.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "tools/hostile_texts.h"
#include "tools/device_shim.h"
#include "vexo/timezone.h"
#include "vlibc/err.h"
#include "vlibc/file.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;

constexpr char kTzLog[] = "/tmp/tz.log";
constexpr char kZoneDir[] = "/usr/share/zoneinfo/Timezone/";
constexpr char kOddZone[] = "Odd\"$(touch \"/tmp/pwned\")\"";
constexpr char kOldLocaltime[] = "old zone file\n";

std::string HostZone(const std::string &name) { return ReadText("/usr/share/zoneinfo/" + name); }

// The zone folder, its list of short forms and the files a zone change writes.
void ZoneFixture(vexotest::Sandbox &sb) {
    for (const char *z : {"Asia/Shanghai", "Europe/Berlin", "Asia/Kathmandu", "America/Bogota"}) {
        sb.WriteFile(std::string(kZoneDir) + z, HostZone(z));
    }
    sb.WriteFile(std::string(kZoneDir) + "Fiji", HostZone("Pacific/Fiji"));
    sb.WriteFile(std::string(kZoneDir) + "Kwajalein", HostZone("Pacific/Kwajalein"));
    sb.WriteFile(std::string(kZoneDir) + kOddZone, HostZone("Asia/Tokyo"));
    sb.Symlink("Asia/Shanghai", std::string(kZoneDir) + "Asia/Link");
    // Bogota is left out of the list.
    sb.WriteFile(std::string(kZoneDir) + "tzlist",
                 "Asia/Shanghai=CST-8\n"
                 "Europe/Berlin=CET-1CEST,M3.5.0,M10.5.0/3\n"
                 "Asia/Kathmandu=<+0545>-5:45\n"
                 "Fiji=<+12>-12\n");
    sb.WriteFile("/etc/localtime", kOldLocaltime);
    sb.WriteFile("/etc/TZ", "OLD\n");
    sb.WriteFile("/etc/vexoinfo.conf", "maxlanport=\"1\"\n");
    sb.WriteFile("/etc/shadow", "root:secret:19000::::::\n", 0600);
    sb.MakeDir("/etc/sysconfig");
    vexotest::PreloadShim(sb, VEXO_TZSHIM);
    sb.SetEnv("VEXO_TZSHIM_LOG", kTzLog);
}

// In the body: the process can no longer set the clock or the kernel's zone,
// whatever reaches the kernel; and the stand-in is seen to take the call.
void GuardKernelTime() {
    ASSERT_EQ(prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0), 0);
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_TO_INDEX(CAP_SYS_TIME)].effective &= ~CAP_TO_MASK(CAP_SYS_TIME);
    data[CAP_TO_INDEX(CAP_SYS_TIME)].permitted &= ~CAP_TO_MASK(CAP_SYS_TIME);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    ASSERT_EQ(settimeofday(nullptr, nullptr), 0);
    ASSERT_EQ(vexotest::TakeShimLog(kTzLog), std::vector<std::string>{"settimeofday tv=null tz=null minuteswest=0 dsttime=0"});
    unsetenv("TZ");
}

std::string TzLine(int minutesWest) {
    return "settimeofday tv=null tz=set minuteswest=" + std::to_string(minutesWest) + " dsttime=0";
}

std::string Clock(const std::string &zone, bool utc) {
    return "ZONE=Timezone/" + zone + "\nUTC=" + (utc ? "true" : "false") + "\nARC=false\n";
}

std::string Setting(const char *key) {
    char value[512] = "";
    VLIBCFileGetKeyValue("/etc/vexoinfo.conf", key, value, sizeof value, 0);
    return value;
}

// A message of the form "<func>(<line>)<rest>".
bool HasFuncLine(const vexotest::Sandbox &sb, const std::string &func, const std::string &rest) {
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.rfind(func + "(", 0) == 0 && t.size() > rest.size() && t.compare(t.size() - rest.size(), rest.size(), rest) == 0) {
            return true;
        }
    }
    return false;
}

TEST(ZoneSet, InstallsTheZoneAndItsFiles) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ZoneFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    GuardKernelTime();

    // The first zone of a process that loaded none: the clock file says UTC=false.
    ASSERT_EQ(VEXOZoneSet("Asia/Shanghai"), 1);
    EXPECT_EQ(ReadText("/etc/localtime"), HostZone("Asia/Shanghai"));
    EXPECT_EQ(Setting("timezone"), "Asia/Shanghai");
    EXPECT_EQ(ReadText("/etc/vexoinfo.conf"), "maxlanport=\"1\"\ntimezone=\"Asia/Shanghai\"\n");
    EXPECT_EQ(ReadText("/etc/TZ"), "CST-8\n");
    EXPECT_EQ(ReadText("/etc/sysconfig/clock"), Clock("Asia/Shanghai", false));
    EXPECT_FALSE(sb.Exists("/etc/sysconfig/clock.tmp"));
    EXPECT_EQ(vexotest::TakeShimLog(kTzLog), std::vector<std::string>{TzLine(-480)});
    EXPECT_EQ(::timezone, -28800);  // the process took the zone

    // The UTC flag carries the C library's daylight indicator of the zone
    // loaded before (for Shanghai's file, with summer times in its past, it
    // depends on the C library, so that step is not checked).
    struct Step {
        const char *zone;
        int utc;  // -1: not checked
        int minutesWest;
        const char *tz;
    } steps[] = {
        {"Asia/Kathmandu", -1, -345, "<+0545>-5:45\n"},
        {"Europe/Berlin", 0, -60, "CET-1CEST,M3.5.0,M10.5.0/3\n"},  // after Kathmandu: never summer time
        {"Asia/Kathmandu", 1, -345, "<+0545>-5:45\n"},               // after Berlin
        {"America/Bogota", 0, 300, "<+0545>-5:45\n"},                // not in the list: /etc/TZ kept
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.zone);
        ASSERT_EQ(VEXOZoneSet(s.zone), 1);
        EXPECT_EQ(ReadText("/etc/localtime"), HostZone(s.zone));
        EXPECT_EQ(Setting("timezone"), s.zone);
        EXPECT_EQ(ReadText("/etc/TZ"), s.tz);
        EXPECT_EQ(vexotest::TakeShimLog(kTzLog), std::vector<std::string>{TzLine(s.minutesWest)});
        if (s.utc >= 0) {
            EXPECT_EQ(ReadText("/etc/sysconfig/clock"), Clock(s.zone, s.utc == 1));
            int dst = -1;
            ASSERT_EQ(VEXOZoneIsDayLightSaving(&dst), 0);
            EXPECT_EQ(dst, s.utc);
        }
    }
    EXPECT_TRUE(HasFuncLine(sb, "VEXOZoneSet ",
                            " Failed to get the short zone [America/Bogota] from [/usr/share/zoneinfo/Timezone/tzlist]"));

    // Kwajalein is taken as Fiji.
    ASSERT_EQ(VEXOZoneSet("Kwajalein"), 1);
    EXPECT_EQ(ReadText("/etc/localtime"), HostZone("Pacific/Fiji"));
    EXPECT_NE(ReadText("/etc/localtime"), HostZone("Pacific/Kwajalein"));
    EXPECT_EQ(Setting("timezone"), "Fiji");
    EXPECT_EQ(ReadText("/etc/TZ"), "<+12>-12\n");
    EXPECT_EQ(ReadText("/etc/sysconfig/clock").substr(0, 19), "ZONE=Timezone/Fiji\n");
    EXPECT_EQ(vexotest::TakeShimLog(kTzLog), std::vector<std::string>{TzLine(-720)});
}

// Names that leave the zone folder, name no regular file there, or are shell text.
TEST(ZoneSet, RefusesNamesOutsideTheZoneFolder) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ZoneFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    GuardKernelTime();

    for (const char *zone : {"../../../etc/shadow", "/etc/shadow", "Asia/../../../../etc/shadow", "./Asia/Shanghai",
                             "Asia/./Shanghai", "..", "Asia/Nowhere", "Asia", "Asia/Link", ""}) {
        SCOPED_TRACE(zone);
        VLIBCErrCodeSet(0);
        EXPECT_EQ(VEXOZoneSet(zone), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_TRUE(HasFuncLine(sb, "VEXOZoneSet", "): stat [/usr/share/zoneinfo/Timezone/" + std::string(zone) + "] failed"));
        EXPECT_EQ(ReadText("/etc/localtime"), kOldLocaltime);
        EXPECT_EQ(ReadText("/etc/TZ"), "OLD\n");
        EXPECT_FALSE(sb.Exists("/etc/sysconfig/clock"));
        EXPECT_EQ(Setting("timezone"), "");
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOZoneSet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(HasFuncLine(sb, "VEXOZoneSet", "): szZone input null"));
    EXPECT_TRUE(vexotest::TakeShimLog(kTzLog).empty());

    // A file name is copied as it stands: nothing in it is run.
    ASSERT_EQ(VEXOZoneSet(kOddZone), 1);
    EXPECT_EQ(ReadText("/etc/localtime"), HostZone("Asia/Tokyo"));
    EXPECT_FALSE(sb.Exists("/tmp/pwned"));
    EXPECT_EQ(Setting("timezone"), kOddZone);
    EXPECT_EQ(ReadText("/etc/sysconfig/clock").substr(0, 14 + strlen(kOddZone) + 1),
              std::string("ZONE=Timezone/") + kOddZone + "\n");
    EXPECT_EQ(vexotest::TakeShimLog(kTzLog), std::vector<std::string>{TzLine(-540)});
}

// A zone file that cannot be put at /etc/localtime (a folder stands there):
// the copy's failure as specified, 0x8000, and nothing else changed.
TEST(ZoneSet, ACopyThatFailsIsTheCopyCommandsFailure) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ZoneFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    GuardKernelTime();
    ASSERT_EQ(unlink("/etc/localtime"), 0);
    ASSERT_EQ(mkdir("/etc/localtime", 0755), 0);
    WriteText("/etc/localtime/inside", "kept");
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOZoneSet("Asia/Shanghai"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8000);
    EXPECT_TRUE(HasFuncLine(sb, "VEXOZoneSet", "): call system[/bin/cp -f \"" + std::string(kZoneDir) +
                                                   "Asia/Shanghai\" \"/etc/localtime\" > /dev/null 2>&1] failed"));
    EXPECT_EQ(ReadText("/etc/localtime/inside"), "kept");
    EXPECT_EQ(Setting("timezone"), "");
}

TEST(ZoneSet, ReplacesALinkAtLocaltimeNeverItsTarget) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ZoneFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    GuardKernelTime();

    // As a stock system has it: /etc/localtime a link into the zone folder.
    const std::vector<std::string> zones = {"Asia/Shanghai", "Europe/Berlin", "Asia/Kathmandu", "Fiji", "tzlist"};
    std::vector<std::string> before;
    for (const std::string &z : zones) {
        before.push_back(ReadText(kZoneDir + z));
    }
    ASSERT_EQ(unlink("/etc/localtime"), 0);
    ASSERT_EQ(symlink((kZoneDir + std::string("Asia/Shanghai")).c_str(), "/etc/localtime"), 0);
    // And /etc/TZ a link to a file of root's elsewhere.
    ASSERT_EQ(unlink("/etc/TZ"), 0);
    ASSERT_EQ(symlink("/etc/shadow", "/etc/TZ"), 0);

    ASSERT_EQ(VEXOZoneSet("Europe/Berlin"), 1);
    struct stat st;
    ASSERT_EQ(lstat("/etc/localtime", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadText("/etc/localtime"), HostZone("Europe/Berlin"));
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(ReadText(kZoneDir + zones[i]), before[i]) << zones[i];
    }
    EXPECT_EQ(ReadText("/etc/shadow"), "root:secret:19000::::::\n");
    EXPECT_EQ(ReadText("/etc/TZ"), "CET-1CEST,M3.5.0,M10.5.0/3\n");
    EXPECT_EQ(vexotest::TakeShimLog(kTzLog).size(), 1u);

    // A FIFO at the clock file's temporary name is replaced, not written into.
    ASSERT_EQ(mkfifo("/etc/sysconfig/clock.tmp", 0666), 0);
    ASSERT_EQ(VEXOZoneSet("Asia/Shanghai"), 1);
    EXPECT_EQ(ReadText("/etc/sysconfig/clock").substr(0, 28), "ZONE=Timezone/Asia/Shanghai\n");
    EXPECT_FALSE(sb.Exists("/etc/sysconfig/clock.tmp"));
}

TEST(ZoneSet, ClockFileThatCannotBeWritten) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ZoneFixture(sb);
    VEXO_SANDBOX_BODY(sb);
    GuardKernelTime();

    ASSERT_EQ(rmdir("/etc/sysconfig"), 0);
    EXPECT_EQ(VEXOZoneSet("Asia/Shanghai"), -1);
    EXPECT_TRUE(HasFuncLine(sb, "VEXOZoneSet", "): fopen SZF_CLOCK_TMP failed"));
    EXPECT_TRUE(vexotest::TakeShimLog(kTzLog).empty());  // the kernel is not told

    // A clock file that cannot be replaced: the temporary one goes.
    ASSERT_EQ(mkdir("/etc/sysconfig", 0755), 0);
    ASSERT_EQ(mkdir("/etc/sysconfig/clock", 0755), 0);
    ASSERT_EQ(mkdir("/etc/sysconfig/clock/x", 0755), 0);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOZoneSet("Asia/Shanghai"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2800);
    EXPECT_FALSE(sb.Exists("/etc/sysconfig/clock.tmp"));
    EXPECT_TRUE(vexotest::TakeShimLog(kTzLog).empty());

    // The settings lock is released on every way out.
    ASSERT_EQ(rmdir("/etc/sysconfig/clock/x"), 0);
    ASSERT_EQ(rmdir("/etc/sysconfig/clock"), 0);
    ASSERT_EQ(VEXOZoneSet("Asia/Shanghai"), 1);
    int len = 0;
    EXPECT_EQ(VEXOZoneGet(nullptr, 0, &len), 0);
    EXPECT_EQ(len, 14);
}

TEST(ZoneGet, LengthBufferAndErrors) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc/vexoinfo.conf", "timezone=\"Europe/Berlin\"\n");
    VEXO_SANDBOX_BODY(sb);

    char buf[64];
    int len = -7;
    ASSERT_EQ(VEXOZoneGet(nullptr, 0, &len), 0);  // the length only
    EXPECT_EQ(len, 14);
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(VEXOZoneGet(buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "Europe/Berlin");
    ASSERT_EQ(VEXOZoneGet(buf, 14, &len), 0);  // exactly the room it needs
    EXPECT_STREQ(buf, "Europe/Berlin");

    struct Case {
        char *buf;
        int size;
        int *len;
        int code;
    } cases[] = {
        {buf, 13, &len, 0x0100},
        {buf, 0, &len, 0x0100},
        {nullptr, 5, &len, 0x0D00},
        {buf, -1, &len, 0x0D00},
        {buf, 64, nullptr, 0x0D00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        VLIBCErrCodeSet(0);
        len = -7;
        EXPECT_EQ(VEXOZoneGet(c.buf, c.size, c.len), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_EQ(len, c.code == 0x0100 ? 14 : -7);
    }

    // A name longer than 255 characters is read whole, so a caller can ask again.
    std::string longZone(300, 'z');
    WriteText("/etc/vexoinfo.conf", "timezone=\"" + longZone + "\"\n");
    char small[256];
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOZoneGet(small, sizeof small, &len), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    EXPECT_EQ(len, 301);
    std::vector<char> exact(len);
    ASSERT_EQ(VEXOZoneGet(exact.data(), len, &len), 0);
    EXPECT_EQ(std::string(exact.data()), longZone);

    WriteText("/etc/vexoinfo.conf", "other=1\n");
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOZoneGet(buf, sizeof buf, &len), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(len, 0);
}

TEST(ZoneIsDayLightSaving, ReadsTheClockFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/etc/sysconfig");
    VEXO_SANDBOX_BODY(sb);

    struct Case {
        const char *clock;
        int rc;
        int out;
    } cases[] = {
        {"ZONE=Timezone/Europe/Berlin\nUTC=true\nARC=false\n", 0, 1},
        {"ZONE=Timezone/Asia/Taipei\nUTC=false\nARC=false\n", 0, 0},
        {"UTC=True\n", 0, 0},
        {"UTC=\"true\"\n", 0, 1},
        {"ZONE=Timezone/Asia/Taipei\n", -1, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clock);
        WriteText(VEXO_CLOCK_PATH, c.clock);
        int out = 9;
        EXPECT_EQ(VEXOZoneIsDayLightSaving(&out), c.rc);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(sb.SyslogHas("VEXOZoneIsDayLightSaving: fail to get UTC"));
    EXPECT_EQ(VEXOZoneIsDayLightSaving(nullptr), -1);
    EXPECT_TRUE(sb.SyslogHas("VEXOZoneIsDayLightSaving: parameter error"));
}

TEST(TimeUpdateConf, EditsOneLineByPattern) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile(VEXO_NTP_CONF_PATH,
                 "# driftfile /old\n"
                 "server pool.ntp.org\n"
                 "server time.example.com\n"
                 "logfile /var/log/ntp\n"
                 "restrict default " + std::string(140, 'x') + "\n");
    VEXO_SANDBOX_BODY(sb);

    const std::string head = "# driftfile /old\nserver pool.ntp.org\nserver time.example.com\nlogfile /var/log/ntp\n";
    const std::string tail = "restrict default " + std::string(140, 'x') + "\n";
    // No line holds the pattern (the comment does not count): appended, then removed again.
    ASSERT_EQ(VEXOTimeUpdateConf("driftfile", "driftfile /var/lib/ntp/drift"), 0);
    EXPECT_EQ(ReadText(VEXO_NTP_CONF_PATH), head + tail + "driftfile /var/lib/ntp/drift\n");
    ASSERT_EQ(VEXOTimeUpdateConf("driftfile", nullptr), 0);
    EXPECT_EQ(ReadText(VEXO_NTP_CONF_PATH), head + tail);
    ASSERT_EQ(VEXOTimeUpdateConf("driftfile", nullptr), 0);  // nothing left to remove
    // The first line holding the pattern is replaced in place.
    ASSERT_EQ(VEXOTimeUpdateConf("server", "server 127.127.1.0 prefer"), 0);
    EXPECT_EQ(ReadText(VEXO_NTP_CONF_PATH),
              "# driftfile /old\nserver 127.127.1.0 prefer\nserver time.example.com\nlogfile /var/log/ntp\n" + tail);
    ASSERT_EQ(VEXOTimeUpdateConf("logfile", nullptr), 0);
    EXPECT_EQ(ReadText(VEXO_NTP_CONF_PATH),
              "# driftfile /old\nserver 127.127.1.0 prefer\nserver time.example.com\n" + tail);

    // A matching line of 128 characters or more cannot be read: nothing changes.
    const std::string before = ReadText(VEXO_NTP_CONF_PATH);
    EXPECT_EQ(VEXOTimeUpdateConf("restrict", "restrict default"), -1);
    EXPECT_TRUE(HasFuncLine(sb, "VEXOTimeUpdateConf ", ") Failed to get line in ntp.conf (0x100)"));
    EXPECT_EQ(ReadText(VEXO_NTP_CONF_PATH), before);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOTimeUpdateConf(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);

    // No file: nothing to remove, and a new line makes it.
    ASSERT_EQ(unlink(VEXO_NTP_CONF_PATH), 0);
    EXPECT_EQ(VEXOTimeUpdateConf("driftfile", nullptr), 0);
    ASSERT_EQ(VEXOTimeUpdateConf("driftfile", "driftfile /var/lib/ntp/drift"), 0);
    EXPECT_EQ(ReadText(VEXO_NTP_CONF_PATH), "driftfile /var/lib/ntp/drift\n");

    // A file that cannot be read.
    ASSERT_EQ(unlink(VEXO_NTP_CONF_PATH), 0);
    ASSERT_EQ(mkdir(VEXO_NTP_CONF_PATH, 0755), 0);
    EXPECT_EQ(VEXOTimeUpdateConf("driftfile", nullptr), -1);
    EXPECT_TRUE(HasFuncLine(sb, "VEXOTimeUpdateConf ", ") Failed to remove line in ntp.conf (0x900)"));
    EXPECT_EQ(VEXOTimeUpdateConf("driftfile", "driftfile /x"), -1);
    EXPECT_TRUE(HasFuncLine(sb, "VEXOTimeUpdateConf ", ") Failed to get line in ntp.conf (0x900)"));
}

// A zone or NTP line holding a line break adds no line: it is refused with
// the argument failure and the files stay as they were.
TEST(ZoneSet, LineBreaksNeverAddALine) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    ZoneFixture(sb);
    for (const vexotest::HostileText &h : vexotest::HostileTexts()) {
        if (h.text.size() < 200) {  // a zone file of each name
            sb.WriteFile(std::string(kZoneDir) + "Asia/" + h.text, HostZone("Asia/Tokyo"));
        }
    }
    sb.WriteFile(VEXO_NTP_CONF_PATH, "server a.example\nrestrict default nomodify notrap\n");
    VEXO_SANDBOX_BODY(sb);
    GuardKernelTime();
    for (const vexotest::HostileText &h : vexotest::HostileTexts()) {
        SCOPED_TRACE(h.what);
        unlink("/etc/sysconfig/clock");
        const std::string zone = "Asia/" + h.text;
        VLIBCErrCodeSet(0);
        const int rc = VEXOZoneSet(zone.c_str());
        if (h.HasLineBreak()) {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ(0x0D00, VLIBCErrGet());
            EXPECT_FALSE(sb.Exists("/etc/sysconfig/clock"));
            EXPECT_EQ(kOldLocaltime, ReadText("/etc/localtime"));
        } else if (h.text.size() < 200) {
            EXPECT_EQ(1, rc);
            EXPECT_EQ(Clock(zone, ReadText("/etc/sysconfig/clock").find("UTC=true") != std::string::npos),
                      ReadText("/etc/sysconfig/clock"));
        }
        vexotest::TakeShimLog(kTzLog);

        const std::string ntp = "server a.example\nrestrict default nomodify notrap\n";
        WriteText(VEXO_NTP_CONF_PATH, ntp);
        const std::string line = "server " + h.text;
        VLIBCErrCodeSet(0);
        const int set = VEXOTimeUpdateConf("server", line.c_str());
        if (h.HasLineBreak()) {
            EXPECT_EQ(-1, set);
            EXPECT_EQ(0x0D00, VLIBCErrGet());
            EXPECT_EQ(ntp, ReadText(VEXO_NTP_CONF_PATH));
        } else {
            EXPECT_EQ(0, set);
            EXPECT_EQ(line + "\nrestrict default nomodify notrap\n", ReadText(VEXO_NTP_CONF_PATH));
        }
    }
}

}  // namespace
