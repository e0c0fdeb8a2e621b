/*
 * Checks the two tables of upgrade rows, the walk that picks and runs rows from them, and the
 * reader that turns a version file and an event name into the numbers the walk takes. The walk
 * tests swap the real handlers for recorders, so the choice and order of rows can be compared
 * without converting any file. The recorders share one call list and one array of results, so both
 * must be reset before a walk whose calls are compared. The log tests run in a sandbox and read
 * back its syslog; the others look at return values and output fields.
 */
#include <limits.h>
#include <stdint.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "../../tests/sandbox/sandbox.h"
#include "../libconfigupdate/config_handlers.h"
#include "vexo/config_update.h"

namespace {

// --- the tables as they must stand, row by row

struct ExpectedRow {
    // Zero marks a row that is not tied to a build: it runs for any old build whenever its event
    // matches.
    int32_t build;
    int (*handler)(void);
    // The codes match the event names tested further down: 1 before_network_start, 2
    // before_space_assemble, 3 before_vcemd_start, 4 before_service_start. 5 stands for all and is
    // used by callers and end rows.
    int32_t event;
    const char *name;
};

// The handler's name is also kept as text, because a failed comparison of function pointers alone
// would print only addresses.
#define ROW(build, handler, event) {build, handler, event, #handler}

// Position counts as much as content, since the walk follows table order and not build order: 3199
// stands before 3134, and 3738 before 3736. The walk cases below name rows by their index here, 0
// to 40, so a row added in the middle shifts the expected ranges after it. Row 29 (3738) is the
// only one with event 1.
const ExpectedRow kTableA[] = {
    ROW(0, UpdateUnlinkManUtil, 4),         ROW(0, UpdateUnlinkOldPHPConf, 4),
    ROW(0, UpdateCrondConf, 4),             ROW(0, UpdateZoneInfo, 4),
    ROW(2170, UpdateServerCACert, 4),       ROW(2173, UpdateBkpConf, 4),
    ROW(2177, UpdateApacheAltPortConf, 4),  ROW(2178, UpdateEventPassCrypt, 4),
    ROW(2198, UpdateSmbPasswd, 4),          ROW(2201, UpdatePackageRcScripts, 4),
    ROW(2205, UpdateEventPassRecrypt, 4),   ROW(2205, UpdateSmsPassRecrypt, 4),
    ROW(2520, UpdateNtpToNtpd, 4),          ROW(2532, UpdateSnmpdCommunity, 4),
    ROW(2534, UpdateRecycleBinConf, 4),     ROW(2558, UpdateMailOldConf, 4),
    ROW(2615, UpdateNtpdToNtpClient, 4),    ROW(2615, UpdateDomainDNS, 4),
    ROW(2636, UpdateDDNSHeartbeat, 4),      ROW(3199, UpdateNtpConf, 4),
    ROW(3134, UpdateSmartTasks, 4),         ROW(3142, UpdateGuestNetConf, 4),
    ROW(3157, UpdateNsswitchConf, 4),       ROW(3174, UpdatePoweroffSched, 4),
    ROW(3174, UpdateTftpServiceConf, 4),    ROW(3186, UpdateSmbMaxProtocol, 4),
    ROW(3187, UpdateBkpTaskConf, 4),        ROW(3202, UpdateBkpSched, 4),
    ROW(3716, UpdateLogConvert, 4),         ROW(3738, UpdateHostname, 1),
    ROW(3736, UpdateAutoUpdateSched, 4),    ROW(3744, UpdateDDNSConfDNSPod, 4),
    ROW(3763, UpdateSmsProviderConf, 4),    ROW(3763, UpdateFolderBkpMetadata, 4),
    ROW(3767, UpdateDiskWarningPercent, 4), ROW(3768, UpdateIpsecPath, 4),
    ROW(3790, UpdateOvpnClientConf, 4),     ROW(3792, UpdateNfsV4Enable, 4),
    ROW(3798, UpdateDDNSPasswdCrypt, 4),    ROW(3816, UpdateLunBkpDestType, 4),
    ROW(3827, UpdateProfileConf, 4),
};

// All rows have build 0, so the event alone decides which of them run, whatever the old build is.
const ExpectedRow kTableB[] = {
    ROW(0, MigrateSetConfigureToNo, 2),    ROW(0, MigrateNoop, 4),
    ROW(0, MigrateCheckInfoMaxLanPort, 1), ROW(0, MigrateCheckDomainConf, 2),
    ROW(0, MigrateCheckPciWifiConf, 1),    ROW(0, MigrateRemoveSataDeepSleep, 4),
    ROW(0, UpdateSmbMaxProtocol, 4),       ROW(0, MigrateCheckRegisterNic, 4),
    ROW(0, MigrateTruncateDpkgStatus, 1),
};

#undef ROW

// N is deduced from the expected array, so a row added there needs no separate count. The function
// must return void because ASSERT_EQ leaves it with a plain return.
template <size_t N>
void ExpectTable(const CONFIG_UPDATE_ROW *table, const ExpectedRow (&expected)[N]) {
    // The real tables carry no length; a null handler ends them.
    size_t count = 0;
    while (table[count].handler) {
        ++count;
    }
    // Fatal on purpose: with fewer real rows than expected, the loop below would read past the end
    // row.
    ASSERT_EQ(count, N);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + expected[i].name);
        EXPECT_EQ(table[i].build, expected[i].build);
        EXPECT_EQ(table[i].handler, expected[i].handler);
        EXPECT_EQ(table[i].event, expected[i].event);
    }
    // The end row is compared in full, not just its null handler.
    EXPECT_EQ(table[N].build, 0);
    EXPECT_EQ(table[N].handler, nullptr);
    EXPECT_EQ(table[N].event, CONFIG_UPDATE_ALL);
}

