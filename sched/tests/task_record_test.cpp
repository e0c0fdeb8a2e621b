// The task record: parm_table, number conversions, enumerations, accessors and
// the conversions to and from the pairs of a task-file section.
#include <string.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexosched.h"
#include "vexoschedgetter.h"
#include "vexoschedsetter.h"
#include "vlibc/file.h"

namespace {

using schedtest::MakeHash;
using schedtest::NewTask;
using schedtest::PairsOf;

// Pins the row order because other code addresses rows by number: the log text "parm_table[11]"
// checked further down means the owner row. SchedParmTableBuild ties each row to a field of the
// one task given, so a table serves that task alone.
TEST(SchedParmTable, RowsInTheirFixedOrder) {
    auto t = NewTask();
    SCHED_PARM table[SCHED_PARM_COUNT];
    SchedParmTableBuild(table, t.get());
    // A key's place in this list is its row number: owner is 11, name 19, week 26, type 30. The
    // loop below runs to SCHED_PARM_COUNT and indexes this list, so a new row needs its key here
    // at the same place, or every later row fails.
    const char *keys[] = {"id", "backend", "can edit owner", "can edit name", "listable", "can run from ui",
                          "can delete from ui", "can edit from ui", "can run app same time",
                          "can run task same time", "simple edit form", "owner", "start year", "start month",
                          "start day", "run hour", "run min", "repeat hour", "last work hour", "name", "edit form",
                          "edit dialog", "app", "app name", "app args", "action", "week", "cmd",
                          "next trigger time", "state", "type"};
    const char *required[] = {"id", "run hour", "run min", "name", "app", "app name", "action", "cmd", "state",
                              "type"};
    for (int i = 0; i < SCHED_PARM_COUNT; ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_STREQ(table[i].szKey, keys[i]);
        // Compared by text, since two equal string literals need not share an address.
        bool req = std::find_if(std::begin(required), std::end(required),
                                [&](const char *k) { return strcmp(k, keys[i]) == 0; }) != std::end(required);
        EXPECT_EQ(table[i].isRequired, req ? 1 : 0);
        // Rows 1 and 28, backend and next trigger time, live only in the task. That leaves 29 of
        // the 31 rows for the file, the number the round trip test counts.
        EXPECT_EQ(table[i].isInFile, i == 1 || i == 28 ? 0 : 1);
    }
    // pValue is the address of the field inside this very task, so the table must not be used
    // after the task is gone.
    EXPECT_EQ(table[SCHED_PARM_OWNER].pValue, &t->owner);
    EXPECT_EQ(table[SCHED_PARM_CMD].cbValue, SCHED_CMD_SIZE);
    // Row 26 is week, and row 21 below is edit dialog; both are addressed by plain number and move
    // if a row is put in before them.
    EXPECT_EQ(table[26].cbValue, SCHED_WEEK_SIZE);
    EXPECT_STREQ(table[21].szDefault, "VEXO.KWD.TaskScheduler.EditDialog");
    EXPECT_EQ(table[SCHED_PARM_STATE].enum_list, sched_state_list);
    EXPECT_EQ(table[SCHED_PARM_TYPE].enum_list, sched_type_list);
}

// The two parsers follow different rules. The signed one takes leading digits, ignores what
// follows and gives 0 when there are none; the unsigned one refuses any text left over. Both stop
// at the 32-bit limits even where long is wider.
TEST(SchedNumbers, ConvertAsA32BitLongWould) {
    struct Case {
        const char *text;
        int want;
    };
    // 2147483648 is one above the largest int and comes back as 2147483647; one below the smallest
    // stays at the smallest. That value is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit an int.
    for (Case c : {Case{"12abc", 12}, Case{"", 0}, Case{"-7", -7}, Case{" 5", 5}, Case{"2147483647", 2147483647},
                   Case{"2147483648", 2147483647}, Case{"-2147483649", -2147483647 - 1},
                   Case{"99999999999999999999999", 2147483647}, Case{"x", 0}}) {
        SCOPED_TRACE(c.text);
        // Starts at a value that no case expects, so the cases "" and "x" show that 0 is really
        // written.
        int v = 99;
        EXPECT_EQ(SchedStrToLong(&v, c.text), 0);
        EXPECT_EQ(v, c.want);
    }
    struct UCase {
        const char *text;
        int rc;
        unsigned want;
    };
    // A minus sign wraps as in strtoul: "-5" gives 4294967296 - 5 = 4294967291. The magnitude is
    // checked before the sign is applied, so "-4294967296" ends at the upper limit and not at 0.
    // Empty text counts as 0, but a single trailing space is already refused.
    for (UCase c : {UCase{"12", 0, 12}, UCase{"", 0, 0}, UCase{"-1", 0, 4294967295u}, UCase{"-5", 0, 4294967291u},
                    UCase{"4294967295", 0, 4294967295u}, UCase{"4294967296", 0, 4294967295u},
                    UCase{"-4294967296", 0, 4294967295u}, UCase{"99999999999999999999999", 0, 4294967295u},
                    UCase{"12abc", -1, 77}, UCase{"12 ", -1, 77}, UCase{"abc", -1, 77}}) {
        SCOPED_TRACE(c.text);
        unsigned v = 77;
        // The error code outlives a call, so it is cleared first; a conversion that succeeds must
        // then leave it at 0.
        VLIBCErrCodeSet(0);
        EXPECT_EQ(SchedStrToULong(&v, c.text), c.rc);
        // After a refusal the output still holds 77: the caller's value is untouched.
        EXPECT_EQ(v, c.want);
        EXPECT_EQ(VLIBCErrGet(), c.rc ? 0x4000 : 0);
    }
    char buf[16];
    int neg = -3;
    unsigned big = 4294967295u;
    EXPECT_EQ(SchedLongToStr(&neg, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "-3");
    EXPECT_EQ(SchedULongToStr(&big, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "4294967295");
    // Three bytes hold two characters and the NUL, so "-1234" becomes "-1". The return is still 0,
    // which means a caller learns nothing of the cut and must bring a buffer that is large enough.
    char small[3];
    int wide = -1234;
    EXPECT_EQ(SchedLongToStr(&wide, small, sizeof small), 0);
    EXPECT_STREQ(small, "-1");  // cut to the buffer, as snprintf cuts it
    // With a size of 1 there is room for the NUL alone, whatever the array behind it could hold.
    EXPECT_EQ(SchedULongToStr(&big, small, 1), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(SchedLongToStr(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    int a = -1, b = 1;
    unsigned ua = 4294967295u, ub = 1;
    // The same bits order differently by type: 4294967295 read as signed would be -1 and sort
    // below 1, so the unsigned row needs its own compare function.
    EXPECT_EQ(SchedLongCompare(&a, &b), -1);
    EXPECT_EQ(SchedULongCompare(&ua, &ub), 1);
    EXPECT_EQ(SchedLongCompare(&a, &a), 0);
    EXPECT_EQ(SchedStrCompare("beta", "Beta"), 1);  // byte order
}

// Both directions report an unknown entry with 0x2000 and a null argument with 0x0D00. The return
// value is the same for the two, so only the error code tells them apart.
TEST(SchedEnum, LookUpsByValueAndExactName) {
    EXPECT_STREQ(SchedEnumToName(sched_type_list, 2), "weekly");
    EXPECT_STREQ(SchedEnumToName(sched_state_list, 2), "NotExisted");
    VLIBCErrCodeSet(0);
    // The type list ends at 4, yearly; 5 is the first value past it.
    EXPECT_EQ(SchedEnumToName(sched_type_list, 5), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(SchedEnumFromName(sched_type_list, "yearly"), 4);
    VLIBCErrCodeSet(0);
    // Differs from the listed "daily" only in its first letter, which is enough to be refused.
    EXPECT_EQ(SchedEnumFromName(sched_type_list, "Daily"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(SchedEnumToName(nullptr, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(SchedEnumFromName(sched_state_list, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// Setters and getters are checked in pairs: what a setter stores comes back through the getter,
// and text is cut on the way in as well as on the way out. Neither side reports a cut.
TEST(SchedAccessors, StoreAndDeliverAsDocumented) {
    auto t = NewTask();
    VEXO_SCHED_TASK *p = t.get();
    // An id of -1 is what makes VEXOSchedTaskIsNew answer 1 below.
    EXPECT_EQ(VEXOSchedTaskSetID(p, -1), 0);
    EXPECT_EQ(VEXOSchedTaskSetOwner(p, 1026), 0);
    // No hour 99 exists, yet the setter takes it: a range check is the business of whoever calls
    // it.
    EXPECT_EQ(VEXOSchedTaskSetRunHour(p, 99), 0);  // numbers are stored unchanged
    EXPECT_EQ(VEXOSchedTaskSetListable(p, 2), 0);  // a flag is 1 only for exactly 1
    EXPECT_EQ(VEXOSchedTaskSetCanEditName(p, 1), 0);
    // Enable follows the flag rule too: 5 is not 1, so the task reads as disabled until the call
    // with 1 further down.
    EXPECT_EQ(VEXOSchedTaskSetEnable(p, 5), 0);
    EXPECT_EQ(VEXOSchedTaskSetYearly(p), 0);
    EXPECT_EQ(VEXOSchedTaskSetWeek(p, "0101010EXTRA"), 0);  // cut to 7 characters
    EXPECT_STREQ(p->week, "0101010");
    // A name of 5000 characters keeps its first 4095, and the call still returns 0.
    std::string longName(5000, 'n');
    EXPECT_EQ(VEXOSchedTaskSetName(p, longName.c_str()), 0);
    EXPECT_EQ(strlen(p->name), 4095u);

    // Set to a value no getter delivers here, so the first check proves that the output was
    // written.
    int v = -9;
    unsigned u = 0;
    EXPECT_EQ(VEXOSchedTaskIsNew(&v, p), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(VEXOSchedTaskGetOwner(&u, p), 0);
    EXPECT_EQ(u, 1026u);
    EXPECT_EQ(VEXOSchedTaskGetRunHour(&u, p), 0);
    EXPECT_EQ(u, 99u);
    EXPECT_EQ(VEXOSchedTaskGetListable(&v, p), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(VEXOSchedTaskGetCanEditName(&v, p), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(VEXOSchedTaskIsEnabled(&v, p), 0);
    EXPECT_EQ(v, 0);
    // A task has one type at a time, so making it yearly also makes the daily question answer 0.
    EXPECT_EQ(VEXOSchedTaskIsYearly(&v, p), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(VEXOSchedTaskIsDaily(&v, p), 0);
    EXPECT_EQ(v, 0);
    VEXOSchedTaskSetEnable(p, 1);
    EXPECT_EQ(VEXOSchedTaskIsEnabled(&v, p), 0);
    EXPECT_EQ(v, 1);
    // Written straight into the field, past the setter that would have stored 0, so that the
    // getter's own check is what gets tested.
    p->listable = 7;  // anything but 1 reads as 0
    VEXOSchedTaskGetListable(&v, p);
    EXPECT_EQ(v, 0);

    // Filled with letters so that a missing NUL would show. The size given counts the NUL: 1
    // yields an empty string, 4 yields three characters of "0101010".
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(VEXOSchedTaskGetName(buf, 1, p), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VEXOSchedTaskGetWeek(buf, 4, p), 0);
    EXPECT_STREQ(buf, "010");
}

// Every refusal, with its message.
TEST(SchedAccessors, RefuseNullAndZeroSizes) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    auto t = NewTask();
    char buf[8];
    int v;
    unsigned u;
    // Cleared once for the whole run of calls; the code is looked at after the last one, while the
    // log list below accounts for each call singly.
    VLIBCErrCodeSet(0);
    EXPECT_EQ(VEXOSchedTaskSetName(nullptr, "x"), -1);
    EXPECT_EQ(VEXOSchedTaskSetName(t.get(), nullptr), -1);
    EXPECT_EQ(VEXOSchedTaskGetOwner(nullptr, t.get()), -1);
    EXPECT_EQ(VEXOSchedTaskGetOwner(&u, nullptr), -1);
    EXPECT_EQ(VEXOSchedTaskGetCmd(nullptr, 8, t.get()), -1);
    EXPECT_EQ(VEXOSchedTaskGetCmd(buf, 0, t.get()), -1);
    EXPECT_EQ(VEXOSchedTaskSetDaily(nullptr), -1);
    EXPECT_EQ(VEXOSchedTaskIsNew(&v, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    std::vector<std::string> want;
    // One condition for each refused call, in the order of the calls above. The text names the
    // argument at fault: a setter's value is szVal, a getter's target pVal, a text getter's target
    // szBuf with its size cbBuf. GetCmd with size 0 therefore logs "0 < cbBuf".
    for (const char *cond : {"NULL != pTask", "((void *)0) != szVal", "((void *)0) != pVal", "NULL != pTask",
                             "((void *)0) != szBuf", "0 < cbBuf", "NULL != pTask", "NULL != pTask"}) {
        want.push_back(std::string("Invaild Argument (") + cond + ")=[0]");
    }
    // Compares the whole list, so a message too many, one missing or two swapped all fail.
    EXPECT_EQ(sb.SyslogTexts(), want);
}

// A task with every field set, through its pairs and back.
// A section read without a hash fills a task exactly as the hash route does:
// defaults, a key given twice, keys no task takes, a name not in a list (the
// field left as it was), a missing required key, a command that is no base64.
TEST(SchedTaskHash, PairsWithoutAHashFillAsTheHashDoes) {
    // A complete section that most cases extend. A later key wins, so a line appended to it
    // replaces one value and leaves the rest valid. The command bHM= is base64 for "ls".
    const std::string stored =
        "\tid=4\n\tname=Backup\n\trun hour=7\n\trun min=30\n\tapp=VEXO.App\n\tapp name=App\n\taction=run\n"
        "\tcmd=bHM=\n\tstate=enabled\n\ttype=weekly\n\tweek=0101010\n";
    struct Case {
        const char *what;
        std::string body;
    } cases[] = {
        {"complete", stored},
        {"defaults only where given", "\tid=9\n\tcmd=\n"},
        {"a later key wins, unknown keys", stored + "\tname=Second\n\tcolour=blue\n; note\n\trun min = \"05\"\n"},
        {"a state not in the list", stored + "\tstate=sleeping\n"},
        {"no id", "\tname=x\n\tcmd=bHM=\n"},
        {"bad base64", stored + "\tcmd=@@@\n"},
        {"no pairs", "; only a comment\nno pair here\n"},
        {"a command with NUL bytes", stored + "\tcmd=YQBiAGMAAAAAAAAAAAAAAA==\n\tapp args=" + std::string(9000, 'a') + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
        const int n = vlibc::GetSectionPairs(c.body, &hash);
        // Read once and used for both rounds below, so FillTask must leave the pairs as they were.
        SchedTaskPairs pairs;
        // Only whether something was found is compared, not the two counts.
        EXPECT_EQ(pairs.Read(c.body) > 0, n > 0);
        // The flag tells FillTask whether the task is already zeroed. For false both tasks are
        // first filled with rubbish, so a byte that one route clears and the other forgets shows
        // up; for true they stay as NewTask gave them.
        for (bool zeroed : {false, true}) {
            auto viaHash = NewTask(), viaPairs = NewTask();
            if (!zeroed) {
                for (auto *t : {viaHash.get(), viaPairs.get()}) {
                    memset(t, 'x', sizeof *t);  // what the caller's task held
                    // Set after the memset, to a number outside the state list. In the case with
                    // the state "sleeping" both routes must leave this 7 alone.
                    t->state = 7;
                }
            }
            // Each route starts with a cleared code, so the second cannot pass on what the first
            // one left behind.
            VLIBCErrCodeSet(0);
            const int want = SchedTaskFromHash(viaHash.get(), hash);
            const int wantCode = VLIBCErrGet();
            VLIBCErrCodeSet(0);
            EXPECT_EQ(pairs.FillTask(viaPairs.get(), zeroed), want);
            EXPECT_EQ(VLIBCErrGet(), wantCode);
            // Compared byte by byte over the whole struct, which also covers what stands behind
            // the NUL of each text. The loop stops at the first difference, so its offset can be
            // printed; reaching the struct's size means equal.
            const auto *a = reinterpret_cast<const unsigned char *>(viaHash.get());
            const auto *b = reinterpret_cast<const unsigned char *>(viaPairs.get());
            size_t at = 0;
            while (at < sizeof(VEXO_SCHED_TASK) && a[at] == b[at]) {
                ++at;
            }
            EXPECT_EQ(at, sizeof(VEXO_SCHED_TASK)) << "zeroed " << zeroed << " first difference at " << at;
        }
        VLIBCSzHashFree(hash);
    }
}

// Sets values unlike the defaults, turns the task into pairs and back, and ends in a byte compare
// of the whole struct, so a field added to the task but not carried through the pairs can be
// caught here.
TEST(SchedTaskHash, RoundTripOfEveryField) {
    auto t = NewTask();
    VEXO_SCHED_TASK *p = t.get();
    p->id = 12;
    p->backend = -3;
    p->owner = 1026;
    // A pair takes one line in the file, so the newline in the name is turned into a space. The
    // command below keeps its newline, because it is stored as base64.
    VEXOSchedTaskSetName(p, "Nightly\nbackup");
    p->state = SCHED_STATE_DISABLED;
    p->type = SCHED_TYPE_MONTHLY;
    VEXOSchedTaskSetWeek(p, "1000001");
    p->start_year = 2024;
    p->start_month = 2;
    p->start_day = 29;
    p->run_hour = 8;
    p->run_min = 5;
    p->repeat_hour = 3;
    p->last_work_hour = 17;
    VEXOSchedTaskSetEditDialog(p, "Dlg");
    VEXOSchedTaskSetEditForm(p, "Form");
    p->simple_edit_form = 1;
    p->can_run_task_same_time = 1;
    VEXOSchedTaskSetApp(p, "VEXO.App");
    VEXOSchedTaskSetAppName(p, "App = name");
    VEXOSchedTaskSetAppArgs(p, "--a=1");
    VEXOSchedTaskSetAction(p, "#act#");
    VEXOSchedTaskSetCmd(p, "echo 'a=b'\nexit 3");
    snprintf(p->next_trigger_time, sizeof p->next_trigger_time, "N/A");

    schedtest::Hash h(VLIBCSzHashAlloc(512));
    // SchedTaskToHash takes the address of the pointer and may put another hash there. The owner
    // therefore lets go before the call and takes back whatever raw holds after it.
    VLIBC_SZHASH *raw = h.release();
    ASSERT_EQ(SchedTaskToHash(&raw, p), 0);
    h.reset(raw);
    auto pairs = PairsOf(h.get());
    EXPECT_EQ(pairs.size(), 29u);  // all but backend and next trigger time
    EXPECT_EQ(pairs.count("backend"), 0u);
    EXPECT_EQ(pairs["name"], "Nightly backup");
    EXPECT_EQ(pairs["cmd"], "ZWNobyAnYT1iJwpleGl0IDM=");
    EXPECT_EQ(pairs["state"], "disabled");
    EXPECT_EQ(pairs["type"], "monthly");
    EXPECT_EQ(pairs["owner"], "1026");
    EXPECT_EQ(pairs["can run task same time"], "1");

    auto back = NewTask();
    // Unlike the -3 of the source task, so a -2 afterwards can only be the value that was here
    // before.
    back->backend = -2;
    ASSERT_EQ(SchedTaskFromHash(back.get(), h.get()), 0);
    EXPECT_EQ(back->backend, -2);  // not in the file: kept
    EXPECT_STREQ(back->cmd, p->cmd);
    EXPECT_STREQ(back->name, "Nightly backup");
    // Brings the original to what a reload must yield: backend as preset in the other task, the
    // name without its newline, and next trigger time empty. The whole buffer is zeroed, not just
    // its first byte, because memcmp sees every byte.
    p->backend = -2;
    VEXOSchedTaskSetName(p, "Nightly backup");
    memset(p->next_trigger_time, 0, sizeof p->next_trigger_time);
    EXPECT_EQ(memcmp(back.get(), p, sizeof *p), 0);
}

// Commands of every byte and of the lengths around the limits survive the file.
TEST(SchedTaskHash, CommandsRoundTripThroughTheFile) {
    // Starts at 1 because a NUL would end the command. With the ten characters added below, the
    // string is 265 bytes long.
    std::string every;
    for (int c = 1; c < 256; ++c) {
        every.push_back(char(c));
    }
    every += "\nline two\n";
    // Base64 turns 3 bytes into 4 characters: 12285 bytes give 16380, one byte more gives 16384,
    // and 16383 bytes give 21844. The lengths thus lie on both sides of 16384 encoded characters
    // and at the longest command tried.
    std::vector<std::string> cmds = {every, std::string(12285, 'a'), std::string(12286, 'b'),
                                     std::string(16383, 'c'), ""};
    std::string mixed;
    // The block of 265 bytes is one more than a multiple of 3, so each repeat starts at another
    // place in base64's groups of three. The string is then cut to exactly 16383.
    while (mixed.size() < 16383) {
        mixed += every;
    }
    mixed.resize(16383);
    cmds.push_back(mixed);
    char dir[] = "/tmp/schedtest.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string file = std::string(dir) + "/tasks";
    for (size_t i = 0; i < cmds.size(); ++i) {
        SCOPED_TRACE(cmds[i].size());
        auto t = NewTask();
        t->id = int(i) + 1;
        VEXOSchedTaskSetName(t.get(), "n");
        VEXOSchedTaskSetCmd(t.get(), cmds[i].c_str());
        // The setter shortens without a word, so the length is checked first; otherwise the final
        // compare could blame the file for a cut made here.
        ASSERT_EQ(strlen(t->cmd), cmds[i].size());
        VLIBC_SZHASH *h = VLIBCSzHashAlloc(512);
        ASSERT_EQ(SchedTaskToHash(&h, t.get()), 0);
        std::string section = std::to_string(i + 1);
        // Each round adds its section to the same file, so the read that follows must also pick
        // the right one among those before it.
        EXPECT_EQ(VLIBCFileAddSection(file.c_str(), section.c_str(), h, nullptr), 1);
        VLIBCSzHashFree(h);

        VLIBC_SZHASH *r = VLIBCSzHashAlloc(512);
        ASSERT_GT(VLIBCFileGetSection(file.c_str(), section.c_str(), &r), 0);
        // Wrapped only after the read, which takes the pointer by address and may have changed it.
        schedtest::Hash read(r);
        auto back = NewTask();
        ASSERT_EQ(SchedTaskFromHash(back.get(), read.get()), 0);
        // A plain truth check, so a failure does not print thousands of unprintable bytes.
        EXPECT_TRUE(std::string(back->cmd) == cmds[i]);
        EXPECT_EQ(back->id, int(i) + 1);
    }
    unlink(file.c_str());
    rmdir(dir);
}

TEST(SchedTaskHash, DefaultsAndTheValuesThatDoNotConvert) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    VEXO_SANDBOX_BODY(sb);
    // Keys that are not required take their defaults.
    auto t = NewTask();
    // Set beforehand to show that a type name which cannot be read leaves the field alone and does
    // not fail the section.
    t->type = SCHED_TYPE_YEARLY;
    // The id goes through the signed parser, so "12abc" is stored as 12; the same text as owner,
    // an unsigned row, fails the whole section further down.
    VLIBC_SZHASH *raw = schedtest::StoredTask("12abc").release();
    VLIBCSzHashSetValue(&raw, "type", "Daily");
    schedtest::Hash h(raw);
    ASSERT_EQ(SchedTaskFromHash(t.get(), h.get()), 0);
    EXPECT_EQ(t->id, 12);
    EXPECT_STREQ(t->week, "0101010");
    EXPECT_EQ(t->start_year, 2012u);
    EXPECT_EQ(t->start_month, 1u);
    EXPECT_EQ(t->can_run_app_same_time, 1);
    EXPECT_EQ(t->can_run_task_same_time, 0);
    EXPECT_STREQ(t->edit_dialog, "VEXO.KWD.TaskScheduler.EditDialog");
    EXPECT_EQ(t->type, SCHED_TYPE_YEARLY);  // "Daily" is no type name
    EXPECT_STREQ(t->cmd, "ls");
    // Holds the required keys and nothing else, so the week must come from its default, all seven
    // days.
    auto noWeek = MakeHash({{"id", "1"}, {"name", "n"}, {"run hour", "0"}, {"run min", "0"}, {"app", ""},
                            {"app name", ""}, {"action", ""}, {"cmd", ""}, {"state", "enabled"},
                            {"type", "daily"}});
    ASSERT_EQ(SchedTaskFromHash(t.get(), noWeek.get()), 0);
    EXPECT_STREQ(t->week, "1111111");

    struct Case {
        const char *key;
        const char *value;  // nullptr: the key is removed
        int code;
        std::string message;
    };
    // Four ways to lose a section: an unsigned number with text behind it, a required key that is
    // gone, base64 of the wrong length, and a character outside its alphabet. Each has its own
    // code and message, and the failing row or key is named in the text.
    for (const Case &c :
         {Case{"owner", "12abc", 0x4000, "parm_table[11].fnFromHashStr failed."},
          Case{"name", nullptr, 0x2000, "Get hash value failed. key:[name]. [0x2000 sched_task_hash:"},
          Case{"cmd", "bHM=x", 0x0D00, "Base64 decoding failed. [bHM=x] [0x0D00 base64:"},
          Case{"cmd", "b!M=", 0x0D00, "Base64 decoding failed. [b!M=] [0x0D00 base64:"}}) {
        SCOPED_TRACE(c.key);
        auto bad = schedtest::StoredTask();
        VLIBC_SZHASH *b = bad.release();
        if (c.value) {
            VLIBCSzHashSetValue(&b, c.key, c.value);
        } else {
            VLIBCSzHashRemoveKey(b, c.key);
        }
        bad.reset(b);
        // The log grows over the whole test, so each case counts from here: exactly one new
        // message is allowed.
        size_t before = sb.SyslogTexts().size();
        VLIBCErrCodeSet(0);
        auto u = NewTask();
        EXPECT_EQ(SchedTaskFromHash(u.get(), bad.get()), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        auto texts = sb.SyslogTexts();
        ASSERT_EQ(texts.size(), before + 1);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix;
        // the rest of the message is left open.
        EXPECT_EQ(texts.back().rfind(c.message, 0), 0u) << texts.back();
    }

    // A state not in the list loses its key, so the section no longer reads back.
    auto s = NewTask();
    ASSERT_EQ(SchedTaskFromHash(s.get(), schedtest::StoredTask().get()), 0);
    s->state = 7;
    VLIBC_SZHASH *out = VLIBCSzHashAlloc(512);
    // Writing reports success although the state had no name to store. The loss shows only on
    // reading, because state is a required key.
    ASSERT_EQ(SchedTaskToHash(&out, s.get()), 0);
    EXPECT_EQ(VLIBCSzHashGetValue(out, "state"), nullptr);
    EXPECT_EQ(SchedTaskFromHash(s.get(), out), -1);
    EXPECT_EQ(sb.SyslogTexts().back().rfind("Get hash value failed. key:[state]. [0x2000 ", 0), 0u);
    VLIBCSzHashFree(out);
}

}  // namespace
