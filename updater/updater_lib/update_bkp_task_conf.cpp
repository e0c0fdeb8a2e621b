// Moves the crontab schedules of the backup tasks of all four applications
// into tasks of the task scheduler.
//
// The task by task form (BkpTaskSchedCreate for each) reads the settings
// file, /etc/crontab and the whole task list for every task and writes all
// three back.  Here each is read once: the new scheduler tasks are held by a
// task-file batch, the crontab lookups and removals by an image of
// /etc/crontab, the recorded ids by an image of each settings file; each file
// is written once at the end, with the bytes the task by task form leaves.
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "updater_lib_internal.h"
#include "vexo/backup.h"
#include "vexo/backup_lun_batch.h"
#include "vexosched.h"
#include "vexosched_batch.h"
#include "vexoschedgetter.h"
#include "vexoschedsetter.h"
#include "vexoschedule_image.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"

UPDLIB_UNIT();

namespace {

// A settings file read once: its sections' pairs as the value reads and
// writes of the task by task form would find them, and those writes.
class SettingsImage {
public:
    explicit SettingsImage(const char *file) : file_(file) {}
    SettingsImage(const SettingsImage &) = delete;
    SettingsImage &operator=(const SettingsImage &) = delete;
    ~SettingsImage() { VLIBCSzHashFree(scratch_); }

    // The section names in file order (as VLIBCFileEnumSection lists them);
    // false when there are none or the file cannot be read.
    bool Read() {
        if (!vlibc::ReadSections(file_, data_, sections_) || sections_.empty()) {
            return false;
        }
        for (size_t i = 0; i < sections_.size(); ++i) {
            first_.emplace(sections_[i].name, i);
        }
        return true;
    }
    const std::vector<vlibc::SectionSpan> &Sections() const { return sections_; }

    // VLIBCFileGetSectionValue of "schedule_id" gives a number above 0.
    bool HasSchedule(const std::string &section) {
        std::string_view body;
        if (!scratch_ && !(scratch_ = VLIBCSzHashAlloc(1024))) {
            return false;
        }
        VLIBCSzHashClear(scratch_);  // only read: where its pairs stand does not matter
        if (Body(section, body) && vlibc::GetSectionPairs(body, &scratch_) < 0) {
            return false;
        }
        const char *v = scratch_->nItem > 0 ? VLIBCSzHashGetValue(scratch_, "schedule_id") : nullptr;
        if (!v) {
            return false;
        }
        char id[1024];
        snprintf(id, sizeof id, "%s", v);
        return strtol(id, nullptr, 10) > 0;
    }

    // VLIBCFileSetSectionValue with the backup line format, made in memory;
    // fromCreate marks a write that records a new scheduler task.
    bool SetValue(const std::string &section, const char *key, const char *value, bool fromCreate) {
        if (!Set(section, key, value)) {
            return false;
        }
        writes_.push_back({section, key, value, fromCreate});
        return true;
    }

    // Writes the sections changed: the writes of new scheduler tasks only when
    // keepCreates.  Each failed write is logged as its value write would be.
    void Write(bool keepCreates) {
        if (!keepCreates) {
            now_.clear();
            order_.clear();
            for (const Pending &w : writes_) {
                if (!w.fromCreate) {
                    Set(w.section, w.key.c_str(), w.value.c_str());
                }
            }
        }
        if (order_.empty()) {
            return;
        }
        std::vector<std::pair<std::string_view, std::string_view>> sections;
        sections.reserve(order_.size());
        for (const std::string &name : order_) {
            sections.emplace_back(name, now_[name]);
        }
        if (vlibc::SetSectionTexts(file_, sections) < 0) {
            for (const std::string &name : order_) {
                UPDLIB_LOG("VLIBCFileSetSectionValue() failed!! task=[%s], vexoerr=[0x%04X]", name.c_str(),
                           VLIBCErrGet());
            }
        }
    }

private:
    struct Pending {
        std::string section, key, value;
        bool fromCreate;
    };

    // The body VLIBCFileGetSection would read now; false when no section has the name.
    bool Body(const std::string &section, std::string_view &body) const {
        if (auto it = now_.find(section); it != now_.end()) {
            body = vlibc::SectionTextBody(it->second);
            return true;
        }
        auto at = first_.find(section);
        if (at == first_.end()) {
            return false;
        }
        body = sections_[at->second].body;
        return true;
    }

    // One value write as VLIBCFileSetSectionValue makes it: the section's
    // pairs read into a new hash (where each pair stands in it, and so the
    // order it is written in, is that of a hash that held nothing before),
    // the value set, and the section's text made as its rewrite writes it.
    // Every pair line of the backup line format begins with a tab, so the
    // text reads back as one body; it fails only where the write would.
    bool Set(const std::string &section, const char *key, const char *value) {
        VLIBC_SZHASH *pairs = VLIBCSzHashAlloc(1024);
        if (!pairs) {
            return false;
        }
        vlibc::ScopeExit freePairs([&] { VLIBCSzHashFree(pairs); });
        std::string_view body;
        // The section must exist and hold a pair.
        if (!Body(section, body) || vlibc::GetSectionPairs(body, &pairs) <= 0 ||
            VLIBCSzHashSetValue(&pairs, key, value) < 0) {
            return false;
        }
        std::string text;
        if (!vlibc::SectionTextFor(text, section.c_str(), pairs, updlib::kBackupLineFormat)) {
            return false;
        }
        auto [it, added] = now_.insert_or_assign(section, std::move(text));
        if (added) {
            order_.push_back(section);
        }
        return true;
    }

