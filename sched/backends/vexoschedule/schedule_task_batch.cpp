// The task-file batch: the working copy read once and kept in memory while
// many stored tasks are saved, then written once and the crontab synced once.
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sched_internal.h"
#include "vexosched_batch.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/text.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("schedule_task_batch");

namespace {

// What the plug-ins' arguments show of a task, kept for the later stage.
struct BatchPluginView {
    bool given = false;
    int id = 0, backend = 0, state = 0, type = 0;
    unsigned owner = 0, year = 0, month = 0, day = 0, hour = 0, min = 0, repeat = 0, lastWork = 0;
    char name[32] = {}, app[32] = {}, week[SCHED_WEEK_SIZE] = {};

    void From(const VEXO_SCHED_TASK *t) {
        given = t != nullptr;
        if (!t) {
            return;
        }
        id = t->id, backend = t->backend, state = t->state, type = t->type, owner = t->owner;
        year = t->start_year, month = t->start_month, day = t->start_day, hour = t->run_hour, min = t->run_min;
        repeat = t->repeat_hour, lastWork = t->last_work_hour;
        snprintf(name, sizeof name, "%.31s", t->name);
        snprintf(app, sizeof app, "%.31s", t->app);
        memcpy(week, t->week, sizeof week);
    }
    const VEXO_SCHED_TASK *To(VEXO_SCHED_TASK *t) const {
        if (!given) {
            return nullptr;
        }
        t->id = id, t->backend = backend, t->state = state, t->type = type, t->owner = owner;
        t->start_year = year, t->start_month = month, t->start_day = day, t->run_hour = hour, t->run_min = min;
        t->repeat_hour = repeat, t->last_work_hour = lastWork;
        snprintf(t->name, sizeof t->name, "%s", name);
        snprintf(t->app, sizeof t->app, "%s", app);
        memcpy(t->week, week, sizeof week);
        return t;
    }
};

struct BatchPost {
    SCHED_TASK_PLUGIN *plugin;
    BatchPluginView org, now;
    bool settled = false;
    int result = 0;
};

// A section written in memory: its text as the file would hold it.
struct BatchWritten {
    std::string text;
};

struct BatchState {
    bool loaded = false;
    bool usable = false;  // the working copy was read
    std::string image;
    std::vector<vlibc::SectionSpan> sections;
    std::unordered_map<std::string_view, size_t> first;
    // The names with the blanks inside their brackets trimmed too: a new
    // section is held only when no header of the file could be taken for it.
    std::unordered_set<std::string> loose;
    std::unordered_map<std::string, BatchWritten> written;
    std::vector<std::string> order;  // the written names, first write first
    std::vector<std::string> added;  // the new sections among them, as the file will end
    // The ids the task list gives, kept while each section of the copy is
    // listed (none skipped) and only new sections are written.
    bool idsValid = false;
    std::set<long long> ids;
    int listed = 0;
    long long runEnd = 0;  // ids from the smallest up to this one are all taken
    bool syncWanted = false;
    std::deque<BatchPost> posts;  // grows without moving what it holds
    // What a new section is read with, as the task list reads it.
    vlibc::UniqueMalloc<VEXO_SCHED_TASK> listTask;
    SchedTaskPairs listPairs;
};

BatchState *gBatch = nullptr;

// The block a flush lends to the reads of its crontab sync.
struct LentImage {
    bool lent = false;
    std::string block;
};
thread_local LentImage tLentImage;

// The pool of a deferred plug-in record's arguments, made again for its later stage.
constexpr int kPluginArgsPool = 1024;

void BatchLoad(BatchState &b) {
    if (b.loaded) {
        return;
    }
    b.loaded = true;
    b.first.clear();
    b.loose.clear();
    b.idsValid = false;
    // With room to grow: the sync at the flush reads the copy it wrote into
    // this block.
    b.usable = SchedWorkCopyPresent() && vlibc::ReadSections(SCHED_TASK_WORK_PATH, b.image, b.sections, true);
    for (size_t i = 0; b.usable && i < b.sections.size(); ++i) {
        b.first.emplace(b.sections[i].name, i);
        b.loose.emplace(vlibc::TrimSpaceView(b.sections[i].name));
    }
}

// The open batch, its working copy read, when that copy could be read; else
// nullptr (the caller then goes to the files as without a batch).
BatchState *UsableBatch() {
    if (!gBatch) {
        return nullptr;
    }
    BatchLoad(*gBatch);
    return gBatch->usable ? gBatch : nullptr;
}

// Whether a section text is one the task list takes (its pairs read, a task
// made of them and its next run found), and that task's id; the error state
// is left as it was, as no list runs here.  The task is read as the list
// reads it, into one block kept for the batch.
bool BatchListedID(BatchState &b, std::string_view text, long long &id) {
    const vlibc::ErrState before;
    VEXO_SCHED_TASK *task = SchedZeroedTask(b.listTask);
    const bool ok = task && b.listPairs.Read(vlibc::SectionTextBody(text)) >= 0 &&
                    b.listPairs.FillTask(task, true) == 0 && SchedTaskNextTriggerUpdate(task) == 0;
    if (ok) {
        id = task->id;
    }
    before.Restore();
    return ok;
}

// Writes what the batch holds and syncs the crontab when asked; the result
// (0 or -1) settles every change not settled yet.
void BatchFlush(BatchState &b) {
    int rc = 0;
    if (!b.order.empty()) {
        std::vector<std::pair<std::string_view, std::string_view>> sections;
        sections.reserve(b.order.size());
        for (const std::string &name : b.order) {
            sections.emplace_back(name, b.written[name].text);
        }
        if (ScheduleTaskWriteMany(sections) < 0) {
            rc = -1;
            for (const BatchPost &p : b.posts) {
                if (!p.settled) {
                    VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(p.now.id), VLIBC_ERR_ARGS);
                }
            }
        }
        b.syncWanted = true;
    }
    if (rc == 0 && b.syncWanted) {
        BatchState *open = gBatch;
        gBatch = nullptr;  // the sync itself, not its deferral
        // The sync reads the copy just written into the block of the image
        // read before, whose pages are in memory already; it comes back for
        // the next read.
        b.sections.clear();
        b.first.clear();
        b.loose.clear();
        tLentImage.lent = true;
        tLentImage.block = std::move(b.image);
        rc = ScheduleCrontabSync() == 0 ? 0 : -1;
        b.image = std::move(tLentImage.block);
        tLentImage = {};
        gBatch = open;
        if (rc != 0) {
            VLIBC_LOG(LOG_ERR, "sync crontab failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        }
    }
    for (BatchPost &p : b.posts) {
        if (!p.settled) {
            p.settled = true;
            p.result = rc;
        }
    }
    b.written.clear();
    b.order.clear();
    b.added.clear();
    b.syncWanted = false;
    b.loaded = false;  // read again when next asked
}

}  // namespace

int SchedBatchTaskWrite(int id, const VEXO_SCHED_TASK *pTask) try {
    if (!gBatch) {
        return SCHED_BATCH_NOT_HELD;
    }
    BatchState &b = *gBatch;
    BatchLoad(b);
    const std::string section = std::to_string(id);
    const bool held = b.usable && (b.first.count(section) || b.written.count(section));
    // A new section, added at the end of the file as the one-by-one write adds it.
    const bool create = b.usable && !held && !b.loose.count(section);
    if (!pTask || !(held || create)) {
        BatchFlush(b);
        return SCHED_BATCH_NOT_HELD;
    }
    // As the write through the temporary copy would make it.
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        VLIBC_LOG(LOG_ERR, "VLIBCSzHashAlloc failed." VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (SchedTaskToHash(&hash, pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Init hash from task failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    // Only its text is kept.  A section the one rewrite could not write as
    // the write of it alone does is written alone, with what it reports.
    BatchWritten w;
    const vlibc::ErrState before;
    if (!vlibc::SectionTextFor(w.text, section.c_str(), hash, nullptr)) {
        before.Restore();
        BatchFlush(b);
        return SCHED_BATCH_NOT_HELD;
    }
    long long listedID = 0;
    const bool listable = create && b.idsValid && BatchListedID(b, w.text, listedID);
    auto [it, isNew] = b.written.insert_or_assign(section, std::move(w));
    if (isNew) {
        b.order.push_back(section);
    }
    if (create) {
        b.added.push_back(section);
    }
    if (listable) {
        if (b.ids.empty() || listedID < *b.ids.begin()) {
            b.runEnd = listedID;
        }
        b.ids.insert(listedID);
        ++b.listed;
    } else {
        b.idsValid = false;  // the next id comes from a whole list again
    }
    return 1;
} VLIBC_CATCH_ALL(-1)

int SchedBatchSectionBody(const char *szSection, std::string_view &body) {
    BatchState *held = UsableBatch();
    if (!held) {
        return SCHED_BATCH_NOT_HELD;
    }
    BatchState &b = *held;
    if (auto it = b.written.find(szSection); it != b.written.end()) {
        body = vlibc::SectionTextBody(it->second.text);
        return 1;
    }
    auto it = b.first.find(szSection);
    if (it == b.first.end()) {
        return 0;
    }
    body = b.sections[it->second].body;
    return 1;
}

bool SchedBatchSections(std::vector<vlibc::SectionSpan> &out) {
    BatchState *held = UsableBatch();
    if (!held) {
        return false;
    }
    BatchState &b = *held;
    out = b.sections;
    for (vlibc::SectionSpan &s : out) {
        if (auto it = b.written.find(std::string(s.name)); it != b.written.end()) {
            s.body = vlibc::SectionTextBody(it->second.text);
        }
    }
    for (const std::string &name : b.added) {
        auto it = b.written.find(name);
        out.push_back({it->first, vlibc::SectionTextBody(it->second.text)});
    }
    return true;
}

int SchedBatchNextID(long long *pNext, int *pCount) try {
    BatchState *held = UsableBatch();
    if (!held) {
        return SCHED_BATCH_NOT_HELD;
    }
    BatchState &b = *held;
    if (!b.idsValid) {
        // The ids of the tasks the list would hold, each task read into one block.
        b.ids.clear();
        b.listed = 0;
        if (ScheduleTaskWalk(nullptr, [&](VEXO_SCHED_TASK *t) {
                b.ids.insert(t->id);
                ++b.listed;
                return false;
            }) < 0) {
            return -1;
        }
        const int n = b.listed;
        b.runEnd = b.ids.empty() ? 0 : *b.ids.begin();
        b.idsValid = static_cast<size_t>(n) == b.sections.size() + b.added.size();
    }
    // 1 when free; else the first id above the run that starts at the
    // smallest; that is the first gap, or one above the largest.
    *pCount = b.listed;
    if (b.ids.empty() || *b.ids.begin() >= 2) {
        *pNext = 1;
        return 0;
    }
    while (b.ids.count(b.runEnd + 1)) {
        ++b.runEnd;
    }
    *pNext = b.runEnd + 1;
    return 0;
} VLIBC_CATCH_ALL(-1)

std::string SchedImageBlockTake(void) {
    std::string block;
    if (tLentImage.lent) {
        block.swap(tLentImage.block);
    }
    return block;
}

void SchedImageBlockGive(std::string &block) {
    if (tLentImage.lent && tLentImage.block.capacity() < block.capacity()) {
        tLentImage.block.swap(block);
    }
}

bool SchedBatchDefersSync(void) {
    if (!gBatch) {
        return false;
    }
    gBatch->syncWanted = true;
    return true;
}

bool SchedBatchDeferPost(SCHED_TASK_PLUGIN *pPlugin) {
    if (!gBatch || !pPlugin) {
        return false;
    }
    BatchPost p{pPlugin, {}, {}};
    p.org.From(pPlugin->pOrgTask);
    p.now.From(pPlugin->pNewTask);
    // Until the commit the record keeps only what its later stage needs: the
    // scripts found.  The stage sets every argument again, so the pairs of the
    // stage before go now; an event without scripts runs nothing then, and its
    // record goes whole.
    VLIBC_PLUGIN &plugin = pPlugin->plugin;
    if (SchedPluginRunsNothing(plugin)) {
        SchedTaskPluginExit(pPlugin);
        free(pPlugin);
        p.plugin = nullptr;
    } else if (plugin.inited) {
        VLIBCSzHashFree(plugin.args);
        plugin.args = nullptr;
    }
    gBatch->posts.push_back(p);
    return true;
}

SchedTaskBatch::SchedTaskBatch() : owner_(gBatch == nullptr) {
    if (owner_) {
        gBatch = new (std::nothrow) BatchState;
        owner_ = gBatch != nullptr;
    }
}

SchedTaskBatch::~SchedTaskBatch() { Commit(); }

int SchedTaskBatch::Commit() {
    if (!owner_) {
        return 0;
    }
    owner_ = false;
    std::unique_ptr<BatchState> b(gBatch);
    int failed = 0;
    try {
        BatchFlush(*b);
    } catch (...) {
        for (BatchPost &p : b->posts) {
            p.result = p.settled ? p.result : -1;
        }
    }
    gBatch = nullptr;
    // Each change's later stage, in the order of the changes, with the tasks
    // as they were given.
    auto *org = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    auto *now = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    for (BatchPost &p : b->posts) {
        failed += p.result < 0;
        if (!p.plugin) {
            continue;  // no script to run
        }
        if (p.plugin->plugin.inited && !p.plugin->plugin.args) {
            p.plugin->plugin.args = VLIBCSzHashAlloc(kPluginArgsPool);
        }
        if (org && now) {
            p.plugin->pOrgTask = p.org.To(org);
            p.plugin->pNewTask = p.now.To(now);
            p.plugin->result = p.result;
            if (SchedTaskPluginRun(VLIBC_PLUGIN_POST, p.plugin) != 0) {
                VLIBC_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
            }
        } else {
            VLIBC_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
        }
        SchedTaskPluginExit(p.plugin);
        free(p.plugin);
    }
    free(org);
    free(now);
    return failed;
}
