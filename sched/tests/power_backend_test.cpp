// The power back end: the entries of the power schedule file as tasks, and
// what every change rewrites (the hardware schedule and the power-off lines of
// /etc/crontab, which Debian's cron reads).
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "cron_peer.h"
#include "sandbox/sandbox.h"
#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexoautopower.h"
#include "vexoschedsetter.h"
#include "vlibc/err.h"

namespace {

using schedtest::NewTask;
using schedtest::ReadText;
using schedtest::Task;
using schedtest::WriteText;

// Neither line names the power-off check, so a rewrite of the crontab must carry both over
// unchanged; the tests compare the whole file to prove it.
constexpr char kForeign[] = "SHELL=/bin/sh\n17 3 * * * root /bin/true\n";
// P and Q power on (every day 7:30 enabled, Monday to Friday 6:00 disabled), R
// powers off (Monday to Friday 23:00 enabled).
constexpr int kP = 71270730, kQ = 60620600, kR = 90622300;
// Each number packs one entry as enabled << 24 | weekday mask << 16 | hour << 8 | minute. P is 1
// << 24 | 127 << 16 | 7 << 8 | 30 = 25102110; Q has the enabled bit clear, so 62 << 16 | 6 << 8 =
// 4064768. In the mask bit 0 is Sunday, which makes 62 Monday to Friday.
const std::string kFile = "[Power On schedule]\n25102110\n4064768\n[Power Off schedule]\n20846336\n";

// R as cron reads it: minute 0, hour 23, and mask 62 spelled out as days 1 to 5. The fields are
// separated by tabs, and the tests compare the text byte for byte.
const std::string kCheckLineR = "0\t23\t*\t*\t1,2,3,4,5\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n";

// Lays down the files the back end reads. Callers run it before VEXO_SANDBOX_BODY; after that
// point the tests use ReadText and WriteText on the paths directly.
void Fixture(vexotest::Sandbox &sb) {
    schedtest::UseBiosShim(sb, "0xc0044bda 2\n");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "maxlanport=\"1\"\n");
    sb.WriteFile("/etc/vexoinfo.conf", "");
    sb.WriteFile("/etc/crontab", kForeign);
    sb.WriteFile(VEXO_AUTO_POWER_CONF, kFile);
}

struct Listed {
    int id;
    std::string name;
};

// Runs the back end's list call on a list that already holds one task, with id 5, so that a result
// shows both what was added and that the caller's own task survived. A failed or empty listing
// therefore gives one element, not none.
std::vector<Listed> List(SCHED_TASK_FILTER filter = nullptr, int *count = nullptr) {
    VEXO_SCHED_TASK *list = NewTask().release();
    list->id = 5;
    int n = AutoPowerTaskList(&list, filter);
    if (count) {
        *count = n;
    }
    // Ids and names are copied out first because the release below ends the life of the whole
    // chain, including the seed task given up by release() above.
    std::vector<Listed> out;
    for (VEXO_SCHED_TASK *t = list; t; t = t->next) {
        out.push_back({t->id, t->name});
    }
    ScheduleTaskListRelease(list);
    return out;
}

// EXPECT_EQ on vectors of Listed needs this comparison, and gtest uses the stream operator to
// print readable values when one fails.
bool operator==(const Listed &a, const Listed &b) { return a.id == b.id && a.name == b.name; }
std::ostream &operator<<(std::ostream &os, const Listed &l) { return os << l.id << " " << l.name; }

// The power-off lines of /etc/crontab, in order.
std::vector<std::string> CheckLines() {
    // getline drops the newline, so it is put back to let the results compare equal to whole lines
    // such as kCheckLineR.
    std::vector<std::string> lines;
    std::istringstream in(ReadText("/etc/crontab"));
    for (std::string l; std::getline(in, l);) {
        if (l.find(VEXO_POWEROFF_CHECK) != std::string::npos) {
            lines.push_back(l + "\n");
        }
    }
    return lines;
}

// A task as a caller builds it for the power back end.
Task PowerTask(const char *args, int state, const char *week, unsigned hour, unsigned min) {
    // The name stays empty and the id is -1, so the tests can see what a create fills in. The week
    // string starts with Sunday: "0000001" is Saturday.
    Task t = NewTask();
    t->id = -1;
    t->backend = VEXO_SCHED_BACKEND_AUTOPOWER;
    t->state = state;
    snprintf(t->app_args, sizeof t->app_args, "%s", args);
    snprintf(t->week, sizeof t->week, "%s", week);
    t->run_hour = hour;
    t->run_min = min;
    return t;
}

