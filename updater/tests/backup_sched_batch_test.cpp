// The backup-schedule row and the share-list conversion against the same
// handlers made section by section (each section read from the file and
// written back on its own): the same files, log lines and plug-in runs.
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
#include "vexosched.h"
#include "vexoschedsetter.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

namespace {

using rowtest::kMaster;
using rowtest::kPluginLog;
using rowtest::kWork;

constexpr char kBackup[] = "/etc/vexolocalbkp.conf";
constexpr char kProgram[] = "/usr/vexo/bin/vexolocalbkp";
constexpr char kFormat[] = "%s -a \"%s\"";

// The row as made task by task, kept as the reference.
int RowTaskByTask(const char *szFile, const char *szProgram, const char *szFormat) {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    VEXO_SCHED_TASK *task = nullptr;
    int rc = 0;
    if (VLIBCFileEnumSection(szFile, &list) > 0) {
        for (int i = 0; i < list->nItem; ++i) {
            const char *section = VLIBCSzListGet(list, i);
            char value[1024] = {};
            if (VLIBCFileGetSectionValue(szFile, section, "schedule_id", value, sizeof(value)) != 0) {
                continue;
            }
            // strtol gives 0 for text without digits, so such a value is skipped together with "0"
            // and "-1".
            const long id = strtol(value, nullptr, 10);
            if (id <= 0) {
                continue;
            }
            // At most one task is held at a time. The one from the round before is freed here, and
            // the last one after the loop, whichever way the loop ends.
            VEXOSchedTaskFree(task);
            task = VEXOSchedTaskAlloc();
            // The load comes before the name check, so a section with an unusable name still ends
            // the row if its scheduler task is gone.
            if (!task || VEXOSchedTaskLoad(static_cast<int>(id), task) < 0) {
                syslog(LOG_ERR, "updater_lib:0 Failed to load schedule.");
                rc = -1;
                break;
            }
            char cmd[1024];
            // The name goes between double quotes in the command, where a quote, a backslash, a
            // dollar sign or a backtick still has a meaning to a shell, and a newline would split
            // the line.
            if (strpbrk(section, "\"\\$`\n")) {
                syslog(LOG_ERR, "updater_lib:0 Skip backup task [%s]: its name cannot stand in a command", section);
                continue;
            }
            snprintf(cmd, sizeof cmd, szFormat, szProgram, section);
            // The chain stops at the first failure, so a task that refuses a setting is not saved.
            // The return code stays 0 and the next section follows.
            if (VEXOSchedTaskSetCmd(task, cmd) < 0 || VEXOSchedTaskSetCanRunAppSameTime(task, 1) < 0 ||
                VEXOSchedTaskSetCanRunTaskSameTime(task, 1) < 0 || VEXOSchedTaskSave(task) < 0) {
                syslog(LOG_ERR, "updater_lib:0 Save task failed.");
            }
        }
    }
    VEXOSchedTaskFree(task);
    VLIBCSzListFree(list);
    return rc;
}

// Twenty-five scheduler tasks (a comment and a task no backup names among
// them) and the backup tasks that name them: one named twice, a section name
// met twice, one that cannot stand in a command, ids that are skipped.
void PlaceFixture(const std::string &extra) {
    std::string backup;
    coretest::WriteText(kWork, "# scheduled tasks\n");
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    auto *t = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    for (int i = 1; i <= 25; ++i) {
        memset(t, 0, sizeof *t);
        // The remainders keep the fields in range while varying them: task 24 gets state 0, type
        // 1, month 1, day 25 and the time 0:24.
        t->id = i;
        t->state = i % 4 ? 1 : 0;
        t->type = 1 + i % 4;
        snprintf(t->week, sizeof t->week, "0110100");
        t->start_month = 1 + i % 12;
        t->start_day = 1 + i % 28;
        t->run_hour = static_cast<unsigned>(i % 24);
        t->run_min = static_cast<unsigned>(i % 60);
        snprintf(t->name, sizeof t->name, "bkp %d", i);
        snprintf(t->app, sizeof t->app, "VEXO.KWD.BackupApp.LocalBackup");
        snprintf(t->cmd, sizeof t->cmd, "old-command %d", i);
        ASSERT_EQ(SchedTaskToHash(&hash, t), 0);
        ASSERT_EQ(VLIBCFileAddSection(kWork, std::to_string(i).c_str(), hash, nullptr), 1);
        // Task 25 gets no backup section, so its old command should survive the row.
        if (i <= 24) {
            backup += "[bkp " + std::to_string(i) + "]\n\tdest=\"usb\"\n\tschedule_id=\"" + std::to_string(i) + "\"\n";
        }
    }
    free(t);
    VLIBCSzHashFree(hash);
    // Task 5 is saved for [bkp 5] and again for [twice], whose command is the one that stays. Task
    // 8 is loaded for [bad"name] but not saved again, so it keeps the command of [bkp 8].
    backup += "[twice]\n\tschedule_id=\"5\"\n[none]\n\tschedule_id=\"-1\"\n[zero]\n\tschedule_id=\"0\"\n"
              "[nokey]\n\tdest=\"x\"\n[bad\"name]\n\tschedule_id=\"8\"\n[bkp 3]\n\tschedule_id=\"9\"\n" + extra;
    coretest::WriteText(kBackup, backup);
    coretest::WriteText(kMaster, coretest::ReadText(kWork));
    coretest::WriteText("/etc/crontab", "SHELL=/bin/sh\n17\t3\t*\t*\t*\troot\t/bin/true\n");
    // Plug-in lines of an earlier run must not be counted with those of the next.
    unlink(kPluginLog);
}

struct Outcome {
    int rc;
    std::string placed, master, work, crontab;
    std::vector<std::string> pre, post, logs;
};

Outcome RunRow(vexotest::Sandbox &sb, const std::string &extra, bool taskByTask) {
    Outcome o;
    PlaceFixture(extra);
    o.placed = coretest::ReadText(kWork);
    // The sandbox's log keeps growing over the runs, so its length before the row marks where this
    // run's lines begin.
    const size_t logged = sb.SyslogTexts().size();
    o.rc = taskByTask ? RowTaskByTask(kBackup, kProgram, kFormat) : UpdateBackupSchedSetting(kBackup, kProgram, kFormat);
    o.master = coretest::ReadText(kMaster);
    o.work = coretest::ReadText(kWork);
    o.crontab = coretest::ReadText("/etc/crontab");
    // Lines are split by their first word, so the order within the pre runs and within the post
    // runs is compared, but not how the two interleave.
    for (const std::string &line : rowtest::PluginLines()) {
        (line.rfind("--pre", 0) == 0 ? o.pre : o.post).push_back(line);
    }
    o.logs = rowtest::SyslogSince(sb, logged);
    return o;
}

TEST(BackupSchedBatch, LeavesWhatTheTaskByTaskRowLeaves) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc");
    sb.MakeDir("/var/run");
    rowtest::PlaceRecordingPlugin(sb, "task_edit");
    VEXO_SANDBOX_BODY(sb);
    // All tasks found; then a backup task naming a scheduler task that is
    // gone, which ends the row after the saves before it.
    for (const std::string extra : {"", "[lost]\n\tschedule_id=\"99\"\n[after]\n\tschedule_id=\"2\"\n"}) {
        const Outcome want = RunRow(sb, extra, true);
        const Outcome got = RunRow(sb, extra, false);
        EXPECT_EQ(got.rc, want.rc);
        EXPECT_EQ(got.master, want.master);
        EXPECT_EQ(got.work, want.work);
        EXPECT_EQ(got.crontab, want.crontab);
        EXPECT_EQ(got.pre, want.pre);
        EXPECT_EQ(got.post, want.post);
        EXPECT_EQ(got.logs, want.logs);
        EXPECT_EQ(want.pre.size(), 26u);  // 24 tasks, the one named twice, the section met twice
        EXPECT_NE(want.post.at(0).find("NEW_TASK_ID='1' "), std::string::npos) << want.post.at(0);
        // Two runs that both did nothing would also agree, so the reference must have changed the
        // file.
        EXPECT_NE(want.work, want.placed);
    }
}

