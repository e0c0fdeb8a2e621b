// Saves of new and stored tasks inside a task-file batch against the same
// saves one by one: the same ids, task files, crontab and log lines.
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "sched_internal.h"
#include "sched_test_util.h"
#include "vexosched_batch.h"
#include "vexoschedgetter.h"
#include "vexoschedsetter.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

namespace {

using schedtest::ReadText;

constexpr char kWork[] = "/tmp/scheduled_tasks";
constexpr char kMaster[] = "/usr/vexo/etc/scheduled_tasks";

struct Outcome {
    std::vector<int> ids;
    std::string master, work, crontab;
    std::vector<std::string> logs;
};

// A new daily task at an hour of its own.
int Create(unsigned hour) {
    VEXO_SCHED_TASK *t = VEXOSchedTaskAlloc();
    if (!t) {
        return -1;
    }
    VEXOSchedTaskSetCmd(t, ("/bin/run " + std::to_string(hour)).c_str());
    VEXOSchedTaskSetRunHour(t, hour);
    int id = -1;
    if (VEXOSchedTaskSave(t) < 0 || VEXOSchedTaskGetID(&id, t) < 0) {
        id = -1;
    }
    VEXOSchedTaskFree(t);
    return id;
}

int Edit(int id, unsigned min) {
    VEXO_SCHED_TASK *t = VEXOSchedTaskAlloc();
    const int rc = t && VEXOSchedTaskLoad(id, t) >= 0 && VEXOSchedTaskSetRunMin(t, min) == 0 ? VEXOSchedTaskSave(t)
                                                                                                 : -1;
    VEXOSchedTaskFree(t);
    return rc;
}

// New tasks filling a gap and going past the largest id, an edit of a new
// one and two of a stored one, a removal in between (which writes what the batch
// holds), and new tasks again after it.
Outcome RunSteps(vexotest::Sandbox &sb, const std::vector<int> &stored, bool batched) {
    unlink(kWork);
    unlink(kMaster);
    if (!stored.empty()) {
        sb.WriteFile(kWork, "# tasks\n");
        VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
        VEXO_SCHED_TASK t{};
        for (int id : stored) {
            memset(&t, 0, sizeof t);
            t.id = id;
            t.state = 1;
            t.type = SCHED_TYPE_DAILY;
            t.run_hour = static_cast<unsigned>(id);
            snprintf(t.cmd, sizeof t.cmd, "/bin/stored %d", id);
            EXPECT_EQ(SchedTaskToHash(&hash, &t), 0);
            EXPECT_EQ(VLIBCFileAddSection(kWork, std::to_string(id).c_str(), hash, nullptr), 1);
        }
        VLIBCSzHashFree(hash);
        sb.WriteFile(kMaster, ReadText(kWork));
    }
    sb.WriteFile("/etc/crontab", "SHELL=/bin/sh\n");
    const size_t logged = sb.SyslogTexts().size();
    Outcome o;
    auto steps = [&] {
        for (unsigned h = 1; h <= 4; ++h) {
            o.ids.push_back(Create(h));
        }
        o.ids.push_back(Edit(o.ids[1], 30));
        o.ids.push_back(Edit(2, 45));
        o.ids.push_back(Edit(2, 50));  // read again after its change
        o.ids.push_back(ScheduleTaskDelete(o.ids[0]));
        for (unsigned h = 5; h <= 7; ++h) {
            o.ids.push_back(Create(h));
        }
    };
    if (batched) {
        SchedTaskBatch batch;
        steps();
        EXPECT_EQ(batch.Commit(), 0);
    } else {
        steps();
    }
    o.master = ReadText(kMaster);
    o.work = ReadText(kWork);
    o.crontab = ReadText("/etc/crontab");
    const std::vector<std::string> texts = sb.SyslogTexts();
    o.logs.assign(texts.begin() + static_cast<long>(logged), texts.end());
    return o;
}

TEST(TaskBatch, NewTasksAsSavedOneByOne) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/tmp", 01777);
    sb.MakeDir("/usr/vexo/etc");
    VEXO_SANDBOX_BODY(sb);
    for (const std::vector<int> &stored : {std::vector<int>{2, 5}, std::vector<int>{}}) {
        SCOPED_TRACE(stored.empty() ? "no task file" : "stored tasks 2 and 5");
        const Outcome want = RunSteps(sb, stored, false);
        const Outcome got = RunSteps(sb, stored, true);
        EXPECT_EQ(got.ids, want.ids);
        EXPECT_EQ(got.master, want.master);
        EXPECT_EQ(got.work, want.work);
        EXPECT_EQ(got.crontab, want.crontab);
        EXPECT_EQ(got.logs, want.logs);
        if (!stored.empty()) {
            EXPECT_EQ(want.ids, (std::vector<int>{1, 3, 4, 6, 0, 0, 0, 1, 1, 7, 8}));
        }
    }
}

}  // namespace