TEST(ConfigUpdateTables, RowsStandAsListed) {
    {
        SCOPED_TRACE("update table");
        ExpectTable(gConfigUpdateTableA, kTableA);
    }
    {
        SCOPED_TRACE("migration table");
        ExpectTable(gConfigUpdateTableB, kTableB);
    }
}

// --- the walk, with handlers that record their calls

std::vector<int> gCalls;
// What each recorder returns, by its index. The size must match the 64 recorders made below, as
// the lookup is not bounds-checked.
std::array<int, 64> gResults{};

// A handler takes no arguments, so it cannot be told which row it stands for. The index is
// therefore a template argument, which gives each row a function of its own.
template <int N>
int Recorder() {
    gCalls.push_back(N);
    return gResults[N];
}

// Expands the index pack into a list of function addresses: indices 0, 1, 2 give Recorder<0>,
// Recorder<1>, Recorder<2>.
template <size_t... I>
constexpr std::array<int (*)(void), sizeof...(I)> MakeRecorders(std::index_sequence<I...>) {
    return {&Recorder<static_cast<int>(I)>...};
}
constexpr auto kRecorders = MakeRecorders(std::make_index_sequence<64>());

void ResetCalls() {
    gCalls.clear();
    gResults.fill(0);
}

// A copy of a real table whose row i calls recorder i.
std::vector<CONFIG_UPDATE_ROW> RecordingCopy(const CONFIG_UPDATE_ROW *table) {
    std::vector<CONFIG_UPDATE_ROW> rows;
    size_t i = 0;
    for (; table[i].handler; ++i) {
        // at() throws if a table outgrows the 64 recorders, instead of reading a stray pointer.
        rows.push_back({table[i].build, kRecorders.at(i), table[i].event});
    }
    // The loop stopped at the end row without copying it. The walk needs it, or it would run off
    // the end of the vector.
    rows.push_back(table[i]);
    return rows;
}

// Both ends are included: Range(0, 3) is 0, 1, 2, 3.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) {
        v.push_back(i);
    }
    return v;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto &p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

