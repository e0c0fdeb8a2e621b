// The hardware power-on schedule, the energy-saving mode and the front panel,
// through the BIOS device's stand-in (tests/biosshim), which records every
// request and answers from a script.
#include <endian.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "sandbox/sandbox.h"
#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexoautopower.h"
#include "vlibc/err.h"

namespace {

using schedtest::WriteText;

// The driver's request numbers, from the Linux ioctl encoding.
static_assert(VEXOBIOS_IOC_AUTO_POWERON_SET == 0xC1344B13);
// In the Linux encoding, bits 16 to 29 of a request number hold the argument's size: 0xC134
// carries 0x134 = 308, the whole record, while the platform question takes 4 bytes and the two
// register requests 3. A struct that changed size would therefore also change the request number.
static_assert(VEXOBIOS_IOC_PLATFORM_QUERY == 0xC0044BDA);
static_assert(VEXOBIOS_IOC_SUPERIO_READ == 0xC0034BD8);
static_assert(VEXOBIOS_IOC_SUPERIO_WRITE == 0xC0034BD9);
// 308 is 8 bytes of header plus 100 entries of 3 bytes, so there can be no padding between or
// after the entries.
static_assert(sizeof(VEXO_AUTO_POWER_HW) == 308);
static_assert(offsetof(VEXO_AUTO_POWER_HW, entries) == 8);

using Triple = std::array<int, 3>;  // minute, hour, weekday mask

// A record: little-endian count and enabled, then 100 entries of three bytes.
std::string Golden(int count, int enabled, const std::vector<Triple> &entries) {
    // Built byte by byte and not through the struct, so a wrong field order or byte order in the
    // struct shows up as a difference.
    std::string r = vexotest::Le32(uint32_t(count)) + vexotest::Le32(uint32_t(enabled));
    for (const Triple &e : entries) {
        r += char(e[0]);
        r += char(e[1]);
        r += char(e[2]);
    }
    // Unused entries are zeros: two entries end at byte 14 and the remaining 294 bytes are
    // padding. The length is fixed at 308 whatever the count.
    r.resize(308, '\0');
    return r;
}

// The input side of the tests, in local time. The entries are copied without a bounds check, so
// callers must pass at most 100; counts outside that range are set on the finished record instead.
VEXO_AUTO_POWER_HW Local(const std::vector<Triple> &entries, int enabled = 1) {
    VEXO_AUTO_POWER_HW hw;
    // Clears the entries past the count too; records that are sent unconverted are compared over
    // all 308 bytes.
    memset(&hw, 0, sizeof hw);
    // Count and enabled are little-endian in the record, whatever the host's order.
    hw.count = int32_t(htole32(uint32_t(entries.size())));
    hw.enabled = int32_t(htole32(uint32_t(enabled)));
    for (size_t i = 0; i < entries.size(); ++i) {
        hw.entries[i] = {uint8_t(entries[i][0]), uint8_t(entries[i][1]), uint8_t(entries[i][2])};
    }
    return hw;
}

std::string Bytes(const VEXO_AUTO_POWER_HW &hw) { return std::string(reinterpret_cast<const char *>(&hw), sizeof hw); }

// Changes the zone of the running process. tzset makes the C library take up the new TZ value at
// once, so one test can go through several zones.
void UseZone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
}

constexpr time_t kSummer = 1719835200;  // 2024-07-01 12:00 UTC
constexpr time_t kWinter = 1705320000;  // 2024-01-15 12:00 UTC

// Bit n stands for weekday n, counted from Sunday as 0: Saturday is bit 6 = 64, and all seven
// together are 127. Moving a day forward is a rotation within these seven bits, so Saturday wraps
// round to Sunday.
enum : int { kSun = 1, kMon = 2, kTue = 4, kSat = 64, kEvery = 127 };

