// The task-file back end: both task files, the ids, /etc/crontab and the status run.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cron_peer.h"
#include "sandbox/sandbox.h"
#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexosched.h"
#include "vexoschedsetter.h"
#include "vlibc/file.h"

namespace {

using schedtest::NewTask;
using schedtest::ReadText;
using schedtest::Task;
using schedtest::WriteText;

// A successful create or edit is expected to leave these two files equal byte for byte; a delete
// is expected to leave the same sections in both.
constexpr char kWork[] = "/tmp/scheduled_tasks";
constexpr char kMaster[] = "/usr/vexo/etc/scheduled_tasks";
// It holds no runner line, so whatever a sync adds can be told apart from what was there before.
constexpr char kForeign[] = "SHELL=/bin/sh\n17 3 * * * root /bin/true\n";

// The start date set here is what the once and yearly crontab lines take their day and month from.
// With id -1 the name becomes "Task -1", so a test that wants the name a create fills in must
// empty it first.
Task MakeTask(int id, int type, unsigned hour, unsigned min, const char *cmd = "echo hi") {
    Task t = NewTask();
    t->id = id;
    t->type = type;
    t->state = SCHED_STATE_ENABLED;
    t->run_hour = hour;
    t->run_min = min;
    t->start_year = 2024;
    t->start_month = 12;
    t->start_day = 24;
    snprintf(t->week, sizeof t->week, "1111111");
    snprintf(t->name, sizeof t->name, "Task %d", id);
    snprintf(t->cmd, sizeof t->cmd, "%s", cmd);
    return t;
}

// Appends the section of a task to a task file.
void Store(const char *file, const VEXO_SCHED_TASK *t) {
    // The hash goes to the conversion by address, so the pointer freed at the end is the one the
    // conversion left in h.
    VLIBC_SZHASH *h = VLIBCSzHashAlloc(512);
    ASSERT_EQ(SchedTaskToHash(&h, t), 0);
    // The section name is the decimal id, which is what Sections() gives back. A failed assertion
    // here returns from Store only; the calling test goes on.
    ASSERT_EQ(VLIBCFileAddSection(file, std::to_string(t->id).c_str(), h, nullptr), 1);
    VLIBCSzHashFree(h);
}

// Sections are appended in the order given, without sorting, and nothing already in the file is
// removed. Callers that need a fresh set must unlink the file first.
void StoreIds(const char *file, std::vector<int> ids) {
    for (int id : ids) {
        Store(file, MakeTask(id, SCHED_TYPE_DAILY, 3, 0).get());
    }
}

// The list starts out null, so it holds stored tasks only, in the order the back end returns them.
// The returned count must match the number of nodes, so a -1 result also fails here.
std::vector<int> ListedIds() {
    VEXO_SCHED_TASK *list = nullptr;
    int n = ScheduleTaskList(&list, nullptr);
    std::vector<int> ids;
    for (VEXO_SCHED_TASK *t = list; t; t = t->next) {
        ids.push_back(t->id);
    }
    EXPECT_EQ(n, int(ids.size()));
    ScheduleTaskListRelease(list);
    return ids;
}

// Names come back in file order. A file that is missing or cannot be read gives an empty vector,
// the same as a file without sections.
std::vector<std::string> Sections(const char *file) {
    VLIBC_SZLIST *l = VLIBCSzListAlloc(512);
    std::vector<std::string> names;
    if (VLIBCFileEnumSection(file, &l) > 0) {
        for (int i = 0; i < l->nItem; ++i) {
            names.emplace_back(VLIBCSzListGet(l, i));
        }
    }
    VLIBCSzListFree(l);
    return names;
}

// Makes the master's directory but neither task file, so a test starts with no stored task unless
// it adds one. It runs before VEXO_SANDBOX_BODY, and the paths are written as the body will see
// them.
void Fixture(vexotest::Sandbox &sb) {
    sb.MakeDir("/usr/vexo/etc");
    sb.WriteFile("/etc/crontab", kForeign);
}

// With neither task file present, the operations must behave as on an empty store and not report
// an error.
TEST(TaskFile, NothingStoredWithoutAWorkingCopy) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(ListedIds(), std::vector<int>{});
    int id = 0;
    ASSERT_EQ(ScheduleTaskNextID(&id), 0);
    EXPECT_EQ(id, 1);
    auto t = NewTask();
    // The result has three values across these tests: 1 for a task found, 0 for no such task, and
    // -1 for a section that is there but does not convert.
    EXPECT_EQ(ScheduleTaskGetByID(3, t.get()), 0);
    EXPECT_EQ(t->state, SCHED_STATE_NOTEXISTED);
    // The back end id is filled in even when no task was found.
    EXPECT_EQ(t->backend, -2);
    EXPECT_EQ(ScheduleTaskDelete(3), 0);
    // Neither the reads nor a delete that finds nothing may leave a working copy behind.
    EXPECT_FALSE(VLIBCFileExist(kWork));
    EXPECT_EQ(ReadText("/etc/crontab"), kForeign);  // no sync without a change
}

