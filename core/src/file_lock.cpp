#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock");

namespace {

enum class Pass { kAll, kMissing, kUpgrade };

// A lock file opened for reading; only a regular file is, never through a link or by waiting
// on a FIFO.
FILE *OpenLockFile(const char *path) {
    // path-ok: no link, no FIFO, checked below
    vlibc::UniqueFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    FILE *fp = fdopen(fd.get(), "r");
    if (fp) {
        fd.release();
    }
    return fp;
}

// One pass over the table in its order.  Whatever the pass does not keep is
// given back before it returns, so nothing of it is held between passes.  *pBusy is the
// lock file that another process held or that could not be opened.
Pass TryPass(unsigned int mask, int op, const char **pBusy) {
    unsigned int touched = 0;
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
        FILE *fp = OpenLockFile(row->szPath);
        if (!fp) {
            *pBusy = row->szPath;
            continue;  // not obtained; the pass fails at its end
        }
        row->fp = fp;
        row->refCount = 1;
        touched |= row->bit;
        // Never waits inside flock(): busy means give back and retry later, and so does a
        // lock taken on a file that no longer has the lock file's name.
        if (flock(fileno(fp), op | LOCK_NB) != 0 || !vlibc::LockStillAtName(fileno(fp), row->szPath)) {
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
    if (VLIBCFileLockCheckDir() != 0) {
        return -1;
    }
    const int op = static_cast<int>(mask & VLIBC_LOCK_OP_MASK);
    // The counter counts in units of 10 ms; each pause adds 5.
    const long long limit = static_cast<long long>(timeout) * 100;
    const char *busy = nullptr;
    for (long long counter = 0; counter <= limit; counter += 5) {
        switch (TryPass(mask, op, &busy)) {
        case Pass::kAll:
            return 0;
        case Pass::kUpgrade:
            VLIBC_ERR(VLIBC_E_LOCK);
            return -1;
        case Pass::kMissing:
            break;
        }
        if (limit == 0) {
            break;
        }
        usleep(50000);
    }
    // Any process that may read a lock file can hold its lock as long as it likes: a wait for
    // it ends here, and says which lock kept it.
    if (limit > 0 && busy) {
        VLIBC_LOG(LOG_ERR, "%s not had within %d s (held by another process, or not to be opened)", busy, timeout);
    }
    VLIBC_ERR(VLIBC_E_LOCK);
    return -1;
}
