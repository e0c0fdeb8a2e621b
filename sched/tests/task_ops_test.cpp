// The public task operations over the back-end table, with the
// "task_scheduler" plug-ins recording what they are told.
#include <string.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "sandbox/sandbox.h"
#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexoautopower.h"
#include "vexoschedsetter.h"
#include "vlibc/err.h"
#include "vlibc/file.h"

namespace {

using schedtest::ReadText;
using Env = std::map<std::string, std::string>;

// Lets a task from VEXOSchedTaskAlloc be freed by its matching call, also when an assertion leaves
// the test early.
struct TaskDeleter {
    void operator()(VEXO_SCHED_TASK *t) const { VEXOSchedTaskFree(t); }
};
using Owned = std::unique_ptr<VEXO_SCHED_TASK, TaskDeleter>;

// A plug-in that writes the operation's variables to /tmp/<event><stage>.
std::string Recorder(const std::string &event) {
    // The version query is answered and ends at once, so it leaves no file. Any other call has the
    // stage as its first argument: task_edit with --pre writes /tmp/task_edit--pre. Each run
    // overwrites the file, so only the last one is seen.
    return "#!/bin/sh\nif [ \"$1\" = --sdk-mod-ver ]; then echo 1.0; exit 0; fi\n"
           "env | grep -E '^(ORG_|NEW_|RESULT=)' | sort > /tmp/" + event + "$1\n";
}

// What a plug-in stage saw; empty when it did not run.
Env Seen(const std::string &file) {
    Env env;
    std::istringstream in(ReadText("/tmp/" + file));
    for (std::string l; std::getline(in, l);) {
        // The split is at the first equals sign, so a value may contain more of them.
        env[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    }
    // Reading also removes the record, so a later call reports only runs since this one. Some
    // calls below are made just for that.
    unlink(("/tmp/" + file).c_str());
    return env;
}

// The search from position 0 matches only at the start of a key, so "ORG_" tells whether a task
// before the change was passed at all.
bool HasPrefix(const Env &env, const std::string &prefix) {
    for (const auto &[k, v] : env) {
        if (k.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// For messages whose beginning is known but whose tail, after the error code, is left open.
bool Logged(const vexotest::Sandbox &sb, const std::string &prefix) {
    for (const std::string &t : sb.SyslogTexts()) {
        if (t.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

void Fixture(vexotest::Sandbox &sb) {
    sb.MakeDir("/usr/vexo/etc");
    sb.WriteFile("/etc/crontab", "SHELL=/bin/sh\n");
    // One recorder is placed for each event, which is also why the plug-in set opened further down
    // holds exactly one script.
    sb.PlaceProgram("/usr/libexec/task_edit/rec", Recorder("task_edit"));
    sb.PlaceProgram("/usr/libexec/task_create/rec", Recorder("task_create"));
    schedtest::UseBiosShim(sb, "0xc0044bda 2\n");
    sb.WriteFile("/etc.defaults/vexoinfo.conf", "maxlanport=\"1\"\n");
}

TEST(TaskOps, CreateAndEditRunThePlugins) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // A new task comes with the defaults already loaded: nothing is stored yet, so its name uses
    // the free id 1 while its id stays -1.
    Owned t(VEXOSchedTaskAlloc());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->backend, -2);
    EXPECT_EQ(t->id, -1);
    EXPECT_STREQ(t->name, "Task 1");
    // Longer than the 31 characters a plug-in variable carries, yet short enough to be stored
    // whole; both are checked below.
    const std::string name40 = "A task named with forty characters, long";
    ASSERT_EQ(name40.size(), 40u);
    VEXOSchedTaskSetName(t.get(), name40.c_str());
    VEXOSchedTaskSetApp(t.get(), "VEXO.App");
    VEXOSchedTaskSetCmd(t.get(), "true");
    VEXOSchedTaskSetRunHour(t.get(), 4);
    VEXOSchedTaskSetRunMin(t.get(), 5);
    VEXOSchedTaskSetWeekly(t.get());
    VEXOSchedTaskSetWeek(t.get(), "0101010");
    // An id of -1 makes the save a create, and the new id is written back into the caller's task.
    // Saving the same task again would therefore be an edit.
    ASSERT_EQ(VEXOSchedTaskSave(t.get()), 0);
    EXPECT_EQ(t->id, 1);

    // A create runs after the fact only, with the new task alone.
    EXPECT_TRUE(Seen("task_create--pre").empty());
    Env post = Seen("task_create--post");
    // The whole map is compared, so an extra or missing variable fails too. The task id is already
    // 1 because the plug-in runs after the create.
    EXPECT_EQ(post, (Env{{"NEW_APP", "VEXO.App"},
                         {"NEW_BACKEND", "-2"},
                         {"NEW_DAY", "0"},
                         {"NEW_HOUR", "4"},
                         {"NEW_LAST_WORK_HOUR", "0"},
                         {"NEW_MIN", "5"},
                         {"NEW_MONTH", "0"},
                         {"NEW_NAME", name40.substr(0, 31)},
                         {"NEW_OWNER", "0"},
                         {"NEW_REPEAT_HOUR", "0"},
                         {"NEW_STATE", "1"},
                         {"NEW_TASK_ID", "1"},
                         {"NEW_TYPE", "2"},
                         {"NEW_WEEK", "0101010"},
                         {"NEW_YEAR", "0"},
                         {"RESULT", "0"}}));
    EXPECT_NE(ReadText("/etc/crontab").find("5\t4\t*\t*\t1,3,5\troot\t/tmp/vexoschedtask --run id=1\n"),
              std::string::npos);

    // An edit: the stored task before, the caller's after, both stages.
    Owned e(VEXOSchedTaskAlloc());
    ASSERT_TRUE(e);
    // With task 1 stored the default name moves on to "Task 2"; the load then replaces it with the
    // full stored name.
    EXPECT_STREQ(e->name, "Task 2");
    ASSERT_EQ(VEXOSchedTaskLoad(1, e.get()), 0);
    EXPECT_STREQ(e->name, name40.c_str());
    VEXOSchedTaskSetRunHour(e.get(), 9);
    VEXOSchedTaskSetName(e.get(), "Renamed");
    ASSERT_EQ(VEXOSchedTaskSave(e.get()), 0);
    // The old values come from the stored task and the new ones from the caller's, so both sets
    // are complete even before the edit is done.
    for (const char *stage : {"task_edit--pre", "task_edit--post"}) {
        SCOPED_TRACE(stage);
        Env env = Seen(stage);
        EXPECT_EQ(env["RESULT"], "0");
        EXPECT_EQ(env["ORG_HOUR"], "4");
        EXPECT_EQ(env["NEW_HOUR"], "9");
        EXPECT_EQ(env["ORG_NAME"], name40.substr(0, 31));
        EXPECT_EQ(env["NEW_NAME"], "Renamed");
        EXPECT_EQ(env["ORG_TASK_ID"], "1");
        EXPECT_EQ(env["NEW_TASK_ID"], "1");
        // That is 15 variables for the old task, 15 for the new one, and RESULT.
        EXPECT_EQ(env.size(), 31u);
    }
    EXPECT_TRUE(Seen("task_create--post").empty());
    Owned back(VEXOSchedTaskAlloc());
    ASSERT_EQ(VEXOSchedTaskLoad(1, back.get()), 0);
    EXPECT_EQ(back->run_hour, 9u);
    EXPECT_STREQ(back->name, "Renamed");

    // Power tasks go to their own back end.
    Owned p(VEXOSchedTaskAlloc());
    // The back end must be chosen before the load, because a load with id -1 fetches the defaults
    // of the back end named in the task.
    VEXOSchedTaskSetBackend(p.get(), VEXO_SCHED_BACKEND_AUTOPOWER);
    ASSERT_EQ(VEXOSchedTaskLoad(-1, p.get()), 0);
    EXPECT_STREQ(p->name, "Power");
    VEXOSchedTaskSetAppArgs(p.get(), "poweron");
    VEXOSchedTaskSetRunHour(p.get(), 7);
    VEXOSchedTaskSetRunMin(p.get(), 30);
    ASSERT_EQ(VEXOSchedTaskSave(p.get()), 0);
    // The power back end supplies its own id here; the first-free rule of the task file does not
    // apply.
    EXPECT_EQ(p->id, 71270730);
    EXPECT_EQ(Seen("task_create--post")["NEW_BACKEND"], "-3");
    EXPECT_EQ(ReadText(VEXO_AUTO_POWER_CONF), "[Power On schedule]\n25102110\n[Power Off schedule]\n");
    Owned pl(VEXOSchedTaskAlloc());
    // The load gets only the id, and the new task starts with back end -2, so the -3 below shows
    // that the owner was found from the id.
    ASSERT_EQ(VEXOSchedTaskLoad(71270730, pl.get()), 0);
    EXPECT_EQ(pl->backend, -3);
    EXPECT_STREQ(pl->name, "Poweron 0");
}

TEST(TaskOps, FailuresAndTheirPlugins) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);

    // An edit of a task nobody stores fails before any plug-in runs.
    Owned t(VEXOSchedTaskAlloc());
    ASSERT_TRUE(t);
    // Any id but -1 leads to an edit in these tests, and an edit first fetches the stored task,
    // which does not exist here.
    t->id = 7;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOSchedTaskSave(t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_TRUE(Logged(sb, "get task failed. id:[7] [0x2000 "));
    EXPECT_TRUE(Logged(sb, "Set task failed. [7] [0x2000 "));
    EXPECT_TRUE(Seen("task_edit--pre").empty());
    EXPECT_TRUE(Seen("task_edit--post").empty());
    EXPECT_FALSE(VLIBCFileExist("/tmp/scheduled_tasks"));

    // No back end with the task's id: the create plug-in still runs and sees -1.
    t->id = -1;
    // A create has no stored task to fetch, so the missing back end is noticed later than in the
    // edit above, and the post stage still reports the failure.
    t->backend = -9;
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOSchedTaskSave(t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_TRUE(sb.SyslogHas("No create backend (-9) is found for task [-1] "));
    Env post = Seen("task_create--post");
    EXPECT_EQ(post["RESULT"], "-1");
    EXPECT_EQ(post["NEW_BACKEND"], "-9");
    EXPECT_FALSE(HasPrefix(post, "ORG_"));

    // A stored task edited for a back end that does not exist: both stages run.
    t->backend = -2;
    ASSERT_EQ(VEXOSchedTaskSave(t.get()), 0);
    ASSERT_EQ(t->id, 1);
    // Drops the record of this successful create so that it cannot be taken for a later one.
    Seen("task_create--post");
    t->backend = -9;
    EXPECT_EQ(VEXOSchedTaskSave(t.get()), -1);
    EXPECT_TRUE(sb.SyslogHas("No edit backend (-9) is found for task [1] "));
    // Before the edit the result is still 0; only the post stage carries the -1.
    EXPECT_EQ(Seen("task_edit--pre")["RESULT"], "0");
    Env editPost = Seen("task_edit--post");
    EXPECT_EQ(editPost["RESULT"], "-1");
    EXPECT_EQ(editPost["ORG_BACKEND"], "-2");
    EXPECT_EQ(editPost["NEW_BACKEND"], "-9");

    // Loads.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOSchedTaskLoad(-2, t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VEXOSchedTaskLoad(1, nullptr), -1);
    struct Unknown {
        int id;
        int backend;
    } unknown[] = {{42, -2}, {71270730, -3}, {59999999, -2}};
    // None of these ids is stored, but the load still names the back end responsible for each: -3
    // for the id in the power range, -2 for the others. State and back end are given other values
    // first, so the results must come from the load.
    for (const Unknown &u : unknown) {
        SCOPED_TRACE(u.id);
        t->state = SCHED_STATE_ENABLED;
        t->backend = 0;
        VLIBCErrCodeSet(0);
        EXPECT_EQ(VEXOSchedTaskLoad(u.id, t.get()), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x2000);
        EXPECT_EQ(t->state, SCHED_STATE_NOTEXISTED);
        EXPECT_EQ(t->backend, u.backend);
        EXPECT_TRUE(sb.SyslogHas("No get_by_id backend is found for task [" + std::to_string(u.id) + "] "));
        EXPECT_TRUE(Logged(sb, "get task failed. [" + std::to_string(u.id) + "] [0x2000 "));
    }
    // Loading defaults picks the back end from the task itself, so an unknown one fails without
    // any id being looked up.
    t->backend = -7;
    EXPECT_EQ(VEXOSchedTaskLoad(-1, t.get()), -1);
    EXPECT_TRUE(Logged(sb, "No get_default backend (-7) is found for task ["));

    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOSchedTaskSave(nullptr), -1);
    EXPECT_EQ(VEXOSchedTaskFree(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST(TaskOps, BackendTableAndLists) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    Fixture(sb);
    VEXO_SANDBOX_BODY(sb);

    ASSERT_EQ(SchedBackendInit(), 0);
    // A second call must succeed and add nothing, which the count of 2 below confirms.
    ASSERT_EQ(SchedBackendInit(), 0);  // once
    int n = 0;
    VEXO_SCHED_BACKEND *table = SchedBackendTable(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(table[0].id, -2);
    EXPECT_STREQ(table[0].name, "vexoschedule");
    // This back end has no ownership test, while the power back end has one to claim its ids.
    EXPECT_EQ(table[0].owns_id, nullptr);
    EXPECT_EQ(table[1].id, -3);
    EXPECT_STREQ(table[1].name, "vexoautopower");
    EXPECT_EQ(table[1].owns_id, &AutoPowerOwnsID);

    VEXO_SCHED_TASK *list = VEXOSchedTaskAlloc();
    list->next = VEXOSchedTaskAlloc();
    // Frees the whole chain and clears the caller's pointer. That makes a second call on the now
    // empty list succeed, while a null address is an error.
    EXPECT_EQ(VEXOSchedTaskListFree(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(VEXOSchedTaskListFree(&list), 0);
    EXPECT_EQ(VEXOSchedTaskListFree(nullptr), -1);

    SCHED_TASK_PLUGIN plugin;
    // Zeroed so that the run further down can tell that the record was never initialised.
    memset(&plugin, 0, sizeof plugin);
    VEXO_SCHED_TASK task = {};
    VLIBCErrCodeSet(0);
    // At least one of the two tasks is needed. With only the first given, as in the successful
    // init below, the scripts get ORG_ variables and no NEW_ ones.
    EXPECT_EQ(SchedTaskPluginInit(&plugin, "task_edit", nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(sb.SyslogHas("Bad parameters"));
    EXPECT_EQ(SchedTaskPluginInit(nullptr, "task_edit", &task, nullptr), -1);
    EXPECT_EQ(SchedTaskPluginInit(&plugin, nullptr, &task, nullptr), -1);
    EXPECT_EQ(SchedTaskPluginRun(VLIBC_PLUGIN_POST, &plugin), -1);  // not initialised
    EXPECT_EQ(SchedTaskPluginRun(VLIBC_PLUGIN_POST, nullptr), -1);
    EXPECT_EQ(SchedTaskPluginExit(nullptr), -1);
    ASSERT_EQ(SchedTaskPluginInit(&plugin, "task_edit", &task, nullptr), 0);
    EXPECT_EQ(plugin.plugin.scripts->nItem, 1);
    EXPECT_EQ(SchedTaskPluginRun(VLIBC_PLUGIN_PRE, &plugin), 0);
    Env pre = Seen("task_edit--pre");
    EXPECT_EQ(pre["ORG_NAME"], "");
    EXPECT_FALSE(HasPrefix(pre, "NEW_"));
    EXPECT_EQ(SchedTaskPluginExit(&plugin), 0);
}

}  // namespace