TEST(PowerIds, MadeFromTheEntry) {
    // An id is eight decimal digits: one for section and state (6 and 7 power on, 8 and 9 power
    // off, the odd one enabled), three for the weekday mask, two for the hour and two for the
    // minute. Monday to Friday 23:00, enabled and off, gives 9 062 23 00.
    const VEXO_AUTO_POWER_ENTRY everyDay = {1, 127, 7, 30}, weekdays = {1, 62, 23, 0};
    EXPECT_EQ(vexoautopower_get_from_psched(&everyDay, 0), 71270730);
    EXPECT_EQ(vexoautopower_get_from_psched(&weekdays, 1), 90622300);
    EXPECT_EQ(vexoautopower_get_from_psched(nullptr, 0), -1);
    struct Case {
        int id;
        int power;
        VEXO_AUTO_POWER_ENTRY entry;
        int isOff;
    } cases[] = {
        {71270730, 1, {1, 127, 7, 30}, 0}, {61270730, 1, {0, 127, 7, 30}, 0}, {90622300, 1, {1, 62, 23, 0}, 1},
        {80000000, 1, {0, 0, 0, 0}, 1},    {59999999, 0, {}, 0},              {100000000, 0, {}, 0},
        {-71270730, 0, {}, 0},             {5, 0, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Start values that no accepted case expects, so a field the decoder failed to write would
        // show up in the comparison.
        VEXO_AUTO_POWER_ENTRY e = {9, 9, 9, 9};
        int isOff = -1;
        EXPECT_EQ(AutoPowerIDDecode(c.id, &e, &isOff), c.power);
        EXPECT_EQ(AutoPowerOwnsID(c.id) != 0, c.power == 1);
        if (c.power) {
            EXPECT_EQ(memcmp(&e, &c.entry, sizeof e), 0);
            EXPECT_EQ(isOff, c.isOff);
            // Encoding the decoded entry must give back the same id, since the id is the only link
            // between a task and its stored line.
            EXPECT_EQ(vexoautopower_get_from_psched(&e, isOff), c.id);
        }
    }
    // Both outputs are optional, for a caller that only asks whether the id is valid.
    EXPECT_EQ(AutoPowerIDDecode(71270730, nullptr, nullptr), 1);
}

TEST(PowerBackend, ListsAndLoadsTheEntries) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // After the caller's tasks, in reverse order: power-off last first, then power-on.
    int n = 0;
    EXPECT_EQ(List(nullptr, &n), (std::vector<Listed>{
                                     {5, ""}, {kR, "PowerOff task 0"}, {kQ, "PowerOn task 1"}, {kP, "PowerOn task 0"}}));
    // The count covers only the tasks added here, not the seed: three for the four elements
    // listed.
    EXPECT_EQ(n, 3);
    // The filter is applied to each task as built; only the power-off task may be run from the UI,
    // so R alone passes.
    EXPECT_EQ(List([](const VEXO_SCHED_TASK *t) { return t->can_run_from_ui; }, &n),
              (std::vector<Listed>{{5, ""}, {kR, "PowerOff task 0"}}));
    EXPECT_EQ(n, 1);

    auto p = NewTask();
    // A wrong back end id on purpose: the load has to overwrite it with -3.
    p->backend = -2;
    ASSERT_EQ(AutoPowerTaskGetByID(kP, p.get()), 1);
    EXPECT_STREQ(p->name, "Poweron 0");
    EXPECT_EQ(p->id, kP);
    EXPECT_EQ(p->backend, -3);
    EXPECT_EQ(p->state, SCHED_STATE_ENABLED);
    EXPECT_STREQ(p->week, "1111111");
    // All seven days make the task daily; Q below, with mask 62, becomes weekly.
    EXPECT_EQ(p->type, SCHED_TYPE_DAILY);
    EXPECT_EQ(p->run_hour, 7u);
    EXPECT_EQ(p->run_min, 30u);
    EXPECT_EQ(p->repeat_hour, 0u);
    // With no repeat interval the last working hour equals the run hour.
    EXPECT_EQ(p->last_work_hour, 7u);
    EXPECT_EQ(p->start_year, 0u);
    EXPECT_EQ(p->listable, 1);
    EXPECT_EQ(p->can_edit_name, 0);
    EXPECT_EQ(p->can_edit_owner, 0);
    EXPECT_EQ(p->can_run_app_same_time, 1);
    EXPECT_EQ(p->can_run_task_same_time, 1);
    EXPECT_EQ(p->can_run_from_ui, 0);
    EXPECT_EQ(p->can_delete_from_ui, 1);
    EXPECT_STREQ(p->app, "VEXO.KWD.TaskScheduler.AutoPower");
    EXPECT_STREQ(p->app_args, "poweron");
    EXPECT_STREQ(p->app_name, "#schedule:power_on_off#");
    EXPECT_STREQ(p->action, "#schedule:power_on#");
    EXPECT_STREQ(p->edit_dialog, "VEXO.KWD.TaskScheduler.EditDialog");
    // The value depends on the current time, so only its length is checked.
    EXPECT_EQ(strlen(p->next_trigger_time), 16u);

    auto q = NewTask(), r = NewTask();
    ASSERT_EQ(AutoPowerTaskGetByID(kQ, q.get()), 1);
    EXPECT_STREQ(q->name, "Poweron 1");
    EXPECT_EQ(q->state, SCHED_STATE_DISABLED);
    EXPECT_STREQ(q->week, "0111110");
    EXPECT_EQ(q->type, SCHED_TYPE_WEEKLY);
    ASSERT_EQ(AutoPowerTaskGetByID(kR, r.get()), 1);
    EXPECT_STREQ(r->name, "Poweroff 0");
    EXPECT_STREQ(r->app_args, "poweroff");
    EXPECT_STREQ(r->action, "#schedule:power_off#");
    EXPECT_EQ(r->can_run_from_ui, 1);

    // Ids that are no power ids, or not stored.
    for (int id : {59999999, kP + 1, kR - 10000000}) {
        // 59999999 lies just below the lowest power id, kP + 1 is a valid id for 7:31, and kR -
        // 10000000 is R in its disabled form. The last is not found because the enabled state is
        // part of the id.
        SCOPED_TRACE(id);
        auto t = NewTask();
        EXPECT_EQ(AutoPowerTaskGetByID(id, t.get()), 0);
        EXPECT_EQ(t->backend, -3);
        EXPECT_STREQ(t->name, "");
    }

    auto d = NewTask();
    d->backend = -3;
    ASSERT_EQ(AutoPowerTaskGetDefault(d.get()), 0);
    EXPECT_STREQ(d->name, "Power");
    EXPECT_STREQ(d->app_name, "#schedule:power_on_off#");
    EXPECT_EQ(d->id, -1);
    EXPECT_EQ(d->state, SCHED_STATE_ENABLED);
    EXPECT_EQ(d->type, SCHED_TYPE_DAILY);
    EXPECT_EQ(d->backend, -3);

    // A file without its power-off section cannot be listed.
    WriteText(VEXO_AUTO_POWER_CONF, "[Power On schedule]\n25102110\n");
    // The caller's task stays in the list, and the count of -1 tells a failed read from an empty
    // schedule, which gives 0. A lookup makes the same distinction: -1 for a failure, 0 for an id
    // not found.
    EXPECT_EQ(List(nullptr, &n).size(), 1u);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(AutoPowerTaskGetByID(kR, r.get()), -1);
    EXPECT_TRUE(sb.SyslogTexts().back().rfind("Get auto poweron conf failed. [0x2200 ", 0) == 0);
    unlink(VEXO_AUTO_POWER_CONF);
    EXPECT_EQ(List(nullptr, &n).size(), 1u);  // no file: nothing
    EXPECT_EQ(n, 0);
}