TEST(TaskFile, NextIdIsTheFirstFreeOne) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        std::vector<int> ids;
        int want;
    };
    // A gap wins over the highest id plus one, and file order does not matter: {1, 2, 4} and {4,
    // 1, 2} both give 3. The last case stores the largest int, where adding one to the highest id
    // would overflow.
    for (const Case &c : {Case{{2, 3}, 1}, Case{{1, 2, 4}, 3}, Case{{1, 2, 3}, 4}, Case{{1}, 2},
                          Case{{4, 1, 2}, 3}, Case{{2147483647}, 1}}) {
        // Without this the ids of the previous case would still be in the file.
        unlink(kWork);
        StoreIds(kWork, c.ids);
        int id = 0;
        ASSERT_EQ(ScheduleTaskNextID(&id), 0);
        EXPECT_EQ(id, c.want);
    }
    unlink(kWork);
    StoreIds(kWork, {1, 2147483647});
    int id = 0;
    ASSERT_EQ(ScheduleTaskNextID(&id), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(ScheduleTaskNextID(nullptr), -1);
}

// Create, edit and delete with no task file, with the master only and with both.
TEST(TaskFile, WritesKeepBothFilesAlike) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    schedtest::CronPeer cron;
    enum { kNone, kMasterOnly, kBoth };
    // The three starts must lead to the same result. With the master only, the write has to pick
    // up the master's tasks, since there is no working copy to extend.
    for (int start : {kNone, kMasterOnly, kBoth}) {
        SCOPED_TRACE(start);
        unlink(kWork);
        unlink(kMaster);
        std::vector<std::string> others;
        if (start != kNone) {
            // Ids 2 and 3 leave 1 free, so the new task gets id 1 in all three rounds, while its
            // section still lands after theirs: 2, 3, 1.
            StoreIds(kMaster, {2, 3});
            others = {"2", "3"};
        }
        if (start == kBoth) {
            WriteText(kWork, ReadText(kMaster));
        }
        // Id -1 asks the create for a new id, and the emptied name asks for a default one. The
        // command spans two lines to show that its newline survives the round trip through the
        // file.
        auto t = MakeTask(-1, SCHED_TYPE_DAILY, 8, 15, "tar -czf /a.tgz /b\nrm -f /b");
        t->name[0] = '\0';
        ASSERT_EQ(ScheduleTaskCreate(t.get()), 0);
        EXPECT_EQ(t->id, 1);
        EXPECT_STREQ(t->name, "Task 1");
        std::string text = ReadText(kWork);
        EXPECT_EQ(text, ReadText(kMaster));
        std::vector<std::string> want = others;
        want.push_back("1");
        EXPECT_EQ(Sections(kWork), want);
        EXPECT_NE(text.find("\n[1]\n"), std::string::npos);
        // The command is stored encoded on a single line, so its newline cannot break the
        // key=value layout of the section.
        EXPECT_NE(text.find("\ncmd=dGFyIC1jemYgL2EudGd6IC9iCnJtIC1mIC9i\n"), std::string::npos);
        // Run time 8:15 of a daily task gives minute 15, hour 8 and three stars.
        EXPECT_NE(ReadText("/etc/crontab").find("15\t8\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=1\n"),
                  std::string::npos);

        auto got = NewTask();
        ASSERT_EQ(ScheduleTaskGetByID(1, got.get()), 1);
        EXPECT_STREQ(got->cmd, t->cmd);
        EXPECT_EQ(got->backend, -2);
        // The next trigger time is worked out for a task that is read back; MakeTask never set it.
        EXPECT_STRNE(got->next_trigger_time, "");

        VEXOSchedTaskSetEnable(t.get(), 0);
        ASSERT_EQ(ScheduleTaskEdit(t.get()), 0);
        // The newline in the search text ends the id, so a longer id that starts with 1 would not
        // match.
        EXPECT_EQ(ReadText("/etc/crontab").find("id=1\n"), std::string::npos);  // disabled: no line
        EXPECT_EQ(ReadText(kWork), ReadText(kMaster));
        cron.Keep();

        ASSERT_EQ(ScheduleTaskDelete(1), 1);
        EXPECT_EQ(Sections(kWork), others);
        EXPECT_EQ(Sections(kMaster), others);
        // The same delete again finds nothing and returns 0, which is not an error.
        EXPECT_EQ(ScheduleTaskDelete(1), 0);
        // A delete with the master only removes the task there too.
        if (start == kMasterOnly) {
            // The master still holds 2 and 3 here. The delete must find task 3 there and write the
            // remaining section to both files, which brings the working copy back.
            unlink(kWork);
            ASSERT_EQ(ScheduleTaskDelete(3), 1);
            EXPECT_EQ(Sections(kMaster), std::vector<std::string>{"2"});
            EXPECT_EQ(Sections(kWork), std::vector<std::string>{"2"});
        }
        struct stat st;
        // The per-process copy must be gone after the writes. Here lstat is used because stat
        // would miss a dangling link left at that name.
        EXPECT_NE(lstat(("/tmp/scheduled_tasks.tmp." + std::to_string(getpid())).c_str(), &st), 0);
    }
    cron.Check(sb);
}

