// The backup settings, task and schedule handlers, called in the body on
// settings files, crontabs and shares made by the test.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../../shares/tests/share_fixture.h"
#include "../libconfigupdate/config_handlers.h"
#include "vexosched.h"
#include "vexoschedgetter.h"
#include "vlibc/file.h"

namespace {

using coretest::ReadText;
using coretest::WriteText;

constexpr char kLocal[] = "/etc/vexolocalbkp.conf";
constexpr char kLun[] = "/usr/vexo/etc/lunbkp/lunbkptask.conf";

std::string Value(const char *file, const char *section, const char *key) {
    char buf[8192] = {};
    return VLIBCFileGetSectionValue(file, section, key, buf, sizeof(buf)) == 0 ? buf : "<none>";
}

// The fields of a scheduler task that the handlers set.
struct TaskView {
    // Stays false when the task cannot be allocated or loaded, which is how the tests check that
    // an id has no task.
    bool loaded = false;
    std::string name, cmd, app, appName, action, week;
    unsigned runHour = 0, runMin = 0, repeatHour = 0, lastWorkHour = 0, owner = 0;
    int weekly = 0, enabled = 0, appSame = 0, taskSame = 0, fromUi = 0, editName = 0, editOwner = 0;
};

// Copies the fields out and frees the task before returning, so a view stays valid while later
// handler calls change the scheduler. Both ways out free the task.
TaskView Load(int id) {
    TaskView v;
    VEXO_SCHED_TASK *t = VEXOSchedTaskAlloc();
    if (!t || VEXOSchedTaskLoad(id, t) < 0) {
        VEXOSchedTaskFree(t);
        return v;
    }
    char buf[1024];
    // The buffer is shared by the text getters and their results are not checked. Emptying it
    // first keeps a getter that writes nothing from handing back the text of the field before it.
    auto text = [&](int (*get)(char *, int, const VEXO_SCHED_TASK *)) {
        buf[0] = '\0';
        get(buf, sizeof(buf), t);
        return std::string(buf);
    };
    v.loaded = true;
    v.name = text(VEXOSchedTaskGetName);
    v.cmd = text(VEXOSchedTaskGetCmd);
    v.app = text(VEXOSchedTaskGetApp);
    v.appName = text(VEXOSchedTaskGetAppName);
    v.action = text(VEXOSchedTaskGetAction);
    v.week = text(VEXOSchedTaskGetWeek);
    VEXOSchedTaskGetRunHour(&v.runHour, t);
    VEXOSchedTaskGetRunMin(&v.runMin, t);
    VEXOSchedTaskGetRepeatHour(&v.repeatHour, t);
    VEXOSchedTaskGetLastWorkHour(&v.lastWorkHour, t);
    VEXOSchedTaskGetOwner(&v.owner, t);
    VEXOSchedTaskIsWeekly(&v.weekly, t);
    VEXOSchedTaskIsEnabled(&v.enabled, t);
    VEXOSchedTaskGetCanRunAppSameTime(&v.appSame, t);
    VEXOSchedTaskGetCanRunTaskSameTime(&v.taskSame, t);
    VEXOSchedTaskGetCanRunFromUI(&v.fromUi, t);
    VEXOSchedTaskGetCanEditName(&v.editName, t);
    VEXOSchedTaskGetCanEditOwner(&v.editOwner, t);
    VEXOSchedTaskFree(t);
    return v;
}

// Lays down the accounts, the share configuration and the folders. The tests call it before
// VEXO_SANDBOX_BODY and write their settings files after it. The shares text is appended behind
// the global section, so it has to consist of whole share sections.
void BackupSandbox(vexotest::Sandbox &sb, const std::string &shares = "") {
    accounttest::PlaceAccounts(sb, {{sharetest::kSmbConf, std::string(sharetest::kGlobal) + shares}});
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc/lunbkp");
    sb.MakeDir("/var/run");
}

TEST(BackupHandlers, ShareListsBecomeFolderLists) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BackupSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(ConvertBkpSharesToFolders(kLocal), 0) << "no file";
    // Each section is one case: a has a list to convert, b already has folders that must win over
    // its shares, c has an empty list, d has no list and makes the run fail, and e stands behind
    // the failure.
    WriteText(kLocal,
              "[a]\n\tbkp_shares=\"photo,music\"\n\tdest=\"usb\"\n"
              "[b]\n\tbkp_folders=\"/kept\"\n\tbkp_shares=\"x,y\"\n"
              "[c]\n\tbkp_shares=\"\"\n"
              "[d]\n\tdest=\"usb\"\n"
              "[e]\n\tbkp_shares=\"late\"\n");
    // The result is -1 although a, b and c are converted: sections done before the failure keep
    // their new form, as the values below show.
    EXPECT_EQ(ConvertBkpSharesToFolders(kLocal), -1);
    EXPECT_TRUE(sb.SyslogHas("Fail to convert bkp_share to bkp_folder in /etc/vexolocalbkp.conf"));
    EXPECT_EQ(Value(kLocal, "a", "bkp_folders"), "/photo:/music");
    EXPECT_EQ(Value(kLocal, "a", "bkp_shares"), "<none>");
    EXPECT_EQ(Value(kLocal, "a", "dest"), "usb");
    EXPECT_EQ(Value(kLocal, "b", "bkp_folders"), "/kept");
    EXPECT_EQ(Value(kLocal, "b", "bkp_shares"), "<none>");
    EXPECT_EQ(Value(kLocal, "c", "bkp_folders"), "");
    EXPECT_EQ(Value(kLocal, "e", "bkp_shares"), "late") << "after the failure nothing is touched";
    EXPECT_EQ(Value(kLocal, "e", "bkp_folders"), "<none>");