TEST(PowerBackend, ChangesRewriteTheHardwareAndTheCrontab) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    // Two lines at 1:05 and 2:05 that match no stored entry, so the first successful change has to
    // drop them.
    sb.WriteFile("/etc/crontab", std::string(kForeign) + "5\t1\t*\t*\t*\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n"
                                                         "5\t2\t*\t*\t*\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n");
    VEXO_SANDBOX_BODY(sb);
    schedtest::CronPeer cron;
    // Tells whether the hardware schedule was written since the last call. This relies on the log
    // being emptied as it is taken; otherwise an earlier write would still be found where the
    // tests expect none.
    auto programmed = [] {
        for (const std::string &l : vexotest::TakeShimLog(schedtest::kBiosLog)) {
            if (l.rfind("ioctl 0xc1344b13 ", 0) == 0) {
                return true;
            }
        }
        return false;
    };

    // App args name the section, exactly.
    auto bad = PowerTask("PowerOn", SCHED_STATE_ENABLED, "1111111", 8, 0);
    EXPECT_EQ(AutoPowerTaskCreate(bad.get()), -1);
    EXPECT_TRUE(sb.SyslogHas("Invalid app args for power [PowerOn]"));
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF), kFile);

    // A new power-off time: appended, the stale lines replaced by one per enabled entry.
    auto sat = PowerTask("poweroff", SCHED_STATE_ENABLED, "0000001", 1, 15);
    ASSERT_EQ(AutoPowerTaskCreate(sat.get()), 0);
    // The create hands the new id back in the task: 9 for power off and enabled, 064 for Saturday,
    // 01 and 15 for the time. The stored value is 1 << 24 | 64 << 16 | 1 << 8 | 15 = 20971791.
    EXPECT_EQ(sat->id, 90640115);
    EXPECT_STREQ(sat->name, "Power task");
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF), kFile + "20971791\n");
    const std::string checkLineSat = "15\t1\t*\t*\t6\troot\t/usr/vexo/bin/vexo_poweroff_feasible_check\n";
    EXPECT_EQ(ReadText("/etc/crontab"), kForeign + kCheckLineR + checkLineSat);
    EXPECT_TRUE(programmed());
    cron.Keep();

    // The same values again replace the entry rather than adding a second.
    auto again = PowerTask("poweroff", SCHED_STATE_ENABLED, "0000001", 1, 15);
    snprintf(again->name, sizeof again->name, "kept");
    ASSERT_EQ(AutoPowerTaskCreate(again.get()), 0);
    EXPECT_STREQ(again->name, "kept");
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF), kFile + "20971791\n");
    EXPECT_EQ(CheckLines(), (std::vector<std::string>{kCheckLineR, checkLineSat}));

    // An enabled power-on time made disabled: replaced in place; the task keeps
    // its id, the next list shows the new one.
    auto p = NewTask();
    ASSERT_EQ(AutoPowerTaskGetByID(kP, p.get()), 1);
    // The edit finds the old entry through the task's id and takes the new values from its fields,
    // so changing the state alone moves 25102110 to 8324894, which is 1 << 24 less.
    VEXOSchedTaskSetEnable(p.get(), 0);
    ASSERT_EQ(AutoPowerTaskEdit(p.get()), 0);
    EXPECT_EQ(p->id, kP);
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF),
              "[Power On schedule]\n8324894\n4064768\n[Power Off schedule]\n20846336\n20971791\n");
    // The list is reversed, so its last element is the first power-on entry. Clearing the enabled
    // state lowers the leading digit from 7 to 6, hence 10000000 less.
    EXPECT_EQ(List().back(), (Listed{kP - 10000000, "PowerOn task 0"}));
    EXPECT_TRUE(programmed());
    // An id that names no stored entry is appended by an edit in its section.
    auto q2 = PowerTask("poweron", SCHED_STATE_ENABLED, "0100000", 6, 45);
    // 7 002 06 45: enabled power on, mask 2 for Monday, 6:45. It is stored as 16909869.
    q2->id = 70020645;
    ASSERT_EQ(AutoPowerTaskEdit(q2.get()), 0);
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF),
              "[Power On schedule]\n8324894\n4064768\n16909869\n[Power Off schedule]\n20846336\n20971791\n");
    EXPECT_TRUE(programmed());
    // An edit under an id that is no power id stores nothing and fails.
    q2->id = 12;
    // Cleared first, so that 0x2000 can only come from the edit below.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(AutoPowerTaskEdit(q2.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_FALSE(programmed());

    // Deleting what is not stored touches nothing.
    const std::string crontab = ReadText("/etc/crontab");
    // P is now stored disabled, under kP - 10000000, so its old id names nothing. A delete answers
    // 0 here and for an id outside the power range, where an edit fails with -1.
    EXPECT_EQ(AutoPowerTaskDelete(kP), 0);
    EXPECT_EQ(AutoPowerTaskDelete(12), 0);
    EXPECT_FALSE(programmed());
    EXPECT_EQ(ReadText("/etc/crontab"), crontab);
    ASSERT_EQ(AutoPowerTaskDelete(kR), 1);
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF),
              "[Power On schedule]\n8324894\n4064768\n16909869\n[Power Off schedule]\n20971791\n");
    EXPECT_EQ(ReadText("/etc/crontab"), kForeign + checkLineSat);
    EXPECT_TRUE(programmed());
    // A disabled power-off time has no line.
    auto s = NewTask();
    ASSERT_EQ(AutoPowerTaskGetByID(90640115, s.get()), 1);
    VEXOSchedTaskSetEnable(s.get(), 0);
    ASSERT_EQ(AutoPowerTaskEdit(s.get()), 0);
    EXPECT_EQ(ReadText("/etc/crontab"), kForeign);
    cron.Keep();

    // A power-off time without a day cannot have a line: the sync fails.
    auto none = PowerTask("poweroff", SCHED_STATE_ENABLED, "0000000", 4, 0);
    EXPECT_EQ(AutoPowerTaskCreate(none.get()), -1);
    // The id is already set although the create fails: 9 000 04 00, with an empty weekday mask. A
    // caller must go by the return value, not by the id.
    EXPECT_EQ(none->id, 90000400);
    // The whole log is searched, as the test does not depend on the order of the two messages.
    // Only the start of each is compared, up to the error code.
    bool syncFailed = false, errorLogged = false;
    for (const std::string &t : sb.SyslogTexts()) {
        syncFailed = syncFailed || t.rfind("sync power hw failed. [0x0D00 ", 0) == 0;
        errorLogged = errorLogged || t.rfind("Set Power Off Schedule ERROR! [0x0D00 ", 0) == 0;
    }
    EXPECT_TRUE(syncFailed);
    EXPECT_TRUE(errorLogged);
    cron.Check(sb);
}