// The per-process copy never writes through something placed at its name.
TEST(TaskFile, TheTemporaryCopyIsMadeAfresh) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    sb.WriteFile("/etc/target", "keep\n");
    VEXO_SANDBOX_BODY(sb);
    std::string temp = "/tmp/scheduled_tasks.tmp." + std::to_string(getpid());
    // The name depends only on the pid, so the link can be put there before the create makes its
    // copy. Writing through it would change /etc/target.
    ASSERT_EQ(symlink("/etc/target", temp.c_str()), 0);
    StoreIds(kWork, {1});
    ASSERT_EQ(ScheduleTaskCreate(MakeTask(-1, SCHED_TYPE_DAILY, 1, 2).get()), 0);
    EXPECT_EQ(ReadText("/etc/target"), "keep\n");
    EXPECT_EQ(Sections(kWork), (std::vector<std::string>{"1", "2"}));
}

// The per-process copy is root's alone whatever the umask (the copy program says what it found
// at its target), and another user's file at its name is replaced, never written into.
TEST(TaskFile, TheTemporaryCopyIsRootsAlone) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    sb.PlaceProgram("/usr/bin/cp", "#!/bin/sh\nstat -c '%n %a %u' \"$3\" >> /cp.log\ncat \"$2\" > \"$3\"\n");
    VEXO_SANDBOX_BODY(sb);
    // World-writable with the sticky bit, as /tmp usually is, so that another user's file at the
    // name is a realistic case.
    ASSERT_EQ(chmod("/tmp", 01777), 0);
    const std::string temp = "/tmp/scheduled_tasks.tmp." + std::to_string(getpid());
    WriteText(temp, "theirs\n");
    ASSERT_EQ(chmod(temp.c_str(), 0666), 0);
    ASSERT_EQ(lchown(temp.c_str(), 65534, 65534), 0);
    struct stat theirs;
    ASSERT_EQ(lstat(temp.c_str(), &theirs), 0);
    StoreIds(kWork, {1});
    // With no umask bits to help, the mode in the log is exactly the one the file was created
    // with. The old mask must be put back afterwards because it belongs to the whole process.
    const mode_t mask = umask(0);
    ASSERT_EQ(ScheduleTaskCreate(MakeTask(-1, SCHED_TYPE_DAILY, 1, 2).get()), 0);
    umask(mask);
    const std::string log = ReadText("/cp.log");
    EXPECT_NE(log.find(temp + " 600 0\n"), std::string::npos) << log;
    // Mode 666 here would mean that the other user's file had been kept and written into.
    EXPECT_EQ(log.find(temp + " 666"), std::string::npos) << log;
    EXPECT_EQ(Sections(kWork), (std::vector<std::string>{"1", "2"}));
    struct stat st;
    EXPECT_NE(lstat(temp.c_str(), &st), 0);
}