    // 4093 characters with the leading "/" are the most.
    const std::string fits(4092, 's');
    WriteText(kLocal, "[long]\n\tbkp_shares=\"" + fits + "\"\n");
    EXPECT_EQ(ConvertBkpSharesToFolders(kLocal), 0);
    EXPECT_EQ(Value(kLocal, "long", "bkp_folders"), "/" + fits);
    // One character more makes 4094 with the leading slash, which is refused.
    WriteText(kLocal, "[long]\n\tbkp_shares=\"" + fits + "s\"\n");
    EXPECT_EQ(ConvertBkpSharesToFolders(kLocal), -1);

    // The handler stops at the first file that fails.
    WriteText(kLocal, "[d]\n\tdest=\"usb\"\n");
    // This file could be converted by itself, so its unchanged value below shows that the handler
    // never reached it after the local file failed.
    WriteText("/etc/vexonetbkp.conf", "[n]\n\tbkp_shares=\"a\"\n");
    EXPECT_EQ(UpdateBkpConf(), -1);
    EXPECT_TRUE(sb.SyslogHas("Failed to UpdateLocalBkpConf"));
    EXPECT_EQ(Value("/etc/vexonetbkp.conf", "n", "bkp_shares"), "a");
    // Without the local file its step has nothing to do and succeeds, so the handler goes on to
    // the network file.
    unlink(kLocal);
    EXPECT_EQ(UpdateBkpConf(), 0);
    EXPECT_EQ(Value("/etc/vexonetbkp.conf", "n", "bkp_folders"), "/a");
}