TEST(PowerBackend, StatusRunsThePowerOffCheck) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    sb.PlaceProgram(VEXO_POWEROFF_CHECK, "#!/bin/sh\nexit 3\n");
    VEXO_SANDBOX_BODY(sb);
    auto t = PowerTask("poweroff", 1, "1111111", 1, 1);
    int code = 0;
    char comment[8] = "x";
    ASSERT_EQ(AutoPowerTaskStatus(t.get(), &code, comment, sizeof comment), 0);
    // A check that exits with 3 gives code 7 and its exit status as text in the comment; an exit
    // status of 0 gives code 3 and an empty comment.
    EXPECT_EQ(code, 7);
    EXPECT_STREQ(comment, "3");
    WriteText(VEXO_POWEROFF_CHECK, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(AutoPowerTaskStatus(t.get(), &code, comment, sizeof comment), 0);
    EXPECT_EQ(code, 3);
    EXPECT_STREQ(comment, "");
    WriteText(VEXO_POWEROFF_CHECK, "#!/bin/sh\nexit 9\n");
    for (const char *args : {"poweron", "PowerOff", ""}) {  // nothing to run: done
        snprintf(t->app_args, sizeof t->app_args, "%s", args);
        // Filled again on each round, so the empty string below proves that the call cleared it.
        // Had the check been run, its exit status 9 would appear there.
        snprintf(comment, sizeof comment, "x");
        ASSERT_EQ(AutoPowerTaskStatus(t.get(), &code, comment, sizeof comment), 0);
        EXPECT_EQ(code, 3);
        EXPECT_STREQ(comment, "");
    }
    // A comment buffer of size 0 is refused, as is a missing task.
    EXPECT_EQ(AutoPowerTaskStatus(t.get(), &code, comment, 0), -1);
    EXPECT_EQ(AutoPowerTaskStatus(nullptr, &code, comment, 8), -1);
}

