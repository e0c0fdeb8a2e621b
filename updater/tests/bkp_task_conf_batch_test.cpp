// The row that moves the backup tasks' crontab schedules into scheduler tasks
// against the same row made task by task (each task's files read and written
// on their own): the same task files, crontab, settings files, log lines and
// plug-in runs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../libconfigupdate/config_handlers.h"
#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "task_row_test_util.h"
#include "vexo/backup.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"

namespace {

using rowtest::kMaster;
using rowtest::kPluginLog;
using rowtest::kWork;


struct App {
    const char *file, *program, *format;
};
constexpr App kApps[] = {
    {"/etc/vexolocalbkp.conf", "/usr/vexo/bin/vexolocalbkp", "%s -a \"%s\""},
    {"/etc/vexonetbkp.conf", "/usr/vexo/bin/vexonetbkp", "%s -a \"%s\""},
    {"/etc/vexonetbkps3.conf", "/usr/vexo/bin/vexonetbkps3", "%s --s3add \"%s\""},
    {"/usr/vexo/etc/lunbkp/lunbkptask.conf", "/usr/vexo/bin/vexolunbkp", "%s --eq \"%s\""},
};

std::string Cmd(const App &app, const std::string &section) {
    char cmd[1024];
    snprintf(cmd, sizeof cmd, app.format, app.program, section.c_str());
    return cmd;
}

// The row as made task by task, kept as the reference.
int RowTaskByTask() {
    for (int type = 0; type < 4; ++type) {
        VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
        if (VLIBCFileEnumSection(kApps[type].file, &list) > 0) {
            for (int i = 0; i < list->nItem; ++i) {
                const char *section = VLIBCSzListGet(list, i);
                int t = type;
                if (type == 3) {
                    VEXO_LUNBKP_TASK task{};
                    if (VEXOLunBkpTaskConfigGet(section, &task) <= 0) {
                        syslog(LOG_ERR, "updater_lib:0 Failed to get task config, task = %s", section);
                        continue;
                    }
                    t = task.bkp_server[0] == '\0' && task.bkp_ip[0] == '\0' ? 3 : 4;
                }
                if (strpbrk(section, "\"\\$`\n")) {
                    syslog(LOG_ERR, "updater_lib:0 Skip backup task [%s]: its name cannot stand in a command",
                           section);
                    continue;
                }
                BkpTaskSchedCreate(Cmd(kApps[type], section).c_str(), kApps[type].file, section, t);
            }
        }
        VLIBCSzListFree(list);
    }
    return 0;
}

// Crontab lines of every form the lookup meets, with the tasks that use them.
std::string CrontabLine(int i, const std::string &cmd) {
    static const char *const kForms[] = {"%d\t3\t*\t*\t*\troot\t%s\n", "%d\t2-20/3\t*\t*\t1,3,5\troot\t%s\n",
                                         "%d\t7\t*\t*\t0,6\troot\t%s --now\n", "%d\t123\t*\t*\t*\troot\t%s\n"};
    char line[1200];
    snprintf(line, sizeof line, kForms[i % 4], i % 60, cmd.c_str());
    return line;
}

// Forty-odd backup tasks over the four applications: most with a crontab
// line, some without, one with a line of a bad hour field, one already
// converted, a name met twice, one that cannot stand in a command, LUN tasks
// with and without a backup server, a comment and a second line for one
// command, task-runner lines and a task file with a gap in its ids and a
// section the task list cannot take (or no task file at all).
void PlaceFixture(bool taskFile) {
    std::string crontab = "SHELL=/bin/sh\n# 0\t3\t*\t*\t*\troot\t" + Cmd(kApps[0], "t0") + "\n" +
                          "1\t1\t*\t*\t*\troot\t/tmp/vexoschedtask --run id=1\n";
    for (int type = 0; type < 4; ++type) {
        std::string conf;
        for (int i = 0; i < 12 - 2 * type; ++i) {
            const std::string name = "t" + std::to_string(i);
            conf += "[" + name + "]\n\tdest=\"usb\"\n";
            if (type == 3) {
                conf += i % 3 ? "\tfull_path=\"public/lun\"\n" : "\tbkp_server=\"nas2\"\n";
            }
            if (i % 5 != 4) {
                crontab += CrontabLine(i + type, Cmd(kApps[type], name));
            }
        }
        if (type == 0) {
            conf += "[t2]\n\tdest=\"again\"\n[done]\n\tschedule_id=\"7\"\n[bad\"name]\n\tdest=\"x\"\n[empty]\n";
            // A key whose place in the pairs' table lies next to "schedule_id"'s.
            conf += "[retry]\n\tretry=\"3\"\n";
            crontab += CrontabLine(1, Cmd(kApps[0], "t1")) + CrontabLine(2, Cmd(kApps[0], "done")) +
                       CrontabLine(0, Cmd(kApps[0], "retry"));
        }
        coretest::WriteText(kApps[type].file, conf);
    }
    crontab += "9\t9\t*\t*\t*\troot\t/bin/true\n";
    coretest::WriteText("/etc/crontab", crontab);
    unlink(kWork);
    unlink(kMaster);
    if (taskFile) {
        std::string tasks = "# scheduled tasks\n";
        for (int id : {1, 2, 4}) {
            tasks += "[" + std::to_string(id) + "]\n\tid=\"" + std::to_string(id) +
                     "\"\n\tname=\"old\"\n\tstate=\"enabled\"\n\ttype=\"daily\"\n\trun hour=\"1\"\n";
        }
        tasks += "[6]\n\tid=\"6\"\n\ttype=\"nonsense\"\n\trun hour=\"99\"\n";
        coretest::WriteText(kWork, tasks);
        coretest::WriteText(kMaster, tasks);
    }
    unlink(kPluginLog);
}

struct Outcome {
    int rc;
    std::string master, work, crontab;
    std::vector<std::string> confs, plugins, logs;
};

Outcome RunRow(vexotest::Sandbox &sb, bool taskFile, bool taskByTask) {
    Outcome o;
    PlaceFixture(taskFile);
    const size_t logged = sb.SyslogTexts().size();
    o.rc = taskByTask ? RowTaskByTask() : UpdateBkpTaskConf();
    o.master = coretest::ReadText(kMaster);
    o.work = coretest::ReadText(kWork);
    o.crontab = coretest::ReadText("/etc/crontab");
    for (const App &app : kApps) {
        o.confs.push_back(coretest::ReadText(app.file));
    }
    o.plugins = rowtest::PluginLines();
    o.logs = rowtest::SyslogSince(sb, logged);
    return o;
}

std::vector<std::string> WithoutListSkips(const std::vector<std::string> &logs) {
    std::vector<std::string> out;
    for (const std::string &line : logs) {
        if (line.find("sched_task_hash") == std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

TEST(BkpTaskConfBatch, LeavesWhatTheTaskByTaskRowLeaves) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc/lunbkp");
    sb.MakeDir("/var/run");
    rowtest::PlaceRecordingPlugin(sb, "task_create");
    VEXO_SANDBOX_BODY(sb);
    for (const bool taskFile : {true, false}) {
        SCOPED_TRACE(taskFile ? "with a task file" : "without a task file");
        const Outcome want = RunRow(sb, taskFile, true);
        const Outcome got = RunRow(sb, taskFile, false);
        EXPECT_EQ(got.rc, want.rc);
        EXPECT_EQ(got.master, want.master);
        EXPECT_EQ(got.work, want.work);
        EXPECT_EQ(got.crontab, want.crontab);
        EXPECT_EQ(got.confs, want.confs);
        EXPECT_EQ(got.plugins, want.plugins);
        // The section the list cannot take is logged at every list, and the
        // batch syncs the crontab (listing the tasks) once instead of after
        // every new task: those lines come fewer times; all others match.
        EXPECT_EQ(WithoutListSkips(got.logs), WithoutListSkips(want.logs));
        if (!taskFile) {
            EXPECT_EQ(got.logs, want.logs);
        }
        // 23 of the 37 named tasks have a line that reads as a schedule,
        // the first of the name met twice among them.
        EXPECT_EQ(want.plugins.size(), 23u);
        EXPECT_NE(want.work.find("[3]\n"), std::string::npos);
        EXPECT_EQ(want.crontab.find("\n0\t3\t*\t*\t*\troot\t/usr/vexo/bin/vexolocalbkp -a \"t0\"\n"), std::string::npos)
            << want.crontab;
        EXPECT_NE(want.crontab.find("\troot\t/usr/vexo/bin/vexolocalbkp -a \"t1\"\n"), std::string::npos)
            << "the second line of a command stays";
    }
}

}  // namespace