// The working copy in /tmp is never read from or written through an entry someone
// else placed at its name: the write starts from the master and leaves a plain file.
void PlantedWorkingCopyIsReplaced(bool fFifo) {
    vexotest::Sandbox sb;
    Fixture(sb);
    // The target is itself a valid task file, so following the link would show up as a section 7
    // in the results.
    sb.WriteFile("/etc/target", "[7]\nkeep=1\n");
    VEXO_SANDBOX_BODY(sb);
    StoreIds(kMaster, {3});
    if (fFifo) {
        // Opening a FIFO to read blocks until a writer comes, so code that opened it in the usual
        // way would hang here.
        ASSERT_EQ(mkfifo(kWork, 0600), 0);
    } else {
        ASSERT_EQ(symlink("/etc/target", kWork), 0);
    }
    ASSERT_EQ(ScheduleTaskCreate(MakeTask(-1, SCHED_TYPE_DAILY, 1, 2).get()), 0);
    EXPECT_EQ(ReadText("/etc/target"), "[7]\nkeep=1\n");
    struct stat st;
    // The check needs lstat: stat would follow a link left in place to the regular /etc/target and
    // the next check would pass wrongly.
    ASSERT_EQ(lstat(kWork, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The master's task is kept and nothing of the planted file is taken.
    std::vector<std::string> work = Sections(kWork);
    // One section comes from the master and one from the create; the master's stays first because
    // the new one is appended.
    EXPECT_EQ(work.size(), 2u);
    EXPECT_EQ(work.front(), "3");
    EXPECT_EQ(Sections(kMaster), work);
}

TEST(TaskFile, ALinkPlantedAtTheWorkingCopyIsReplaced) {
    VEXO_REQUIRE_SANDBOX();
    PlantedWorkingCopyIsReplaced(false);
}

TEST(TaskFile, AFifoPlantedAtTheWorkingCopyIsReplaced) {
    VEXO_REQUIRE_SANDBOX();
    PlantedWorkingCopyIsReplaced(true);
}

TEST(TaskFile, ASectionThatDoesNotConvertIsLeftOut) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    StoreIds(kWork, {1});
    // Section 2 has an owner that is not a number and section 3 holds nothing but an id. Both stay
    // in the file but are left out of the list.
    WriteText(kWork, ReadText(kWork) + "[2]\nid=2\nowner=abc\nname=x\n[3]\nid=3\n");
    StoreIds(kWork, {4});
    EXPECT_EQ(ListedIds(), (std::vector<int>{4, 1}));  // reverse file order
    EXPECT_TRUE(sb.SyslogHas("parm_table[11].fnFromHashStr failed."));
    int id = 0;
    // Only sections that convert count as taken. Of 1, 2, 3 and 4 those are 1 and 4, so the first
    // free id is 2.
    ASSERT_EQ(ScheduleTaskNextID(&id), 0);
    EXPECT_EQ(id, 2);  // handed out again
    auto t = NewTask();
    // The section exists but is unusable, which gives -1 and not the 0 of a missing task.
    EXPECT_EQ(ScheduleTaskGetByID(2, t.get()), -1);
    ASSERT_EQ(ScheduleTaskCreate(MakeTask(-1, SCHED_TYPE_DAILY, 1, 2).get()), 0);
    EXPECT_EQ(Sections(kWork), (std::vector<std::string>{"1", "2", "3", "4"}));  // replaced in place
    EXPECT_EQ(ListedIds(), (std::vector<int>{4, 2, 1}));

    // A filter keeps what it accepts; the list is appended to the caller's.
    VEXO_SCHED_TASK *list = NewTask().release();
    // The list now owns this node, and the release below frees it along with the nodes that the
    // call adds.
    list->id = 99;
    // The result counts only the nodes added: of the convertible tasks 1, 2 and 4 the filter drops
    // 2, so n is 2 although the list then has three nodes.
    int n = ScheduleTaskList(&list, [](const VEXO_SCHED_TASK *t) { return t->id != 2 ? 1 : 0; });
    EXPECT_EQ(n, 2);
    std::vector<int> ids;
    for (VEXO_SCHED_TASK *t = list; t; t = t->next) {
        ids.push_back(t->id);
    }
    EXPECT_EQ(ids, (std::vector<int>{99, 4, 1}));
    ScheduleTaskListRelease(list);
    EXPECT_EQ(ScheduleTaskList(nullptr, nullptr), -1);
}

TEST(TaskFile, DefaultsOfANewTask) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // Two stored tasks make 3 the next free id. It shows in the default name only; the id itself
    // stays -1 until a create assigns it.
    StoreIds(kWork, {1, 2});
    auto t = NewTask();
    // These two fields are set beforehand to show that the defaults leave them alone, while the
    // other fields checked below are overwritten.
    t->backend = -2;
    snprintf(t->next_trigger_time, sizeof t->next_trigger_time, "kept");
    ASSERT_EQ(ScheduleTaskGetDefault(t.get()), 0);
    EXPECT_EQ(t->id, -1);
    EXPECT_STREQ(t->name, "Task 3");
    EXPECT_EQ(t->start_year, 0u);
    EXPECT_EQ(t->start_month, 0u);
    EXPECT_EQ(t->start_day, 0u);
    EXPECT_STREQ(t->week, "1111111");
    EXPECT_STREQ(t->edit_dialog, "VEXO.KWD.TaskScheduler.EditDialog");
    EXPECT_EQ(t->state, SCHED_STATE_ENABLED);
    EXPECT_EQ(t->type, SCHED_TYPE_DAILY);
    EXPECT_EQ(t->listable, 1);
    EXPECT_STREQ(t->cmd, "");
    EXPECT_EQ(t->backend, -2);
    EXPECT_STREQ(t->next_trigger_time, "kept");
    EXPECT_EQ(ScheduleTaskGetDefault(nullptr), -1);
}