TEST(PowerBackend, InitFillsTheRecord) {
    VEXO_SCHED_BACKEND b;
    memset(&b, 0, sizeof b);
    // The id belongs to the caller: init fills in the name and the functions but must leave this
    // as it was.
    b.id = -3;
    ASSERT_EQ(vexoautopower_init("vexoautopower", &b), 0);
    EXPECT_EQ(b.id, -3);
    EXPECT_STREQ(b.name, "vexoautopower");
    EXPECT_EQ(b.sync, &AutoPowerSync);
    EXPECT_EQ(b.create, &AutoPowerTaskCreate);
    EXPECT_EQ(b.edit, &AutoPowerTaskEdit);
    EXPECT_EQ(b.del, &AutoPowerTaskDelete);
    EXPECT_EQ(b.get_default, &AutoPowerTaskGetDefault);
    EXPECT_EQ(b.owns_id, &AutoPowerOwnsID);
    EXPECT_EQ(b.get_by_id, &AutoPowerTaskGetByID);
    EXPECT_EQ(b.status, &AutoPowerTaskStatus);
    EXPECT_EQ(b.list, &AutoPowerTaskList);
    VEXO_SCHED_BACKEND other;
    // Zeroed so that the null name below shows that a refused init left it unset.
    memset(&other, 0, sizeof other);
    EXPECT_EQ(vexoautopower_init("vexoschedule", &other), -1);
    EXPECT_EQ(other.name, nullptr);
    EXPECT_EQ(vexoautopower_init(nullptr, &other), -1);
    EXPECT_EQ(vexoautopower_init("vexoautopower", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

}  // namespace