// The share-list conversion made section by section, kept as the reference.
int ConvertSectionBySection(const char *szFile) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    int rc = 0;
    if (VLIBCFileEnumSection(szFile, &list) > 0) {
        for (int i = 0; i < list->nItem && rc == 0; ++i) {
            const char *section = VLIBCSzListGet(list, i);
            if (VLIBCFileGetSection(szFile, section, &hash) < 0) {
                rc = -1;
                break;
            }
            // A folder list already there wins, and the share list is then dropped unread. A
            // section with neither list ends the conversion, leaving the sections before it
            // converted.
            if (!VLIBCSzHashGetValue(hash, "bkp_folders")) {
                const char *shares = VLIBCSzHashGetValue(hash, "bkp_shares");
                if (!shares) {
                    rc = -1;
                    break;
                }
                std::string folders;
                // "photo,music,1" becomes "photo:/music:/1" here and gets its first slash below.
                // An empty share list stays empty instead of turning into "/".
                for (const char *p = shares; *p; ++p) {
                    folders += *p == ',' ? std::string(":/") : std::string(1, *p);
                }
                VLIBCSzHashSetValue(&hash, "bkp_folders", (*shares ? "/" + folders : folders).c_str());
            }
            VLIBCSzHashRemoveKey(hash, "bkp_shares");
            if (VLIBCFileSetSection(szFile, section, nullptr, hash, "\t%s=\"%s\"\n") < 0) {
                rc = -1;
            }
            // The hash is reused, so it is emptied to keep one section's keys out of the next.
            VLIBCSzHashClear(hash);
        }
    }
    VLIBCSzListFree(list);
    VLIBCSzHashFree(hash);
    return rc;
}

