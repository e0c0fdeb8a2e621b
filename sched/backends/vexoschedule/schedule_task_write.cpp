// Writing or removing one task's section in both task files.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"
#include "sched_internal.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("schedule_task_write");

namespace {

// "/bin/cp" "-f" from to.
bool Copy(const char *from, const char *to) {
    vlibc::ProcArgv argv("/bin/cp");  // path-ok: onto the new file made by CreateFresh
    argv.Push("-f");
    argv.Push(from);
    argv.Push(to);
    if (VLIBCExecv("/bin/cp", argv.get(), 1) != 0) {  // path-ok: onto the new file made by CreateFresh
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "Copy sched conf failed. [%s] -> [%s] " VLIBC_ERR_FMT, from, to, VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

// The per-process copy is made afresh with mode 0600 whatever the umask, and takes its name in
// one step over whatever stands there (OpenFixedName), so that it is never opened through an
// entry that someone else placed at its name, nor read by them.
bool CreateFresh(const char *path) {
    vlibc::UniqueFd fd = vlibc::OpenFixedName(path, O_WRONLY, vlibc::FixedName::kFresh, nullptr, 0600);
    if (!fd || fd.reset() != 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "VLIBCFileTouch [%s] failed. " VLIBC_ERR_FMT, path, VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

// The working copy lives in /tmp, where anyone can make entries: only a plain file of
// our own there is read or written.  Anything else found at the name (a link, a FIFO,
// another user's file) is removed, so a copy is never read from or written through it.
bool WorkCopyClaim(bool fCreate) {
    bool fReplaced = false;
    vlibc::UniqueFd fd = vlibc::OpenFixedName(SCHED_TASK_WORK_PATH, fCreate ? O_WRONLY : O_RDONLY,
                                              vlibc::FixedName::kReplace, &fReplaced);
    if (fReplaced) {
        VLIBC_LOG(LOG_WARNING, "%s was not a plain file of our own: removed", SCHED_TASK_WORK_PATH);
    }
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VLIBC_LOG(LOG_ERR, "VLIBCFileTouch [%s] failed. " VLIBC_ERR_FMT, SCHED_TASK_WORK_PATH, VLIBC_ERR_ARGS);
        return false;
    }
    if (!fCreate && fReplaced) {
        // What was planted held no tasks of ours: start from the master.
        unlink(SCHED_TASK_WORK_PATH);  // path-ok: root's own file just made, in sticky /tmp nobody else can replace it
    }
    return true;
}

// Writes the task's pairs as the section's body, adding the section when absent.
bool WriteSection(const char *file, const char *section, const VEXO_SCHED_TASK *pTask) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        VLIBC_LOG(LOG_ERR, "VLIBCSzHashAlloc failed." VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (SchedTaskToHash(&hash, pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Init hash from task failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    // path-ok: root's own task file or its 0600 working copy made fresh in /tmp
    int rc = VLIBCFileSetSection(file, section, nullptr, hash, nullptr);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Save section [%s] to [%s] failed. " VLIBC_ERR_FMT, section, file, VLIBC_ERR_ARGS);
        return false;
    }
    // path-ok: root's own task file or its 0600 working copy made fresh in /tmp
    if (rc == 0 && VLIBCFileAddSection(file, section, hash, nullptr) < 0) {
        VLIBC_LOG(LOG_ERR, "Add section [%s] to [%s] failed. " VLIBC_ERR_FMT, section, file, VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

// This process's temporary copy of the task file, removed when it goes out of
// scope if it was made.
struct TempCopy {
    const std::string path = SCHED_TASK_TEMP_PREFIX "." + std::to_string(getpid());
    bool made = false;
    TempCopy() = default;
    TempCopy(const TempCopy &) = delete;
    TempCopy &operator=(const TempCopy &) = delete;
    ~TempCopy() {
        if (made) {
            unlink(path.c_str());  // path-ok: root's own file, in sticky /tmp nobody else can replace it
        }
    }
};

// The start of a write: the temporary copy made afresh from the working copy,
// or without one from the master, so that the master's other tasks are kept.
// from is NULL when neither exists.  false when that failed.
static bool StartWrite(TempCopy &temp, const char *&from) {
    struct stat st;
    if (lstat(SCHED_TASK_WORK_PATH, &st) == 0 && !WorkCopyClaim(false)) {
        return false;
    }
    from = VLIBCFileExist(SCHED_TASK_WORK_PATH)     ? SCHED_TASK_WORK_PATH
           : VLIBCFileExist(SCHED_TASK_MASTER_PATH) ? SCHED_TASK_MASTER_PATH
                                                    : nullptr;
    return (temp.made = CreateFresh(temp.path.c_str())) && (!from || Copy(from, temp.path.c_str()));
}

// The end of a write: the temporary copy copied to the master, then to the
// working copy.
static bool FinishWrite(const std::string &temp) {
    return Copy(temp.c_str(), SCHED_TASK_MASTER_PATH) && WorkCopyClaim(true) && Copy(temp.c_str(), SCHED_TASK_WORK_PATH);
}

// 1 written or removed; 0 nothing to remove; -1 (both files then as they were,
// unless the second copy failed).
int ScheduleTaskWrite(int id, const VEXO_SCHED_TASK *pTask) {
    if (int rc = SchedBatchTaskWrite(id, pTask); rc != SCHED_BATCH_NOT_HELD) {
        return rc;
    }
    char section[32];
    snprintf(section, sizeof section, "%ld", long(id));
    TempCopy copy;
    const std::string &temp = copy.path;

    const char *from = nullptr;
    if (!StartWrite(copy, from)) {
        return -1;
    }
    if (pTask) {
        if (!WriteSection(temp.c_str(), section, pTask)) {
            return -1;
        }
    } else {
        if (!from) {
            return 0;
        }
        // path-ok: the 0600 working copy made fresh in /tmp for this write
        int rc = VLIBCFileRemoveSection(temp.c_str(), section);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCFileRemoveSection [%s] from [%s] failed." VLIBC_ERR_FMT, section, temp.c_str(),
                      VLIBC_ERR_ARGS);
            return -1;
        }
        if (rc == 0) {
            return 0;
        }
    }
    return FinishWrite(temp) ? 1 : -1;
}

int ScheduleTaskWriteMany(const std::vector<std::pair<std::string_view, std::string_view>> &sections) try {
    TempCopy copy;
    const std::string &temp = copy.path;
    const char *from = nullptr;
    if (!StartWrite(copy, from)) {
        return -1;
    }
    // The temporary copy is this process's alone (made afresh, 0600, named by its pid).
    if (vlibc::SetSectionTexts(temp.c_str(), sections, true) < 0) {
        VLIBC_LOG(LOG_ERR, "Save section [%s] to [%s] failed. " VLIBC_ERR_FMT,
                  sections.empty() ? "" : std::string(sections.front().first).c_str(), temp.c_str(), VLIBC_ERR_ARGS);
        return -1;
    }
    return FinishWrite(temp) ? 1 : -1;
} VLIBC_CATCH_ALL(-1)