    const char *file_;
    std::string data_;
    std::vector<vlibc::SectionSpan> sections_;
    std::unordered_map<std::string_view, size_t> first_;
    std::unordered_map<std::string, std::string> now_;  // the texts of the sections written, as they stand
    std::vector<std::string> order_;                     // their names, first write first
    std::vector<Pending> writes_;
    VLIBC_SZHASH *scratch_ = nullptr;
};

// What the row shares between its tasks.
struct TaskConfRun {
    CrontabImage &crontab;
    vexoshare::LunBkpTaskReader lunTasks;  // the LUN tasks' own reader, reading its file once
};

// BkpTaskSchedCreate of one task, on the images and in the batch.
int CreateTask(TaskConfRun &run, const char *szCmd, SettingsImage &file, const std::string &section, int type) {
    if (file.HasSchedule(section)) {
        return 0;
    }
    long id = -1;
    VEXOSCHEDULE sched{};
    VEXO_SCHED_TASK *task = nullptr;
    vlibc::ScopeExit freeTask([&task] { VEXOSchedTaskFree(task); });
    bool fromCreate = false;
    if (run.crontab.Get(szCmd, &sched) == 1) {
        task = VEXOSchedTaskAlloc();
        if (!task) {
            UPDLIB_LOG("Failed to new task. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        updlib::BkpSchedTaskFill(task, szCmd, section.c_str(), type, sched);
        if (VEXOSchedTaskSave(task) < 0) {
            UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        run.crontab.Synced();  // the save's sync
        int newId = -1;
        if (VEXOSchedTaskGetID(&newId, task) < 0) {
            UPDLIB_LOG("Get schedule id failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        id = newId;
        fromCreate = true;
        // The crontab line goes only once the scheduler task stands.
        run.crontab.Remove(szCmd);
    }
    char value[32];
    snprintf(value, sizeof(value), "%ld", id);
    if (!file.SetValue(section, "schedule_id", value, fromCreate)) {
        UPDLIB_LOG("VLIBCFileSetSectionValue() failed!! task=[%s], vexoerr=[0x%04X]", section.c_str(), VLIBCErrGet());
        return -1;
    }
    if ((type == 3 || type == 4) && !file.SetValue(section, "dest_type", type == 3 ? "0" : "1", fromCreate)) {
        UPDLIB_LOG("VLIBCFileSetSectionValue() failed!! task=[%s], vexoerr=[0x%04X]", section.c_str(), VLIBCErrGet());
    }
    return 0;
}

// Local, network and S3 tasks: scheduler types 0, 1 and 2.
void ConvertTask(TaskConfRun &run, const updlib::BackupApp &app, SettingsImage &file, const std::string &section,
                 int type) {
    char cmd[1024];
    if (updlib::BackupTaskCommand(app.szFormat, app.szProgram, section.c_str(), cmd)) {
        CreateTask(run, cmd, file, section, type);
    }
}

// LUN tasks: type 3 without a backup server, else 4.  The task's own reader
// reads the file once, under its lock, at the first LUN task, as it was: the
// values written here are not among the ones it is asked for, and the file
// is written after the last task.
void ConvertLunTask(TaskConfRun &run, SettingsImage &file, const std::string &section) {
    VEXO_LUNBKP_TASK task{};
    if (run.lunTasks.Get(section.c_str(), &task) <= 0) {
        UPDLIB_LOG("Failed to get task config, task = %s", section.c_str());
        return;
    }
    const bool local = task.bkp_server[0] == '\0' && task.bkp_ip[0] == '\0';
    ConvertTask(run, updlib::kBackupLun, file, section, local ? 3 : 4);
}

// The text of a command up to its task name, which the crontab image indexes.
std::string CommandPrefix(const updlib::BackupApp &app) {
    char cmd[1024];
    const int n = snprintf(cmd, sizeof cmd, app.szFormat, app.szProgram, "");
    return n > 0 && static_cast<size_t>(n) < sizeof cmd ? std::string(cmd, static_cast<size_t>(n) - 1) : std::string();
}

}  // namespace

extern "C" int UpdateBkpTaskConf(void) try {
    const updlib::BackupApp *apps[] = {&updlib::kBackupLocal, &updlib::kBackupNet, &updlib::kBackupS3,
                                       &updlib::kBackupLun};
    std::vector<std::string> prefixes;
    for (const updlib::BackupApp *app : apps) {
        prefixes.push_back(CommandPrefix(*app));
    }
    CrontabImage crontab(prefixes);
    TaskConfRun run{crontab, {}};
    std::vector<std::unique_ptr<SettingsImage>> files;
    int failed = 0;
    {
        SchedTaskBatch batch;
        for (int type = 0; type < 4; ++type) {
            files.push_back(std::make_unique<SettingsImage>(apps[type]->szFile));
            SettingsImage &file = *files.back();
            if (!file.Read()) {
                continue;
            }
            std::string section;
            for (const vlibc::SectionSpan &span : file.Sections()) {
                section.assign(span.name);
                if (type < 3) {
                    ConvertTask(run, *apps[type], file, section, type);
                } else {
                    ConvertLunTask(run, file, section);
                }
            }
        }
        failed = batch.Commit();
    }
    // A new task that could not be written gives no id and keeps its crontab line.
    for (int i = 0; i < failed; ++i) {
        UPDLIB_LOG("Save task failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    if (failed == 0) {
        crontab.Commit();
    }
    for (const auto &file : files) {
        file->Write(failed == 0);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