// Foreign lines stay as they are, the runner lines are rebuilt in id order.
TEST(CrontabSync, RebuildsTheRunnerLines) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/usr/vexo/etc");
    // The line for id 77 has no stored task and must go. The commented line goes too, because it
    // mentions the runner's path. The last line has no newline, so the sync must add one before it
    // appends its own lines.
    sb.WriteFile("/etc/crontab",
                 "SHELL=/bin/sh\n"
                 "0\t1\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=77\n"
                 "# old: /tmp/vexoschedtask\n"
                 "17 3 * * * root /bin/true\n"
                 "21 4 * * * root /bin/true",
                 0640);
    VEXO_SANDBOX_BODY(sb);
    schedtest::CronPeer cron;
    // A group other than root's shows that the rewritten file takes over the old ownership and not
    // that of the process.
    ASSERT_EQ(chown("/etc/crontab", 0, 42), 0);
    std::vector<Task> tasks;
    // Task 9 is stored first, so the expected order by id cannot come from the file order.
    tasks.push_back(MakeTask(9, SCHED_TYPE_YEARLY, 6, 5));
    tasks.push_back(MakeTask(1, SCHED_TYPE_DAILY, 8, 0));
    // Every 3 hours from 8 up to and including 17 gives the hour list 8,11,14,17.
    tasks.back()->repeat_hour = 3;
    tasks.back()->last_work_hour = 17;
    tasks.push_back(MakeTask(2, SCHED_TYPE_DAILY, 8, 0));
    tasks.back()->repeat_hour = 3;
    // The last hour lies before the first, so no repeat fits and only hour 8 remains.
    tasks.back()->last_work_hour = 6;
    tasks.push_back(MakeTask(3, SCHED_TYPE_DAILY, 8, 0));
    tasks.push_back(MakeTask(4, SCHED_TYPE_DAILY, 9, 0));
    tasks.back()->state = SCHED_STATE_DISABLED;
    tasks.push_back(MakeTask(5, SCHED_TYPE_ONCE, 23, 59));
    tasks.push_back(MakeTask(6, SCHED_TYPE_WEEKLY, 7, 30));
    // Each character is a day, counted from 0 as cron does with Sunday, so the ones at positions
    // 1, 3 and 5 become "1,3,5".
    snprintf(tasks.back()->week, SCHED_WEEK_SIZE, "0101010");
    tasks.push_back(MakeTask(7, SCHED_TYPE_WEEKLY, 7, 30));
    // With no day chosen there is no time to run, so this task gets a log line and no crontab
    // line.
    snprintf(tasks.back()->week, SCHED_WEEK_SIZE, "0000000");
    tasks.push_back(MakeTask(8, SCHED_TYPE_MONTHLY, 0, 0));
    // A monthly task uses only the day of its start date; the month becomes a star.
    tasks.back()->start_day = 15;
    tasks.push_back(MakeTask(10, SCHED_TYPE_ONCE, 1, 1));
    // A task that runs once needs a full date, so a month and day of zero make it invalid.
    tasks.back()->start_month = tasks.back()->start_day = 0;
    tasks.push_back(MakeTask(11, SCHED_TYPE_DAILY, 24, 0));
    tasks.push_back(MakeTask(12, SCHED_TYPE_DAILY, 20, 0));
    tasks.back()->repeat_hour = 2;
    // The first hour, 20, is valid by itself, but a last hour above 23 still makes the whole
    // schedule invalid.
    tasks.back()->last_work_hour = 25;
    for (const Task &t : tasks) {
        Store(kWork, t.get());
    }
    ASSERT_EQ(ScheduleCrontabSync(), 0);
    const std::string want =
        "SHELL=/bin/sh\n"
        "17 3 * * * root /bin/true\n"
        "21 4 * * * root /bin/true\n"
        "0\t8,11,14,17\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=1\n"
        "0\t8\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=2\n"
        "0\t8\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=3\n"
        "59\t23\t24\t12\t*\troot\t/tmp/vexoschedtask --run id=5\n"
        "30\t7\t*\t*\t1,3,5\troot\t/tmp/vexoschedtask --run id=6\n"
        "0\t0\t15\t*\t*\troot\t/tmp/vexoschedtask --run id=8\n"
        "5\t6\t24\t12\t*\troot\t/tmp/vexoschedtask --run id=9\n";
    EXPECT_EQ(ReadText("/etc/crontab"), want);
    for (int id : {7, 10, 11, 12}) {
        EXPECT_TRUE(sb.SyslogHas("task [" + std::to_string(id) + "] has no valid schedule, no crontab line written."))
            << id;
    }
    struct stat st;
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 42u);
    // A second sync must recognise its own lines and replace them, not add them again.
    ASSERT_EQ(ScheduleCrontabSync(), 0);
    EXPECT_EQ(ReadText("/etc/crontab"), want);  // the same again
    cron.Keep();

    // Owner and mode are changed between two syncs to show that each one reads them afresh from
    // the file it replaces.
    ASSERT_EQ(chown("/etc/crontab", 1000, 1000), 0);
    ASSERT_EQ(chmod("/etc/crontab", 0600), 0);
    ASSERT_EQ(ScheduleCrontabSync(), 0);
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1000u);
    ASSERT_EQ(chown("/etc/crontab", 0, 0), 0);  // cron reads only a crontab of root
    cron.Check(sb);

    // Without a crontab, or with a directory there, the sync fails and changes nothing.
    unlink("/etc/crontab");
    // Cleared so that the code read below must come from this sync.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(ScheduleCrontabSync(), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    // A search with rfind from position 0 matches only at the start, which leaves the rest of the
    // message open.
    EXPECT_EQ(sb.SyslogTexts().back().rfind("sync task list failed. [0x0900 schedule_crontab_sync:", 0), 0u);
    ASSERT_EQ(mkdir("/etc/crontab", 0755), 0);
    EXPECT_EQ(ScheduleCrontabSync(), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    // A create whose sync fails reports failure itself, with its own log line.
    EXPECT_EQ(ScheduleTaskCreate(MakeTask(-1, SCHED_TYPE_DAILY, 1, 2).get()), -1);
    EXPECT_EQ(sb.SyslogTexts().back().rfind("sync crontab failed. [0x0900 ", 0), 0u);
    EXPECT_FALSE(VLIBCFileExist("/etc/crontab.tmp"));
}

