// Changes to the live share database made on a copy that replaces it whole.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "share_internal.h"
#include "vlibc/impl/bdb_store.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_db_change");

namespace vexoshare {

namespace {

constexpr mode_t kLiveMode = 0644;

std::string WorkPath() { return std::string(VEXO_SHARE_DB_WORK_PATH) + "." + std::to_string(getpid()); }

}  // namespace

WholeChange::WholeChange(VEXO_SHARE_DB *pDb) : db_(pDb) {
    if (!db_ || !db_->pBdb || geteuid() != 0 || !vlibc::bdb::IsWriterOf(db_->pBdb, VEXO_SHARE_DB_PATH)) {
        return;
    }
    const std::string work = WorkPath();
    // Left by an earlier process of this id, or placed by someone else: never used.
    unlink(work.c_str());  // path-ok: a fixed name in sticky /tmp itself; unlink follows no link
    VLIBC_BDB *copy = vlibc::bdb::OpenCopy(db_->pBdb, work.c_str(), 0, kLiveMode);
    if (!copy) {
        VLIBC_LOG(LOG_ERR, "Failed to copy the share database" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        ok_ = false;
        return;
    }
    live_ = db_->pBdb;
    db_->pBdb = copy;
}

WholeChange::~WholeChange() { Drop(); }

void WholeChange::Drop() {
    if (!live_) {
        return;
    }
    vlibc::ErrCodeKeeper keep(kUnit, __LINE__, false);
    VLIBCBdbClose(db_->pBdb);
    unlink(WorkPath().c_str());  // path-ok: root's own work file in sticky /tmp, made by this change
    db_->pBdb = live_;
    live_ = nullptr;
}

int WholeChange::Publish() {
    if (!live_) {
        return 0;
    }
    const std::string work = WorkPath();
    // The copy is closed under its own name (the db library's close looks
    // the file up by the name it was opened with), then moved into place.
    VLIBC_BDB *copy = std::exchange(db_->pBdb, live_);
    live_ = nullptr;
    if (VLIBCBdbClose(copy) != 0) {
        unlink(work.c_str());  // path-ok: root's own work file in sticky /tmp, made by this change
        return -1;
    }
    struct stat st;
    // path-ok: root's own work file in sticky /tmp; the inode only lets the moved file be trusted
    const bool known = stat(work.c_str(), &st) == 0;
    // path-ok: root's own work file onto a fixed name in sticky /tmp itself; rename follows no link
    if (rename(work.c_str(), VEXO_SHARE_DB_PATH) != 0) {
        const int e = errno;
        VLIBC_LOG(LOG_ERR, "rename(%s, %s) = (%d)/%m", work.c_str(), VEXO_SHARE_DB_PATH, e);
        VLIBC_ERR(VLIBC_E_RENAME);
        unlink(work.c_str());  // path-ok: as above
        return -1;
    }
    // The change stands; a process still reading the replaced file reopens.
    {
        vlibc::ErrCodeKeeper keep(kUnit, __LINE__, false);
        if (VLIBCBdbDeprecatedSet(db_->pBdb, 1) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to flag the replaced share database" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        }
    }
    // The handle goes on with the file just moved there, read as written.
    struct stat now;
    // path-ok: root's file at its fixed name in sticky /tmp, trusted only while it is the one moved there
    if (known && stat(VEXO_SHARE_DB_PATH, &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
        VLIBCBdbTrustOnce(VEXO_SHARE_DB_PATH);
    }
    // path-ok: root's cache file at its fixed name in sticky /tmp, probed by the db open with OpenRegular
    VLIBC_BDB *fresh = VLIBCBdbOpenMode(VEXO_SHARE_DB_PATH, O_RDWR, 0, kLiveMode);
    if (!fresh) {
        // The handle stays on the replaced file, flagged: its next check reopens.
        VLIBC_LOG(LOG_ERR, "VLIBCBdbOpen [%s] failed. vexoerr=0x%04X", VEXO_SHARE_DB_PATH, VLIBCErrGet());
        return -1;
    }
    {
        vlibc::ErrCodeKeeper keep(kUnit, __LINE__, false);
        VLIBCBdbClose(std::exchange(db_->pBdb, fresh));
    }
    return 0;
}

}  // namespace vexoshare