// Each case converts a local record at a fixed instant and compares all 308 bytes with a
// hand-computed UTC record. The instant matters because the zone's offset is taken for that
// moment: Berlin's 12:00 becomes 10:00 in July and 11:00 in January.
TEST(PowerOnUTC, GoldenRecords) {
    struct Case {
        const char *zone;
        time_t now;
        std::vector<Triple> local;
        std::vector<Triple> utc;
    } cases[] = {
        // 8 hours east: a Monday 07:30 is Sunday 23:30; every day stays every day.
        {"Asia/Shanghai", kWinter,
         {{30, 7, kMon}, {30, 7, kEvery}, {30, 7, kSun}, {15, 9, kTue | kSat}},
         {{30, 23, kSun}, {30, 23, kEvery}, {30, 23, kSat}, {15, 1, kTue | kSat}}},
        // 5 hours west: Monday 22:00 is Tuesday 03:00, Saturday's moves to Sunday.
        {"America/Bogota", kSummer,
         {{0, 22, kMon}, {0, 22, kSat}, {0, 10, kSat}},
         {{0, 3, kTue}, {0, 3, kSun}, {0, 15, kSat}}},
        // 5:45 east: 06:30 is 00:45 the same day, 05:30 is 23:45 the day before.
        {"Asia/Kathmandu", kSummer, {{30, 6, kMon}, {30, 5, kMon}, {59, 0, kSun}}, {{45, 0, kMon}, {45, 23, kSun}, {14, 19, kSat}}},
        // 1 hour east, 2 in summer.
        {"Europe/Berlin", kSummer, {{0, 12, kEvery}, {30, 1, kMon}}, {{0, 10, kEvery}, {30, 23, kSun}}},
        {"Europe/Berlin", kWinter, {{0, 12, kEvery}, {30, 1, kMon}}, {{0, 11, kEvery}, {30, 0, kMon}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + (c.now == kSummer ? " summer" : " winter"));
        UseZone(c.zone);
        VEXO_AUTO_POWER_HW in = Local(c.local), out;
        // Fills the output with a non-zero pattern, so a byte that the conversion leaves
        // unwritten, for example in the unused entries, differs from the zeros in the golden
        // record.
        memset(&out, 0xAA, sizeof out);
        ASSERT_EQ(AutoPowerHWToUTC(&in, c.now, &out), 0);
        EXPECT_EQ(vexotest::Hex(Bytes(out)), vexotest::Hex(Golden(int(c.utc.size()), 1, c.utc)));
    }

    // Counts outside the record, and hours that would leave the rotation table.
    UseZone("America/Bogota");
    VEXO_AUTO_POWER_HW in = Local({{0, 7, kMon}}), out;
    // One more than the 100 entries the record has room for; the conversion must refuse it before
    // it walks the entries.
    in.count = 101;
    EXPECT_EQ(AutoPowerHWToUTC(&in, kSummer, &out), -1);
    in.count = -1;
    EXPECT_EQ(AutoPowerHWToUTC(&in, kSummer, &out), -1);
    in = Local({{0, 31, kSat}});  // the widest hour the file holds
    // 31 + 5 hours is 36, which is 12:00 one day on, so Saturday's bit 64 wraps to Sunday's bit 1.
    ASSERT_EQ(AutoPowerHWToUTC(&in, kSummer, &out), 0);
    EXPECT_EQ(out.entries[0].hour, 12);
    EXPECT_EQ(out.entries[0].weekday, kSun);
    in = Local({{0, 200, kSat}});
    // Cleared first, because the refusals above may have left a code behind; what is read below
    // then comes from this call.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(AutoPowerHWToUTC(&in, kSummer, &out), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    // Takes the last zone out of the environment, so that later tests in this process don't
    // inherit it.
    unsetenv("TZ");
}

// What the device was asked, with opens and closes as bare words.
std::vector<std::string> DeviceLog() {
    std::vector<std::string> out;
    // Each take gives only the lines logged since the one before. The tests rely on this when they
    // call DeviceLog after every step and compare only that step's requests.
    for (const std::string &l : vexotest::TakeShimLog(schedtest::kBiosLog)) {
        // Only a successful open has a descriptor in its line. A failed one, such as "open 0x80002
        // -1 errno=2", stays as it is, so its flags and errno can be compared.
        if (l.rfind("open ", 0) == 0 && l.find(" fd=") != std::string::npos) {
            out.push_back("open");
        } else if (l.rfind("close fd=", 0) == 0) {
            // The descriptor number is dropped, since it depends on what else the process has
            // open.
            out.push_back("close");
        } else {
            out.push_back(l);
        }
    }
    return out;
}

// The front-panel command as the device receives it.
std::vector<std::string> FrontPanel(uint32_t code) {
    // Two 32-bit words and 128 zero bytes make 136 = 0x88, the size inside the request number
    // 0xc0884b01.
    std::string record = vexotest::Le32(code) + vexotest::Le32(0) + std::string(128, '\0');
    // The command has its own open and close. In the sequences below it therefore sits inside the
    // pair that belongs to the schedule record, whose descriptor is still open at that point.
    return {"open", "ioctl 0xc0884b01 in=" + vexotest::Hex(record) + " rc=0", "close"};
}

std::string SendLine(const std::string &record, int rc = 0) {
    // The shim logs the bytes it was given as hex, so this one line checks both the request number
    // and the whole record. A refused send logs the same input with rc=-1.
    return "ioctl 0xc1344b13 in=" + vexotest::Hex(record) + " rc=" + std::to_string(rc);
}

// Puts partial logs together in the order given; the result is compared as a whole, so a missing,
// extra or misplaced request fails the test.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The register is read as 0x63: set gives 0x73, cleared 0x61.
const std::vector<std::string> kEuPOff = {"open", "ioctl 0xc0034bd8 in=04fa00 rc=0", "ioctl 0xc0034bd9 in=04fa61 rc=0",
                                          "close"};
// The read value 0x63 has bit 4 clear and bit 1 set, so both changes are visible: switching on
// gives 0x63 | 0x10 = 0x73, switching off leaves 0x61. With another start value one of the writes
// could equal what was read.
const std::vector<std::string> kEuPOn = {"open", "ioctl 0xc0034bd8 in=04fa00 rc=0", "ioctl 0xc0034bd9 in=04fa73 rc=0",
                                         "close"};

// Call it before VEXO_SANDBOX_BODY, as the tests do. The settings have no Wake-on-LAN keys, so in
// tests that keep these files only the schedule and the platform answer decide the energy-saving
// mode.
void HwFixture(vexotest::Sandbox &sb, const std::string &answers) {
    schedtest::UseBiosShim(sb, answers);
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "maxlanport=\"2\"\n");  // no second serial port
    sb.WriteFile("/etc/vexoinfo.conf", "");
    sb.SetEnv("TZ", "Asia/Shanghai");
    // Used only when the answer script names this file for request 0xc0034bd8; a test that needs
    // the register read to succeed must add that line.
    sb.WriteFile("/tmp/superio.read", std::string("\x04\xfa\x63", 3));  // what the register read gives back
}