// A forked child starts with the parent's value, so the recorder's count is right only while the
// parent's own count is 0.
volatile sig_atomic_t g_hups = 0;
void OnHup(int) { g_hups = g_hups + 1; }

// A child that counts the SIGHUPs it gets and tells the count when asked by SIGUSR1.
struct HupRecorder {
    // There is no destructor: a recorder must be ended by a single call of Hups(), which stops and
    // reaps the child and closes the pipe.
    pid_t pid = -1;
    int fds[2] = {-1, -1};
    HupRecorder() {
        EXPECT_EQ(pipe(fds), 0);
        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            signal(SIGHUP, OnHup);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            // Blocked before the ready byte is sent, so an early SIGUSR1 stays pending for sigwait
            // and does not kill the child.
            sigprocmask(SIG_BLOCK, &set, nullptr);
            (void)!write(fds[1], "r", 1);  // its handler is set and SIGUSR1 waits for it
            int sig = 0;
            sigwait(&set, &sig);
            // The count travels as one digit, so it is right for 0 to 9 only.
            char c = char('0' + g_hups);
            (void)!write(fds[1], &c, 1);
            // Leaves without running the exit handlers and test cleanup that the child copied from
            // its parent.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies gives end of file, where the read
        // would otherwise block for good.
        close(fds[1]);
        char ready = 0;
        EXPECT_EQ(read(fds[0], &ready, 1), 1);
        EXPECT_EQ(ready, 'r');
    }
    // If the child is gone, c keeps '?', which gives 15 and matches none of the expected counts.
    int Hups() {
        kill(pid, SIGUSR1);
        char c = '?';
        EXPECT_EQ(read(fds[0], &c, 1), 1);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        return c - '0';
    }
};