TEST(ConfigUpdateApply, SelectsRowsOfTheRealTablesByEventAndBuild) {
    struct Case {
        const char *what;
        const CONFIG_UPDATE_ROW *table;
        int32_t build;
        int32_t event;
        std::vector<int> rows;
    };
    // A row runs if its event matches, or all is asked for, and its build is 0 or not below the
    // old build. From 3150 at service start, rows 0 to 3 have build 0, row 19 (3199) qualifies,
    // rows 20 and 21 (3134, 3142) are too old, and row 29 is left out for its event.
    const Case cases[] = {
        {"all from 3200", gConfigUpdateTableA, 3200, 5, Join({Range(0, 3), Range(27, 40)})},
        {"network start from 3738 (equal build runs)", gConfigUpdateTableA, 3738, 1, {29}},
        {"network start, migration table", gConfigUpdateTableB, 3738, 1, {2, 4, 8}},
        {"service start from 3150, table order", gConfigUpdateTableA, 3150, 4,
         Join({Range(0, 3), {19}, Range(22, 28), Range(30, 40)})},
        {"vcemd start, update table", gConfigUpdateTableA, 1, 3, {}},
        {"vcemd start, migration table", gConfigUpdateTableB, 1, 3, {}},
        {"space assemble, migration table", gConfigUpdateTableB, 3000, 2, {0, 3}},
        {"all, migration table", gConfigUpdateTableB, 99999, 5, Range(0, 8)},
        {"service start from the last build", gConfigUpdateTableA, 3827, 4, Join({Range(0, 3), {40}})},
        {"service start beyond the last build", gConfigUpdateTableA, 3828, 4, Range(0, 3)},
        {"all from an old build", gConfigUpdateTableA, 1000, 5, Range(0, 40)},
        // Compared unsigned: a negative old build is above every row's build.
        {"negative old build", gConfigUpdateTableA, -1, 5, Range(0, 3)},
        {"INT32_MIN old build", gConfigUpdateTableA, INT32_MIN, 4, Range(0, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetCalls();
        std::vector<CONFIG_UPDATE_ROW> rows = RecordingCopy(c.table);
        // Recorders return 0 after the reset, so a result other than 0 would come from the walk
        // itself.
        EXPECT_EQ(VEXOConfigUpdateApply(c.build, c.event, rows.data()), 0);
        EXPECT_EQ(gCalls, c.rows);
    }
}

TEST(ConfigUpdateApply, FailuresAreCountedAndNeverStopTheWalk) {
    // Walked with old build 100 and event 4, rows 0, 1, 4 and 5 run. The row after the null
    // handler would match too, so its absence from the calls shows that the walk stops there.
    const CONFIG_UPDATE_ROW rows[] = {
        {0, kRecorders[0], 4},    // fails
        {100, kRecorders[1], 4},  // fails
        {100, kRecorders[2], 1},  // other event
        {50, kRecorders[3], 4},   // below the old build
        {200, kRecorders[4], 4},  // positive result
        {0, kRecorders[5], 4},
        {0, nullptr, 5},
        {0, kRecorders[6], 4},  // after the end row
    };
    ResetCalls();
    gResults[0] = -1;
    gResults[1] = -5;
    gResults[4] = 1;
    // Results of -1 and -5 still give -1: the return value tells that something failed, not how
    // often or with what code.
    EXPECT_EQ(VEXOConfigUpdateApply(100, 4, rows), -1);
    EXPECT_EQ(gCalls, (std::vector<int>{0, 1, 4, 5}));

    ResetCalls();
    gResults[4] = 7;
    EXPECT_EQ(VEXOConfigUpdateApply(100, 4, rows), 0) << "positive results are success";
    EXPECT_EQ(gCalls, (std::vector<int>{0, 1, 4, 5}));

    ResetCalls();
    // The successes before it must not hide a failure in the last row that runs.
    gResults[5] = -1;  // only the last row fails
    EXPECT_EQ(VEXOConfigUpdateApply(100, 4, rows), -1);

    ResetCalls();
    // An end row in first place is a valid, empty table and succeeds, while a null table is an
    // error.
    const CONFIG_UPDATE_ROW empty[] = {{0, nullptr, 5}, {0, kRecorders[0], 4}};
    EXPECT_EQ(VEXOConfigUpdateApply(100, 5, empty), 0);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(VEXOConfigUpdateApply(100, 5, nullptr), -1);
}

TEST(ConfigUpdateApply, LogsRowsAndFailures) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    const CONFIG_UPDATE_ROW rows[] = {
        {0, kRecorders[0], 4},
        {3202, kRecorders[1], 4},
        {3716, kRecorders[2], 4},
        {3000, kRecorders[3], 4},
        {0, nullptr, 5},
    };
    // One failing row has no build and the other has build 3202, so the log lines of both kinds
    // are seen in one walk.
    ResetCalls();
    gResults[0] = -1;
    gResults[1] = -1;
    EXPECT_EQ(VEXOConfigUpdateApply(3150, 4, rows), -1);
    EXPECT_TRUE(sb.SyslogHas("failed to update config for version: 3150"));  // the old build
    EXPECT_TRUE(sb.SyslogHas("update config for version: 3202"));
    EXPECT_TRUE(sb.SyslogHas("failed to exec 3202"));
    EXPECT_TRUE(sb.SyslogHas("update config for version: 3716"));
    EXPECT_FALSE(sb.SyslogHas("failed to exec 3716"));
    // A row passed over for its build leaves no line of its own, and neither does a row with build
    // 0.
    EXPECT_FALSE(sb.SyslogHas("update config for version: 3000"));
    EXPECT_FALSE(sb.SyslogHas("update config for version: 0"));
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        // Ordinary progress lines are logged at error severity too, not just the failures.
        EXPECT_EQ(l.severity(), LOG_ERR) << l.text;
        EXPECT_EQ(l.text.rfind("libconfigupdate:", 0), 0u) << l.text;
    }
}