TEST(BackupHandlers, CrontabSchedulesBecomeSchedulerTasks) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BackupSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    const std::string daily = "/usr/vexo/bin/vexolocalbkp -a \"daily\"";
    const std::string steps = "/usr/vexo/bin/vexonetbkp -a \"steps\"";
    // The first job runs at 0:00 on all seven days. The second runs at minute 30 of hours 2, 6,
    // 10, 14, 18 and 22 on days 1 and 3. The third belongs to no backup and has to survive.
    WriteText("/etc/crontab", "0\t0\t*\t*\t0,1,2,3,4,5,6\troot\t" + daily + "\n" +
                                  "30\t2-22/4\t*\t*\t1,3\troot\t" + steps + "\n" + "5\t5\t*\t*\t*\troot\t/bin/true\n");
    WriteText(kLocal, "[daily]\n\tdest=\"usb\"\n[none]\n\tdest=\"usb\"\n");
    WriteText("/etc/vexonetbkp.conf", "[steps]\n\tserver=\"x\"\n");

    // The command text is what ties the settings section to its crontab line, so it must equal the
    // line's command, quotes included. The last argument selects the kind of backup, seen below in
    // the application and action texts.
    EXPECT_EQ(BkpTaskSchedCreate(daily.c_str(), kLocal, "daily", 0), 0);
    EXPECT_EQ(Value(kLocal, "daily", "schedule_id"), "1");
    TaskView t = Load(1);
    ASSERT_TRUE(t.loaded);
    EXPECT_EQ(t.name, "daily");
    EXPECT_EQ(t.cmd, daily);
    EXPECT_EQ(t.app, "VEXO.KWD.BackupApp.LocalBackup");
    EXPECT_EQ(t.appName, "#backup:app_name#");
    EXPECT_EQ(t.action, "#tree:leaf_usbbkp#");
    EXPECT_EQ(t.week, "1111111");
    EXPECT_EQ(t.weekly, 1);
    EXPECT_EQ(t.enabled, 1);
    EXPECT_EQ(t.runHour, 0u);
    EXPECT_EQ(t.runMin, 0u);
    EXPECT_EQ(t.appSame, 1);
    EXPECT_EQ(t.taskSame, 1);
    EXPECT_EQ(t.fromUi, 0);
    EXPECT_EQ(t.editName, 0);
    EXPECT_EQ(t.editOwner, 0);
    // Hour step 0, end hour 0: the back end's defaults stay.
    TaskView defaults = Load(-1);
    EXPECT_EQ(t.repeatHour, defaults.repeatHour);
    EXPECT_EQ(t.lastWorkHour, defaults.lastWorkHour);

    EXPECT_EQ(BkpTaskSchedCreate(steps.c_str(), "/etc/vexonetbkp.conf", "steps", 1), 0);
    t = Load(2);
    // One digit for each weekday, beginning with day 0: days 1 and 3 of the crontab line set the
    // second and fourth digits.
    EXPECT_EQ(t.week, "0101000");
    // The hour field 2-22/4 is split up: the step 4 becomes the repeat interval and the end 22 the
    // last working hour.
    EXPECT_EQ(t.repeatHour, 4u);
    EXPECT_EQ(t.lastWorkHour, 22u);
    EXPECT_EQ(t.runMin, 30u);
    EXPECT_EQ(t.action, "#netbackup:netbkp_subject#");
    std::string crontab = ReadText("/etc/crontab");
    // The moved lines must leave the crontab, or cron would start the same backups beside the
    // scheduler.
    EXPECT_EQ(crontab.find("vexolocalbkp"), std::string::npos) << crontab;
    EXPECT_EQ(crontab.find("vexonetbkp"), std::string::npos) << crontab;
    EXPECT_NE(crontab.find("/bin/true"), std::string::npos);

    // No crontab line: -1 and no task.
    const std::string none = "/usr/vexo/bin/vexolocalbkp -a \"none\"";
    // A task without a schedule is no failure: the call returns 0, and the -1 is the id written to
    // the settings file.
    EXPECT_EQ(BkpTaskSchedCreate(none.c_str(), kLocal, "none", 0), 0);
    EXPECT_EQ(Value(kLocal, "none", "schedule_id"), "-1");
    EXPECT_FALSE(Load(3).loaded);

    // A second run keeps the ids it recorded.
    WriteText("/etc/crontab", "0\t1\t*\t*\t*\troot\t" + daily + "\n");
    // The crontab line is back with another hour, but the section already holds id 1. The recorded
    // id wins and no third task appears.
    EXPECT_EQ(BkpTaskSchedCreate(daily.c_str(), kLocal, "daily", 0), 0);
    EXPECT_EQ(Value(kLocal, "daily", "schedule_id"), "1");
    EXPECT_FALSE(Load(3).loaded);
}