TEST(CrontabSync, SignalsTheProcessOfThePidFile) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    // The default action of SIGHUP would end the test. With this handler a stray signal is counted
    // and can be checked.
    signal(SIGHUP, OnHup);
    {
        HupRecorder rec;
        WriteText("/var/run/crond.pid", std::to_string(rec.pid) + "\n");
        ASSERT_EQ(ScheduleCrontabSync(), 0);
        EXPECT_EQ(rec.Hups(), 1);
    }
    EXPECT_FALSE(sb.SyslogHas("Failed to hup crond."));
    ASSERT_EQ(getpid(), 2);  // "1 2" would reach this process
    // None of these is a plain single pid. Passed on to kill, -1 would signal every process it may
    // reach, and taking just the first line of "2\n3\n" would hit this process. The sync still
    // returns 0, as a failed signal is only logged.
    for (const char *pid : {"-1\n", "1 2\n", "x\n", "2\n3\n"}) {
        SCOPED_TRACE(pid);
        HupRecorder rec;
        WriteText("/var/run/crond.pid", pid);
        ASSERT_EQ(ScheduleCrontabSync(), 0);
        EXPECT_EQ(rec.Hups(), 0);
        EXPECT_EQ(g_hups, 0);
        EXPECT_EQ(sb.SyslogTexts().back(), "Failed to hup crond.");
    }

    // cron's own pid file: the sync's signal makes it reread, and it goes on.
    if (access(schedtest::kCron, X_OK) == 0) {
        schedtest::CronPeer cron;
        ASSERT_TRUE(cron.Start());
        ASSERT_EQ(ScheduleTaskCreate(MakeTask(-1, SCHED_TYPE_DAILY, 4, 44).get()), 0);
        EXPECT_TRUE(cron.Stop());
        schedtest::CronPeer::ExpectNoErrors(sb);
    }
}