// --- the version file

TEST(ConfigUpdateInfoGet, ReadsBuildAndEvent) {
    coretest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        std::string content;
        const char *event;
        int rc;
        int32_t build;
        int32_t smallfix;
        int32_t code;  // -7: left as it was
    };
    // The fields are filled in the order event, build, smallfix, and a failure leaves the later
    // ones at -7. A bad event name touches nothing; a missing build leaves only the event set; abc
    // stores build 0 and then fails. A missing or overlong smallfix number becomes -1 without
    // failing the call. Of two buildnumber lines the first counts, and a build too large for 32
    // bits is held at INT32_MAX.
    const Case cases[] = {
        {"buildnumber=\"3199\"\nsmallfixnumber=\"2\"\n", "all", 0, 3199, 2, 5},
        {"buildnumber=3199\n", "before_service_start", 0, 3199, -1, 4},
        {"buildnumber=3199\n", "before_network_start", 0, 3199, -1, 1},
        {"buildnumber=3199\n", "before_space_assemble", 0, 3199, -1, 2},
        {"buildnumber=3199\n", "before_vcemd_start", 0, 3199, -1, 3},
        {"buildnumber=3199\n", "all ", -1, -7, -7, -7},
        {"buildnumber=3199\n", "ALL", -1, -7, -7, -7},
        {"buildnumber=3199\n", "", -1, -7, -7, -7},
        {"buildnumber=3199xyz\n", "all", 0, 3199, -1, 5},
        {"buildnumber=abc\n", "all", -1, 0, -7, 5},
        {"buildnumber=0\n", "all", -1, 0, -7, 5},
        {"majorversion=6\n", "all", -1, -7, -7, 5},
        {"buildnumber=\n", "all", -1, -7, -7, 5},
        {"buildnumber=3000\nbuildnumber=4000\n", "all", 0, 3000, -1, 5},
        {"buildnumber=-5\n", "all", 0, -5, -1, 5},
        {"buildnumber=99999999999\n", "all", 0, INT32_MAX, -1, 5},
        // 64 characters do not fit the 64-byte buffer with their terminator.
        {"buildnumber=" + std::string(64, '1') + "\n", "all", -1, -7, -7, 5},
        {"buildnumber=3199\nsmallfixnumber=" + std::string(64, '1') + "\n", "all", 0, 3199, -1, 5},
        {"buildnumber=3199\nsmallfixnumber=x\n", "all", 0, 3199, 0, 5},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("[") + c.content + "] event [" + c.event + "]");
        std::string path = dir.Write("VERSION" + std::to_string(n++), c.content);
        // Set afresh for each case, so a value left by the case before cannot pass for one written
        // now.
        CONFIG_UPDATE_INFO info{-7, -7, -7};
        EXPECT_EQ(VEXOConfigUpdateInfoGet(path.c_str(), c.event, &info), c.rc);
        EXPECT_EQ(info.build, c.build);
        EXPECT_EQ(info.smallfixnumber, c.smallfix);
        EXPECT_EQ(info.event, c.code);
    }
}