// Every task of the four applications, in their order: a scheduler task for
// each crontab line, -1 without one, and a LUN task that cannot be read left
// alone.
TEST(BackupHandlers, TasksOfAllFourApplicationsMoveToTheScheduler) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BackupSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    // The hour on each backup line equals the id its task should get, 1 to 5. The loop below can
    // then compare runHour with the id and notice a schedule given to the wrong task.
    WriteText("/etc/crontab", "0\t1\t*\t*\t0,1,2,3,4,5,6\troot\t/usr/vexo/bin/vexolocalbkp -a \"daily\"\n"
                              "0\t2\t*\t*\t1\troot\t/usr/vexo/bin/vexonetbkp -a \"offsite\"\n"
                              "0\t3\t*\t*\t2\troot\t/usr/vexo/bin/vexonetbkps3 --s3add \"cloud\"\n"
                              "0\t4\t*\t*\t3\troot\t/usr/vexo/bin/vexolunbkp --eq \"l3\"\n"
                              "0\t5\t*\t*\t4\troot\t/usr/vexo/bin/vexolunbkp --eq \"l4\"\n"
                              "0\t6\t*\t*\t5\troot\t/bin/true\n");
    WriteText(kLocal, "[daily]\n\tdest=\"usb\"\n[none]\n\tdest=\"usb\"\n");
    WriteText("/etc/vexonetbkp.conf", "[offsite]\n\tserver=\"x\"\n");
    WriteText("/etc/vexonetbkps3.conf", "[cloud]\n\tbucket=\"b\"\n");
    // The address decides the kind of a LUN task: l3 has neither server nor address and becomes
    // type 0, while l4 has an address and becomes type 1. The section named empty has no keys, so
    // its configuration cannot be read.
    WriteText(kLun, "[empty]\n[l3]\n\tbkp_server=\"\"\n\tbkp_ip=\"\"\n[l4]\n\tbkp_server=\"\"\n\tbkp_ip=\"10.0.0.2\"\n");

    // The unreadable LUN task is logged and passed over; it does not turn the result into a
    // failure.
    EXPECT_EQ(UpdateBkpTaskConf(), 0);
    EXPECT_EQ(Value(kLocal, "daily", "schedule_id"), "1");
    // A task without a crontab line uses up no scheduler id, so the network task that follows gets
    // 2.
    EXPECT_EQ(Value(kLocal, "none", "schedule_id"), "-1");
    EXPECT_EQ(Value("/etc/vexonetbkp.conf", "offsite", "schedule_id"), "2");
    EXPECT_EQ(Value("/etc/vexonetbkps3.conf", "cloud", "schedule_id"), "3");
    EXPECT_EQ(Value(kLun, "l3", "schedule_id"), "4");
    EXPECT_EQ(Value(kLun, "l4", "schedule_id"), "5");
    EXPECT_EQ(Value(kLun, "l3", "dest_type"), "0");
    EXPECT_EQ(Value(kLun, "l4", "dest_type"), "1");
    // No id is recorded at all here, unlike the -1 of a readable task that merely has no schedule.
    EXPECT_EQ(Value(kLun, "empty", "schedule_id"), "<none>");
    EXPECT_TRUE(sb.SyslogHas("Failed to get task config, task = empty"));
    const struct {
        int id;
        const char *cmd, *action;
    } want[] = {
        {1, "/usr/vexo/bin/vexolocalbkp -a \"daily\"", "#tree:leaf_usbbkp#"},
        {2, "/usr/vexo/bin/vexonetbkp -a \"offsite\"", "#netbackup:netbkp_subject#"},
        {3, "/usr/vexo/bin/vexonetbkps3 --s3add \"cloud\"", "#netbackup:netbkp_s3_main_subject#"},
        {4, "/usr/vexo/bin/vexolunbkp --eq \"l3\"", "#lunbkp:local_lunbkp#"},
        {5, "/usr/vexo/bin/vexolunbkp --eq \"l4\"", "#lunbkp:net_lunbkp#"},
    };
    for (const auto &w : want) {
        TaskView t = Load(w.id);
        ASSERT_TRUE(t.loaded) << w.id;
        EXPECT_EQ(t.cmd, w.cmd) << w.id;
        EXPECT_EQ(t.action, w.action) << w.id;
        EXPECT_EQ(t.runHour, static_cast<unsigned>(w.id)) << w.id;
    }
    // Five backup lines make five tasks; a sixth would mean that the /bin/true line had been taken
    // over as well.
    EXPECT_FALSE(Load(6).loaded);
    const std::string crontab = ReadText("/etc/crontab");
    // Three words cover the four programs, because vexonetbkp is also the beginning of
    // vexonetbkps3.
    for (const char *gone : {"vexolocalbkp", "vexonetbkp", "vexolunbkp"}) {
        EXPECT_EQ(crontab.find(gone), std::string::npos) << gone << "\n" << crontab;
    }
    EXPECT_NE(crontab.find("/bin/true"), std::string::npos) << crontab;
}