TEST(TaskStatus, RunsTheCommandThroughTheShell) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *cmd;
        int cb;
        int code;
        const char *comment;
    };
    // Code 3 is a clean exit, 7 a nonzero exit with the status as comment, and 6 a death by signal
    // with its number. The size includes the terminator, so "255" in 2 bytes becomes "2" and in 1
    // byte only the empty string fits. Status 127 is the shell's own for a command it cannot find.
    for (Case c : {Case{"true", 8, 3, ""}, Case{"exit 2", 8, 7, "2"}, Case{"kill -9 $$", 8, 6, "9"},
                   Case{"exit 255", 8, 7, "255"}, Case{"exit 255", 2, 7, "2"}, Case{"exit 2", 1, 7, ""},
                   Case{"echo a > /tmp/out; test -s /tmp/out", 8, 3, ""}, Case{"/no/such/program", 8, 7, "127"}}) {
        SCOPED_TRACE(c.cmd);
        auto t = MakeTask(1, SCHED_TYPE_DAILY, 1, 1, c.cmd);
        int code = -1;
        // The old text shows that the comment is emptied even when there is nothing to report.
        char comment[8] = "junk";
        // A result of 0 means that the command was run and judged, not that it succeeded.
        ASSERT_EQ(ScheduleTaskStatus(t.get(), &code, comment, c.cb), 0);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(comment, c.comment);
    }
    auto t = MakeTask(1, SCHED_TYPE_DAILY, 1, 1);
    int code;
    char comment[8];
    // A size of 0 leaves no room even for the terminator, so it is refused like a null pointer.
    EXPECT_EQ(ScheduleTaskStatus(t.get(), &code, comment, 0), -1);
    EXPECT_EQ(ScheduleTaskStatus(nullptr, &code, comment, 8), -1);
    EXPECT_EQ(ScheduleTaskStatus(t.get(), nullptr, comment, 8), -1);
}

TEST(ScheduleBackend, InitFillsTheRecord) {
    VEXO_SCHED_BACKEND b;
    memset(&b, 0, sizeof b);
    // The caller sets the id before the init, which must leave it as it is while it fills in the
    // name and functions.
    b.id = -2;
    ASSERT_EQ(vexoschedule_init("vexoschedule", &b), 0);
    EXPECT_EQ(b.id, -2);
    EXPECT_STREQ(b.name, "vexoschedule");
    EXPECT_EQ(b.sync, &ScheduleCrontabSync);
    EXPECT_EQ(b.create, &ScheduleTaskCreate);
    EXPECT_EQ(b.edit, &ScheduleTaskEdit);
    EXPECT_EQ(b.del, &ScheduleTaskDelete);
    EXPECT_EQ(b.get_default, &ScheduleTaskGetDefault);
    EXPECT_EQ(b.owns_id, nullptr);
    EXPECT_EQ(b.get_by_id, &ScheduleTaskGetByID);
    EXPECT_EQ(b.status, &ScheduleTaskStatus);
    EXPECT_EQ(b.list, &ScheduleTaskList);
    VEXO_SCHED_BACKEND other;
    memset(&other, 0, sizeof other);
    EXPECT_EQ(vexoschedule_init("vexoautopower", &other), -1);
    // A name that is not its own must leave the record untouched, so the zero from memset is still
    // there.
    EXPECT_EQ(other.name, nullptr);
    EXPECT_EQ(vexoschedule_init(nullptr, &other), -1);
    EXPECT_EQ(vexoschedule_init("vexoschedule", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

}  // namespace
