// One LUN backup task from the task file.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "share_internal.h"
#include "vexo/backup.h"
#include "vexo/backup_lun_batch.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("lunbkp_task_config_get");

namespace {

constexpr int kLockSeconds = 300;

// N comes from the array itself, so the field must be a real array, not a pointer. Longer values
// are cut to N - 1 characters, and an absent key leaves the field as it was.
template <size_t N>
void CopyText(const VLIBC_SZHASH *pHash, const char *szKey, char (&field)[N]) {
    if (const char *value = VLIBCSzHashGetValue(pHash, szKey)) {
        snprintf(field, N, "%s", value);
    }
}

int DestType(const char *szValue) {
    if (!szValue) {
        return VEXO_LUNBKP_DEST_OTHER;
    }
    if (strcmp(szValue, "network") == 0) {
        return VEXO_LUNBKP_DEST_NETWORK;
    }
    if (strcmp(szValue, "internal") == 0) {
        return VEXO_LUNBKP_DEST_INTERNAL;
    }
    if (strcmp(szValue, "external") == 0) {
        return VEXO_LUNBKP_DEST_EXTERNAL;
    }
    return VEXO_LUNBKP_DEST_OTHER;
}

// Copies the keys of a task's section that are present into the record.
void FillTask(const VLIBC_SZHASH *h, VEXO_LUNBKP_TASK *pTask) {
    CopyText(h, "lunname", pTask->lunname);
    CopyText(h, "full_path", pTask->full_path);
    CopyText(h, "backup_user", pTask->backup_user);
    CopyText(h, "last_bkp_time", pTask->last_bkp_time);
    CopyText(h, "bkp_server", pTask->bkp_server);
    CopyText(h, "bkp_ip", pTask->bkp_ip);
    CopyText(h, "server_passwd", pTask->server_passwd);
    if (const char *v = VLIBCSzHashGetValue(h, "last_bkp_result")) {
        // atoi gives 0 for text that is no number, so such a value can't be told from a stored 0.
        pTask->last_bkp_result = atoi(v);
    }
    if (const char *v = VLIBCSzHashGetValue(h, "stage")) {
        pTask->stage = atoi(v);
    }
    if (const char *v = VLIBCSzHashGetValue(h, "schedule_id")) {
        pTask->schedule_id = atol(v);
    }
    if (const char *v = VLIBCSzHashGetValue(h, "lunsize")) {
        pTask->lunsize = atoll(v);
    }
    // Unlike the other fields, this one is set even when its key is absent: DestType turns null
    // into VEXO_LUNBKP_DEST_OTHER.
    pTask->dest_type = DestType(VLIBCSzHashGetValue(h, "dest_type"));
}

bool TakeLock() {
    if (VLIBCFileLock(VLIBC_LOCK_LUNBKPTASK | VLIBC_LOCK_EX, kLockSeconds) != 0) {
        VLIBC_LOG(LOG_ERR, "lock /usr/vexo/etc/lunbkp/lunbkptask.conf fail");
        return false;
    }
    return true;
}

}  // namespace

// Returns a positive value when the record was filled, 0 when the file or the section does not
// exist, and a negative one on failure. The record is not cleared first, so fields without a key
// keep what the caller put there.
extern "C" int VEXOLunBkpTaskConfigGet(const char *szTask, VEXO_LUNBKP_TASK *pTask) try {
    if (!szTask || !pTask) {
        VLIBC_LOG(LOG_ERR, "bad parameter");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (access(VEXO_LUNBKP_TASK_CONF, F_OK) != 0) {
        return 0;
    }
    vexoshare::OwnedHash section;
    if (!section.p) {
        VLIBC_LOG(LOG_ERR, "out of memory");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (!TakeLock()) {
        return -1;
    }
    // Declared right after the lock is taken, so every later return, and an exception too,
    // releases it.
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_LUNBKPTASK); });
    const int n = VLIBCFileGetSection(VEXO_LUNBKP_TASK_CONF, szTask, &section.p);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get section '%s' of /usr/vexo/etc/lunbkp/lunbkptask.conf, errno=0X%X", szTask,
                  VLIBCErrGet());
        return n;
    }
    if (n == 0) {
        return 0;
    }
    FillTask(section.p, pTask);
    return n;
}
VLIBC_CATCH_ALL(-1)

namespace vexoshare {

// Loads all sections under one lock, so that many Get calls need a single pass over the file. The
// outcome is kept in state_, which Get uses to choose its answer.
void LunBkpTaskReader::Read() {
    if (access(VEXO_LUNBKP_TASK_CONF, F_OK) != 0) {
        state_ = State::kMissing;
        return;
    }
    if (VLIBCFileLock(VLIBC_LOCK_LUNBKPTASK | VLIBC_LOCK_EX, kLockSeconds) != 0) {
        // Kept because every later Get must report this same failure, not just the first.
        lockErr_ = VLIBCErrGet();
        state_ = State::kUnlocked;
        return;
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_LUNBKPTASK); });
    std::vector<vlibc::SectionSpan> spans;
    {
        VLIBC_KEEP_ERR_CODE_ALWAYS();
        if (!vlibc::ReadSections(VEXO_LUNBKP_TASK_CONF, data_, spans)) {
            // A failed parse is not reported as an error: kSingle makes each Get read its own
            // section through VEXOLunBkpTaskConfigGet. That function takes the same lock itself,
            // which works because this one is released on return.
            state_ = State::kSingle;
            return;
        }
    }
    for (const vlibc::SectionSpan &span : spans) {
        // emplace does not replace an entry, so a second section of the same name does not
        // overwrite the first.
        bodies_.emplace(span.name, span.body);
    }
    state_ = State::kRead;
}

int LunBkpTaskReader::Get(const char *szTask, VEXO_LUNBKP_TASK *pTask) try {
    if (!szTask || !pTask) {
        VLIBC_LOG(LOG_ERR, "bad parameter");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The file is read on the first valid call only. After that a missing file or a failed lock is
    // not tried again, and changes to a file already read are not seen.
    if (state_ == State::kUnread) {
        Read();
    }
    switch (state_) {
    case State::kMissing:
        return 0;
    case State::kSingle:
        return VEXOLunBkpTaskConfigGet(szTask, pTask);
    case State::kUnlocked:
        // Other calls may have changed the error code since Read, so the saved one is put back
        // before it is logged.
        VLIBCErrCodeSet(lockErr_);
        VLIBC_LOG(LOG_ERR, "lock /usr/vexo/etc/lunbkp/lunbkptask.conf fail");
        return -1;
    // Only kRead gets here, since Read leaves kUnread behind on each of its returns.
    default:
        break;
    }
    OwnedHash section;
    if (!section.p) {
        VLIBC_LOG(LOG_ERR, "out of memory");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    const auto it = bodies_.find(szTask);
    if (it == bodies_.end()) {
        return 0;
    }
    const int n = vlibc::GetSectionPairs(it->second, &section.p);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get section '%s' of /usr/vexo/etc/lunbkp/lunbkptask.conf, errno=0X%X", szTask,
                  VLIBCErrGet());
        return n;
    }
    // An empty section leaves the record untouched and returns 0, the same answer as for an
    // unknown task.
    if (n > 0) {
        FillTask(section.p, pTask);
    }
    return n;
}
VLIBC_CATCH_ALL(-1)

}  // namespace vexoshare