// Thirty tasks with share lists, folder lists or both, comments, a name met
// twice; then the same with a task that has neither list two thirds in.
TEST(BackupConfBatch, ConvertsAsSectionBySectionDoes) {
    const char *base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/bkpconf.XXXXXX";
    // mkdtemp writes the final name over the X's in place, hence the writable data().
    ASSERT_TRUE(mkdtemp(dir.data()));
    std::string text = "# backup tasks\n";
    for (int i = 1; i <= 30; ++i) {
        // The remainder makes tasks 28, 29 and 30 repeat the names "task 1", "task 2" and "task
        // 3", while 27 becomes "task 0".
        text += "[task " + std::to_string(i % 27) + "]\n\tdest=\"usb\"\n";
        if (i % 3 != 0) {
            text += "\tbkp_shares=\"photo,music," + std::to_string(i) + "\"\n";
        }
        if (i % 3 != 1) {
            text += "; kept\n\tbkp_folders=\"/kept" + std::to_string(i) + "\"\n";
        }
        // Tasks 7, 14 and 28 thereby hold the share key twice, the second time empty, and 21 has
        // an empty share list beside its folder list.
        if (i % 7 == 0) {
            text += "\tbkp_shares=\"\"\n";
        }
    }
    // [after] behind [broken] shows that both ways stop at the same place: its share list must be
    // left alike in both files.
    for (const std::string &start : {text, text + "[broken]\n\tdest=\"x\"\n[after]\n\tbkp_shares=\"a\"\n"}) {
        const std::string one = dir + "/one", batch = dir + "/batch";
        coretest::WriteText(one.c_str(), start);
        // Both conversions rewrite their file in place, so each needs its own copy.
        coretest::WriteText(batch.c_str(), start);
        EXPECT_EQ(ConvertBkpSharesToFolders(batch.c_str()), ConvertSectionBySection(one.c_str()));
        EXPECT_EQ(coretest::ReadText(batch.c_str()), coretest::ReadText(one.c_str()));
        // Must hold in the failing round too: the sections before [broken] have to be written even
        // though the call fails.
        EXPECT_NE(coretest::ReadText(batch.c_str()), start);
        unlink(one.c_str());
        unlink(batch.c_str());
    }
    rmdir(dir.c_str());
}

}  // namespace