TEST(BackupHandlers, LunTasksGetTheirDestinationKind) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    // The three shares lie on an internal volume, on a USB volume and on a path that is neither,
    // one for each way a share's location can be judged.
    BackupSandbox(sb, sharetest::PlainShare("public", "/volume1/public") +
                          sharetest::PlainShare("usbshare1", "/volumeUSB1/usbshare") +
                          sharetest::PlainShare("odd", "/srv/odd"));
    VEXO_SANDBOX_BODY(sb);
    WriteText("/etc/crontab", "0\t3\t*\t*\t6\troot\t/usr/vexo/bin/vexolunbkp --eq \"l3\"\n"
                              "0\t4\t*\t*\t6\troot\t/usr/vexo/bin/vexolunbkp --eq \"l4\"\n");
    WriteText(kLun, "[l3]\n\tfull_path=\"public/lun\"\n[l4]\n\tfull_path=\"x\"\n");
    // Neither section has a server or address, so the type written follows the last argument: 3
    // gives "0" and a local action, 4 gives "1" and a network action.
    EXPECT_EQ(BkpTaskSchedCreate("/usr/vexo/bin/vexolunbkp --eq \"l3\"", kLun, "l3", 3), 0);
    EXPECT_EQ(BkpTaskSchedCreate("/usr/vexo/bin/vexolunbkp --eq \"l4\"", kLun, "l4", 4), 0);
    EXPECT_EQ(Value(kLun, "l3", "dest_type"), "0");
    EXPECT_EQ(Value(kLun, "l4", "dest_type"), "1");
    EXPECT_EQ(Load(1).action, "#lunbkp:local_lunbkp#");
    EXPECT_EQ(Load(2).action, "#lunbkp:net_lunbkp#");
    EXPECT_EQ(Load(2).app, "VEXO.KWD.BackupApp.LUNBackup");

    // From here the second conversion is tested, from the numbers 0 and 1 to words. It works on a
    // fresh file, with a section for each outcome.
    const std::string tasks =
        "[net]\n\tdest_type=\"1\"\n"
        "[internal]\n\tdest_type=\"0\"\n\tfull_path=\"public/lun\"\n"
        "[usb]\n\tdest_type=\"0\"\n\tfull_path=\"usbshare1/lun\"\n"
        "[gone]\n\tdest_type=\"0\"\n\tfull_path=\"missing/lun\"\n"
        "[noshare]\n\tdest_type=\"0\"\n\tfull_path=\"public\"\n"
        "[odd]\n\tdest_type=\"0\"\n\tfull_path=\"odd/lun\"\n"
        "[word]\n\tdest_type=\"internal\"\n";
    WriteText(kLun, tasks);
    // A narrow mode is set so that the check further down can show that replacing the file keeps
    // it.
    ASSERT_EQ(chmod(kLun, 0600), 0);
    // A link planted at the copy's fixed name is not followed.
    WriteText("/tmp/victim", "victim\n");
    ASSERT_EQ(symlink("/tmp/victim", "/tmp/lunbkptask.conf"), 0);
    EXPECT_EQ(UpdateLunBkpDestType(), 0);
    EXPECT_EQ(ReadText("/tmp/victim"), "victim\n");
    // access() follows links and the victim file still exists, so a failure here means that the
    // link itself is gone.
    EXPECT_NE(access("/tmp/lunbkptask.conf", F_OK), 0);
    // Type 1 becomes network without a look at the path. For type 0 the part of full_path before
    // the slash names the share: public is internal, usbshare1 external, and a share that does not
    // exist counts as external. A path without a slash, a share outside the volumes and a value
    // that is already a word stay as they were.
    const std::map<std::string, std::string> want = {{"net", "network"},      {"internal", "internal"},
                                                     {"usb", "external"},     {"gone", "external"},
                                                     {"noshare", "0"},        {"odd", "0"},
                                                     {"word", "internal"}};
    for (const auto &[section, type] : want) {
        EXPECT_EQ(Value(kLun, section.c_str(), "dest_type"), type) << section;
    }
    struct stat st {};
    ASSERT_EQ(stat(kLun, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(sb.SyslogHas("unable to get share name"));
    EXPECT_TRUE(sb.SyslogHas("illegal value for dest_type"));

    // A second run: every converted word is illegal now, the file stays.
    WriteText(kLun, "[net]\n\tdest_type=network\n[usb]\n\tdest_type=external\n");
    // Running the conversion again must be harmless: the words are refused one by one, yet the
    // result is still 0. The whole text is compared, so a change of format alone would show too.
    EXPECT_EQ(UpdateLunBkpDestType(), 0);
    EXPECT_EQ(ReadText(kLun), "[net]\n\tdest_type=network\n[usb]\n\tdest_type=external\n");
}

// cp counts as done only with exit status 0: a copy that failed never
// replaces the task file.
TEST(BackupHandlers, LunDestTypeKeepsTheFileWhenTheCopyFails) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BackupSandbox(sb);
    sb.WriteFile(kLun, "[net]\n\tdest_type=\"1\"\n");
    sb.PlaceProgram("/usr/bin/cp", "#!/bin/sh\necho '[stale]' > /tmp/lunbkptask.conf\nexit 1\n");
    VEXO_SANDBOX_BODY(sb);
    EXPECT_EQ(UpdateLunBkpDestType(), -1);
    EXPECT_EQ(ReadText(kLun), "[net]\n\tdest_type=\"1\"\n");
    // The message must be the last one logged, so nothing further is reported after the failed
    // copy. Its prefix is stripped because it depends on the source line.
    EXPECT_TRUE(vexotest::StripUnitPrefix(sb.SyslogTexts().back()).starts_with("failed to copy LUN backup config file["));
}