TEST(PowerOnHW, SendsTheRecordInUTCAndTellsTheFrontPanel) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    HwFixture(sb, "0xc0044bda 0\n");
    VEXO_SANDBOX_BODY(sb);

    // None of these zones has daylight saving, so the expected record doesn't depend on the date
    // the test runs, nor on a clock change between the two calls below.
    for (const char *zone : {"Asia/Shanghai", "America/Bogota", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        UseZone(zone);
        VEXO_AUTO_POWER_HW local = Local({{30, 7, kMon}, {30, 5, kEvery}, {0, 22, kSat}});
        VEXO_AUTO_POWER_HW utc;
        // The expected bytes come from the conversion that GoldenRecords checks on its own; this
        // test is about what is sent and in which order.
        ASSERT_EQ(AutoPowerHWToUTC(&local, time(nullptr), &utc), 0);
        ASSERT_EQ(VEXOAutoPowerOnHWSet(&local), 0);
        // The record goes first, then the platform question, then the front panel. With the answer
        // 0 there is no register access between the last two; an answer of 1 would add one.
        EXPECT_EQ(DeviceLog(), Join({{"open", SendLine(Bytes(utc)), "ioctl 0xc0044bda in= rc=0"},
                                     FrontPanel(0x5700), {"close"}}));
    }
    UseZone("Asia/Shanghai");
    // Checks the two helpers against each other: an empty, enabled record has count 0, enabled 1
    // and zeros after that.
    EXPECT_EQ(Bytes(Local({})), Golden(0, 1, {}));

    // Nothing scheduled: the record goes as it is, and the front panel hears 0x5701.
    VEXO_AUTO_POWER_HW off = Local({{30, 7, kMon}}, 0);
    // With enabled at 0 there is no conversion: Monday 07:30 is sent as 07:30, where an enabled
    // record in this zone would hold Sunday 23:30. The platform question is left out as well.
    ASSERT_EQ(VEXOAutoPowerOnHWSet(&off), 0);
    EXPECT_EQ(DeviceLog(), Join({{"open", SendLine(Golden(1, 0, {{30, 7, kMon}}))}, FrontPanel(0x5701), {"close"}}));
    VEXO_AUTO_POWER_HW zero = Local({}, 0);
    ASSERT_EQ(VEXOAutoPowerOnHWSet(&zero), 0);
    EXPECT_EQ(DeviceLog(), Join({{"open", SendLine(std::string(308, '\0'))}, FrontPanel(0x5701), {"close"}}));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOAutoPowerOnHWSet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    VEXO_AUTO_POWER_HW bad = Local({{0, 1, kMon}});
    bad.count = 101;
    EXPECT_EQ(VEXOAutoPowerOnHWSet(&bad), -1);
    // This log covers both failed calls, the null record and the count of 101: one open and close
    // between them, and no request sent.
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"open", "close"}));
}