TEST(ConfigUpdateInfoGet, MissingFileAndArguments) {
    coretest::TempDir dir;
    std::string path = dir.Write("VERSION", "buildnumber=3199\n");
    std::string missing = dir / "none";
    CONFIG_UPDATE_INFO info{-7, -7, -7};
    EXPECT_EQ(VEXOConfigUpdateInfoGet(missing.c_str(), "before_network_start", &info), -1);
    EXPECT_EQ(info.event, 1) << "the event is stored before the file is read";
    EXPECT_EQ(info.build, -7);
    EXPECT_EQ(VEXOConfigUpdateInfoGet(dir.path().c_str(), "all", &info), -1) << "a directory";
    EXPECT_EQ(VEXOConfigUpdateInfoGet(nullptr, "all", &info), -1);
    EXPECT_EQ(VEXOConfigUpdateInfoGet(path.c_str(), nullptr, &info), -1);
    EXPECT_EQ(VEXOConfigUpdateInfoGet(path.c_str(), "all", nullptr), -1);
}

TEST(ConfigUpdateInfoGet, LogsWhatItReadAndWhyItFailed) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.WriteFile("/etc.defaults/VERSION", "majorversion=\"6\"\nbuildnumber=\"3199\"\n");
    sb.WriteFile("/etc/fix", "buildnumber=3202\nsmallfixnumber=\"4\"\n");
    sb.WriteFile("/etc/abc", "buildnumber=abc\n");
    VEXO_SANDBOX_BODY(sb);
    CONFIG_UPDATE_INFO info{};
    EXPECT_EQ(VEXOConfigUpdateInfoGet("/etc.defaults/VERSION", "all", &info), 0);
    // The quotes of the file are gone from the logged build, and the absent smallfix number shows
    // as -1.
    EXPECT_TRUE(sb.SyslogHas("Original info before upgrade, kxmversion: 3199, smallfixnumber: -1, event: all"));
    EXPECT_EQ(VEXOConfigUpdateInfoGet("/etc/fix", "before_service_start", &info), 0);
    EXPECT_TRUE(sb.SyslogHas(
        "Original info before upgrade, kxmversion: 3202, smallfixnumber: 4, event: before_service_start"));
    EXPECT_EQ(VEXOConfigUpdateInfoGet("/etc.defaults/VERSION", "all ", &info), -1);
    EXPECT_TRUE(sb.SyslogHas("bad parameters: all "));
    EXPECT_EQ(VEXOConfigUpdateInfoGet("/etc/abc", "before_vcemd_start", &info), -1);
    // The log carries the text as read, not the 0 it converts to.
    EXPECT_TRUE(sb.SyslogHas("bad original version number: abc, event: before_vcemd_start"));
    EXPECT_EQ(VEXOConfigUpdateInfoGet("/etc/missing", "all", &info), -1);
    EXPECT_TRUE(sb.SyslogHas("failed to get buildnumber from /etc/missing"));
    EXPECT_EQ(VEXOConfigUpdateInfoGet(nullptr, "all", &info), -1);
    EXPECT_TRUE(sb.SyslogHas("bad parameters"));
    for (const vexotest::SyslogLine &l : sb.Syslog()) {
        EXPECT_EQ(l.severity(), LOG_ERR) << l.text;
        EXPECT_EQ(l.text.rfind("libconfigupdate:", 0), 0u) << l.text;
    }
}

}  // namespace