TEST(BackupHandlers, ScheduleSettingsRenewCommands) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    BackupSandbox(sb);
    VEXO_SANDBOX_BODY(sb);
    WriteText("/etc/crontab", "0\t1\t*\t*\t*\troot\told-command\n");
    WriteText(kLocal, "[daily]\n\tdest=\"x\"\n");
    // Creates scheduler task 1 with an outdated command, which the renewal below has to replace.
    ASSERT_EQ(BkpTaskSchedCreate("old-command", kLocal, "daily", 0), 0);
    ASSERT_EQ(Value(kLocal, "daily", "schedule_id"), "1");
    // Only daily names a real scheduler task. The ids -1 and 0 and the missing key all mean that
    // there is nothing to renew, and none of them may fail the run.
    WriteText(kLocal, "[daily]\n\tschedule_id=\"1\"\n[none]\n\tschedule_id=\"-1\"\n[zero]\n\tschedule_id=\"0\"\n"
                      "[nokey]\n\tdest=\"x\"\n");
    EXPECT_EQ(UpdateBkpSched(), 0);
    TaskView t = Load(1);
    // The command is built anew from the program and the section name; nothing of the old command
    // is kept.
    EXPECT_EQ(t.cmd, "/usr/vexo/bin/vexolocalbkp -a \"daily\"");
    EXPECT_EQ(t.appSame, 1);
    EXPECT_EQ(t.taskSame, 1);
    EXPECT_FALSE(Load(2).loaded);
    // A task that names a scheduler task that is gone fails its application
    // only; the others still run.
    WriteText("/etc/vexonetbkp.conf", "[lost]\n\tschedule_id=\"7\"\n");
    // Called directly, the function reports the missing task 7 as -1. UpdateBkpSched below meets
    // the same file, logs the failure and still returns 0.
    EXPECT_EQ(UpdateBackupSchedSetting("/etc/vexonetbkp.conf", "/usr/vexo/bin/vexonetbkp", "%s -a \"%s\""), -1);
    EXPECT_TRUE(sb.SyslogHas("Failed to load schedule."));
    EXPECT_EQ(UpdateBkpSched(), 0);
    EXPECT_TRUE(sb.SyslogHas("UpdateBackupSchedSetting() failed, network backup."));
    // A task name that would leave the command's quotes is not written.
    WriteText(kLocal, "[a\"; rm -rf /; \"]\n\tschedule_id=\"1\"\n");
    // The section name holds a double quote, which would end the quoted argument early and let the
    // shell read the rest as commands. Task 1 therefore keeps the command it got from the earlier
    // run, and the result stays 0.
    EXPECT_EQ(UpdateBkpSched(), 0);
    EXPECT_EQ(Load(1).cmd, "/usr/vexo/bin/vexolocalbkp -a \"daily\"");
}

}  // namespace