TEST(PowerOnHW, DeviceFailures) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // Several lines for one request answer successive calls, and the last goes on answering: the
    // first open fails with errno 2 and all later ones succeed. The register read likewise fails
    // once and then returns the file's bytes.
    HwFixture(sb, "open -1 2\nopen 0\n0xc1344b13 -1 5\n0xc0034bd8 -1 5\n0xc0034bd8 0 - /tmp/superio.read\n0xc0034bd9 -1 5\n");
    VEXO_SANDBOX_BODY(sb);

    VEXO_AUTO_POWER_HW local = Local({{30, 7, kMon}});
    EXPECT_EQ(VEXOAutoPowerOnHWSet(&local), -1);  // the device cannot be opened
    EXPECT_EQ(DeviceLog(), std::vector<std::string>{"open 0x80002 -1 errno=2"});  // read-write, close-on-exec
    EXPECT_EQ(VEXOAutoPowerOnHWSet(&local), -1);  // the device refuses the record: no front-panel command
    VEXO_AUTO_POWER_HW utc;
    // Worked out again here because the log shows the record as sent, in UTC, even when the device
    // refuses it.
    ASSERT_EQ(AutoPowerHWToUTC(&local, time(nullptr), &utc), 0);
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"open", SendLine(Bytes(utc), -1), "close"}));

    EXPECT_EQ(VEXOSuperIOEuPControl(1), -1);
    // The value to write is made from the value read, so after a failed read no write is tried;
    // the descriptor is still closed.
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"open", "ioctl 0xc0034bd8 in=04fa00 rc=-1", "close"}));
    EXPECT_TRUE(sb.SyslogHas("superio read faild."));
    EXPECT_EQ(VEXOSuperIOEuPControl(1), -1);
    // On the second call the read succeeds and 0x63 becomes 0x73, but the write is refused. The
    // failure is returned, and the device is closed here too.
    EXPECT_EQ(DeviceLog(), (std::vector<std::string>{"open", "ioctl 0xc0034bd8 in=04fa00 rc=0",
                                                     "ioctl 0xc0034bd9 in=04fa73 rc=-1", "close"}));
    EXPECT_TRUE(sb.SyslogHas("superio write faild."));
}

