#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock");

namespace {

enum class Pass { kAll, kMissing, kUpgrade, kFailed };

// Root's effective user while a process of root's that works as another user (its real or
// saved user root) opens the lock files: it takes its locks as root does.  The user it works
// as comes back with the same errno.
class RootForLocks {
public:
    RootForLocks() : prev_(geteuid()) {
        uid_t r, e, s;
        if (prev_ != 0 && getresuid(&r, &e, &s) == 0 && (r == 0 || s == 0)) {
            switched_ = seteuid(0) == 0;
        }
    }
    ~RootForLocks() {
        if (switched_) {
            const int err = errno;
            if (seteuid(prev_) != 0) {
                VLIBC_LOG(LOG_ERR, "cannot work as user %u again after the lock files [%m]", static_cast<unsigned>(prev_));
            }
            errno = err;
        }
    }
    RootForLocks(const RootForLocks &) = delete;
    RootForLocks &operator=(const RootForLocks &) = delete;
    bool root() const { return prev_ == 0 || switched_; }

private:
    uid_t prev_;
    bool switched_ = false;
};

// Whether the lock folder is as root leaves it: a directory of root's (or of this process's
// user, who made it) that nobody else may write in, not a link.  Anything else is mended by
// the folder's own check.
bool FolderAsLeft() {
    struct stat st;
    return lstat(vlibc::kLockDir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
           (st.st_mode & 022) == 0;
}

// How a row's lock file came out of its open.
enum class Opened { kFile, kLockless, kBusy, kFailed };

// The state of one pass: the folder is looked at once, before the first lock file opened.
struct PassState {
    bool folderSeen = false;
    bool force = false;  // the last pass: a file others could open is renewed even while held
};

// Opens the lock file of row for a lock with op: a regular file of root's alone at the name,
// reached without a link, in the folder as root leaves it; whatever else is there is mended
// first.  A process of another user, which may not open it, holds a shared lock without it.
Opened OpenRow(const VLIBC_FILE_LOCK *row, int op, PassState &ps, FILE **pFp, struct stat *pSt) {
    RootForLocks root;
    if (!ps.folderSeen) {
        if (!FolderAsLeft() && !vlibc::LockFolderReady()) {
            return Opened::kFailed;
        }
        ps.folderSeen = true;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        // path-ok: a lock file in root's own lock folder, no link, no FIFO; checked below
        vlibc::UniqueFd fd(open(row->szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd && (errno == EACCES || errno == ENOENT) && !root.root()) {
            // Root's file, or none yet (root makes it when it locks): nothing this process
            // could lock on.  A shared lock goes without it; an exclusive one is not had.
            if (op & LOCK_SH) {
                return Opened::kLockless;
            }
            if (errno == EACCES) {
                return Opened::kBusy;
            }
        }
        struct stat &st = *pSt;
        if (fd && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid())) {
            if ((st.st_mode & 077) == 0 || st.st_uid != geteuid()) {
                FILE *fp = fdopen(fd.get(), "r");
                if (!fp) {
                    return Opened::kBusy;
                }
                fd.release();
                *pFp = fp;
                return Opened::kFile;
            }
            // A file of ours that others could open, left by a former version: renewed first.
            fd.reset();
            const int renewed = vlibc::RenewOpenLockFile(row->szPath, ps.force);
            if (renewed == 0) {
                return Opened::kBusy;
            }
            if (renewed < 0) {
                VLIBC_ERR(VLIBC_E_OPEN);
                return Opened::kFailed;
            }
            continue;
        }
        fd.reset();
        if (!vlibc::LockFileReady(row->szPath)) {
            return Opened::kFailed;
        }
    }
    return Opened::kBusy;
}

// One pass over the table in its order.  Whatever the pass does not keep is
// given back before it returns, so nothing of it is held between passes.  *pBusy is the
// lock file that another process held or that could not be opened.
Pass TryPass(unsigned int mask, int op, bool force, const char **pBusy) {
    unsigned int touched = 0;
    PassState ps;
    ps.force = force;
    for (VLIBC_FILE_LOCK *row = vlibc::g_fileLocks; row->bit; ++row) {
        if (!(row->bit & mask)) {
            continue;
        }
        if (row->fp) {
            // Held by this process already: one hold more.  A shared hold
            // cannot become exclusive (another process may share it).
            ++row->refCount;
            touched |= row->bit;
            if ((row->op & LOCK_SH) && (op & LOCK_EX)) {
                VLIBCFileUnlock(touched);
                return Pass::kUpgrade;
            }
            continue;
        }
        FILE *fp = nullptr;
        struct stat opened;
        switch (OpenRow(row, op, ps, &fp, &opened)) {
        case Opened::kFailed:
            VLIBCFileUnlock(touched);
            return Pass::kFailed;
        case Opened::kBusy:
            *pBusy = row->szPath;
            continue;  // not obtained; the pass fails at its end
        case Opened::kLockless:
            row->fp = vlibc::LocklessHold();
            row->refCount = 1;
            row->op = op;
            touched |= row->bit;
            continue;
        case Opened::kFile:
            break;
        }
        row->fp = fp;
        row->refCount = 1;
        touched |= row->bit;
        // Never waits inside flock(): busy means give back and retry later, and so does a
        // lock taken on a file that no longer has the lock file's name.
        struct stat named;
        // path-ok: a lock file in root's own /tmp/lock, not followed: the one locked must be at the name
        if (flock(fileno(fp), op | LOCK_NB) != 0 || lstat(row->szPath, &named) != 0 ||
            named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            *pBusy = row->szPath;
            VLIBCFileUnlock(touched);
            return Pass::kMissing;
        }
        row->op = op;
    }
    if ((touched & mask & vlibc::kAllLockBits) == (mask & vlibc::kAllLockBits)) {
        return Pass::kAll;
    }
    VLIBCFileUnlock(touched);
    return Pass::kMissing;
}

}  // namespace

extern "C" int VLIBCFileLock(unsigned int mask, int timeout) {
    const int op = static_cast<int>(mask & VLIBC_LOCK_OP_MASK);
    // The counter counts in units of 10 ms; each pause adds 5.
    const long long limit = static_cast<long long>(timeout) * 100;
    const char *busy = nullptr;
    for (long long counter = 0; counter <= limit; counter += 5) {
        switch (TryPass(mask, op, limit > 0 && counter + 5 > limit, &busy)) {
        case Pass::kAll:
            return 0;
        case Pass::kUpgrade:
            VLIBC_ERR(VLIBC_E_LOCK);
            return -1;
        case Pass::kFailed:
            return -1;
        case Pass::kMissing:
            break;
        }
        if (limit == 0) {
            break;
        }
        usleep(50000);
    }
    // Only root's processes can open a lock file, and any of them can hold its lock as long
    // as it likes: a wait for it ends here, and says which lock kept it.
    if (limit > 0 && busy) {
        VLIBC_LOG(LOG_ERR, "%s not had within %d s (held by another process, or not to be opened)", busy, timeout);
    }
    VLIBC_ERR(VLIBC_E_LOCK);
    return -1;
}