TEST(PowerOnHW, SuperIOOpenFailure) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The only open line is a failure, so it answers both calls below.
    HwFixture(sb, "open -1 2\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(VEXOSuperIOEuPControl(0), -1);
    EXPECT_TRUE(sb.SyslogHas("open vexobios faild."));
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOEuPStatusModify(), -1);
    // The status function reports the failed open through its error code, where the register
    // function above is checked by its log line.
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

// The whole programming from the file for each answer of the platform question.
TEST(PowerOnSet, AnswersOfThePlatformQuestion) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    HwFixture(sb, "");
    // An entry is one decimal number: minute in the low byte, hour from bit 8, weekday mask from
    // bit 16 and the enabled flag at bit 24. The first is 16910110, Monday 07:30 and enabled; the
    // second, every day at 09:00, lacks bit 24 and must not reach the record.
    sb.WriteFile(VEXO_AUTO_POWER_CONF, "[Power On schedule]\n" + std::to_string(1 << 24 | kMon << 16 | 7 << 8 | 30) +
                                           "\n" + std::to_string(kEvery << 16 | 9 << 8) + "\n[Power Off schedule]\n");
    VEXO_SANDBOX_BODY(sb);
    UseZone("Asia/Shanghai");
    // Only the enabled entry is counted, and Monday 07:30 in Shanghai is Sunday 23:30 in UTC.
    const std::string record = SendLine(Golden(1, 1, {{30, 23, kSun}}));

    struct Case {
        const char *answer;  // the platform question's answer line
        std::vector<std::string> log;
    } cases[] = {
        // 2: the mode is left alone.
        {"0xc0044bda 2\n",
         Join({{"open", "ioctl 0xc0044bda in= rc=2", "close"},
               {"open", record, "ioctl 0xc0044bda in= rc=2"}, FrontPanel(0x5700), {"close"}})},
        // 1: a scheduled power-on keeps it off, and it is cleared again after the send.
        {"0xc0044bda 1\n",
         Join({{"open", "ioctl 0xc0044bda in= rc=1", "close"}, kEuPOff,
               {"open", record, "ioctl 0xc0044bda in= rc=1"}, kEuPOff, FrontPanel(0x5700), {"close"}})},
        // 0: the schedule does not count: without Wake-on-LAN the mode goes on.
        {"0xc0044bda 0\n",
         Join({{"open", "ioctl 0xc0044bda in= rc=0", "close"}, kEuPOn,
               {"open", record, "ioctl 0xc0044bda in= rc=0"}, FrontPanel(0x5700), {"close"}})},
        // A failing question is no 0: the schedule counts.
        {"0xc0044bda -1 25\n",
         Join({{"open", "ioctl 0xc0044bda in= rc=-1", "close"}, kEuPOff,
               {"open", record, "ioctl 0xc0044bda in= rc=-1"}, FrontPanel(0x5700), {"close"}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The answer under test plus a working register read, so a case that touches the register
        // gets 0x63 and one that must not touch it shows that in its log.
        WriteText(schedtest::kBiosAnswers, std::string(c.answer) + "0xc0034bd8 0 - /tmp/superio.read\n");
        // Starts each case with no log, so leftovers from a failed case cannot spoil the next
        // comparison.
        unlink(schedtest::kBiosLog);
        ASSERT_EQ(VEXOAutoPowerOnSet(), 0);
        EXPECT_EQ(DeviceLog(), c.log);
    }

    // No enabled entry: a record of zeros, and 0x5701.
    WriteText(VEXO_AUTO_POWER_CONF, "[Power On schedule]\n" + std::to_string(kEvery << 16 | 9 << 8) + "\n");
    // With answer 2 the register isn't touched, so no line for its read is needed.
    WriteText(schedtest::kBiosAnswers, "0xc0044bda 2\n");
    ASSERT_EQ(VEXOAutoPowerOnSet(), 0);
    // Both count and enabled are 0 when no entry is enabled, so the sending step skips its own
    // platform question; the one in the log comes from the mode step before it.
    EXPECT_EQ(DeviceLog(), Join({{"open", "ioctl 0xc0044bda in= rc=2", "close"},
                                 {"open", SendLine(std::string(308, '\0'))}, FrontPanel(0x5701), {"close"}}));

    // A file without the section: nothing reaches the device.
    WriteText(VEXO_AUTO_POWER_CONF, "[Power Off schedule]\n");
    // A missing section is an error, unlike an empty one: it fails before even the platform
    // question is asked.
    EXPECT_EQ(VEXOAutoPowerOnSet(), -1);
    EXPECT_TRUE(DeviceLog().empty());
    // The device refuses the record.
    WriteText(VEXO_AUTO_POWER_CONF, "[Power On schedule]\n");
    // The section is there but empty, so the zero record is sent, and the failure comes from the
    // device's errno 5 alone.
    WriteText(schedtest::kBiosAnswers, "0xc0044bda 2\n0xc1344b13 -1 5\n");
    EXPECT_EQ(VEXOAutoPowerOnSet(), -1);
    EXPECT_TRUE(sb.SyslogHas("set auto poweron fail"));
}

TEST(EuPStatus, WakeOnLanAndPortCount) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // With answer 1 an enabled schedule would keep the mode off. The entry written below has no
    // enabled bit, so Wake-on-LAN alone decides in every case.
    HwFixture(sb, "0xc0044bda 1\n0xc0034bd8 0 - /tmp/superio.read\n");
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    sb.WriteFile(VEXO_AUTO_POWER_CONF, "[Power On schedule]\n" + std::to_string(kEvery << 16 | 9 << 8) + "\n");
    VEXO_SANDBOX_BODY(sb);
    const char *netifNum = "/proc/sys/kernel/vexo_internal_netif_num";
    const std::vector<std::string> question = {"open", "ioctl 0xc0044bda in= rc=1", "close"};

    struct Case {
        const char *defaults;  // /etc.defaults/vexoinfo.conf
        const char *settings;  // /etc/vexoinfo.conf
        const char *ports;     // the kernel's port count, nullptr: none
        // One port with Wake-on-LAN is enough to keep the mode off; it goes on only when none of
        // the counted ports has it.
        std::vector<std::string> euP;
    } cases[] = {
        {"support_wol=\"yes\"\n", "eth0_wol_options=\"d\"\neth1_wol_options=\"g\"\n", "2\n", kEuPOff},
        {"support_wol=\"YES\"\n", "eth0_wol_options=\"d\"\neth1_wol_options=\"d\"\n", "2\n", kEuPOn},
        {"support_wol=\"no\"\n", "eth0_wol_options=\"g\"\n", "2\n", kEuPOn},  // no Wake-on-LAN on this model
        // Without the kernel's count or maxlanport one port, eth0, is asked.
        {"support_wol=\"yes\"\n", "eth0_wol_options=\"d\"\neth1_wol_options=\"g\"\n", nullptr, kEuPOn},
        {"support_wol=\"yes\"\nmaxlanport=\"2\"\n", "eth0_wol_options=\"d\"\neth1_wol_options=\"g\"\n", "0\n", kEuPOff},
        {"support_wol=\"yes\"\n", "eth0_wol_options=\"\"\n", "1\n", kEuPOff},  // present and not "d"
        {"support_wol=\"yes\"\n", "eth0_wol_options=\"ug\"\n", "1\n", kEuPOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.defaults) + c.settings + (c.ports ? c.ports : "-"));
        WriteText("/etc.defaults/vexoinfo.conf", c.defaults);
        WriteText("/etc/vexoinfo.conf", c.settings);
        if (c.ports) {
            WriteText(netifNum, c.ports);
        } else {
            // Removes the count an earlier case wrote; otherwise the fallback would not be
            // reached.
            unlink(netifNum);
        }
        ASSERT_EQ(VEXOEuPStatusModify(), 0);
        EXPECT_EQ(DeviceLog(), Join({question, c.euP}));
    }

    // No port at all.
    WriteText("/etc.defaults/vexoinfo.conf", "maxlanport=\"0\"\n");
    // With no kernel count, maxlanport's 0 is taken as it stands and not raised to the default of
    // 1. The call then fails after the question, without touching the register.
    unlink(netifNum);
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOEuPStatusModify(), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00);
    EXPECT_EQ(DeviceLog(), question);
}

TEST(EuPStatus, PortCountAndWakeOnLanSettings) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // This test doesn't use HwFixture, so it makes the directory for the defaults file itself; no
    // BIOS device is involved.
    sb.MakeDir("/etc.defaults");
    sb.UseProcSys();
    sb.MakeDir("/proc/sys/kernel");
    VEXO_SANDBOX_BODY(sb);
    const char *netifNum = "/proc/sys/kernel/vexo_internal_netif_num";

    // A positive kernel count wins over maxlanport. Zero, a negative number, text or a missing
    // entry fall back to maxlanport, and without that key the count is 1.
    struct Ports {
        const char *kernel;    // nullptr: no entry
        const char *defaults;
        int want;
    } ports[] = {
        {"4\n", "maxlanport=\"2\"\n", 4}, {"0\n", "maxlanport=\"3\"\n", 3}, {"x\n", "maxlanport=\"3\"\n", 3},
        {nullptr, "maxlanport=\"2\"\n", 2}, {nullptr, "", 1},               {"-2\n", "maxlanport=\"0\"\n", 0},
    };
    for (const Ports &p : ports) {
        SCOPED_TRACE(p.defaults);
        if (p.kernel) {
            WriteText(netifNum, p.kernel);
        } else {
            unlink(netifNum);
        }
        WriteText("/etc.defaults/vexoinfo.conf", p.defaults);
        EXPECT_EQ(LanPortCountGet(), p.want);
    }

    WriteText("/etc.defaults/vexoinfo.conf", "support_wol=\"yes\"\n");
    // The 15-character name is the longest Linux allows for an interface, and its key is still
    // found. For eth2 there is no key, which counts as disabled.
    WriteText("/etc/vexoinfo.conf", "eth0_wol_options=\"g\"\neth1_wol_options=\"d\"\nethveryveryvery_wol_options=g\n");
    EXPECT_EQ(VEXONetWOLIsEnabled("eth0"), 1);
    EXPECT_EQ(VEXONetWOLIsEnabled("eth1"), 0);
    EXPECT_EQ(VEXONetWOLIsEnabled("eth2"), 0);
    EXPECT_EQ(VEXONetWOLIsEnabled("ethveryveryvery"), 1);
    EXPECT_EQ(VEXONetWOLIsEnabled("ethveryveryveryverylong"), 0);  // no key of its own fits
    VLIBCErrCodeSet(0);
    // A null name gives 0, the same as a disabled port; only the error code tells them apart.
    EXPECT_EQ(VEXONetWOLIsEnabled(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    WriteText("/etc.defaults/vexoinfo.conf", "");
    // The stored "g" for eth0 is still there, but without support_wol in the defaults it doesn't
    // count.
    EXPECT_EQ(VEXONetWOLIsEnabled("eth0"), 0);
}

}  // namespace
