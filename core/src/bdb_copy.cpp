// Database files copied whole: under a new name, for a change that others
// must only ever see made whole, and into a reader's own memory, for a reader
// that holds no lock.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bdb_internal.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_copy");

using namespace vlibc::bdb;

namespace {

constexpr size_t kChunk = 64 * 1024;
// A snapshot holds the whole table in memory: a bigger one is opened in place.
constexpr off_t kMaxSnapshot = 64 * 1024 * 1024;
// Copies begun again when another file took the name meanwhile.
constexpr int kSnapshotTries = 5;

struct Identity {
    std::string path;
    dev_t dev;
    ino_t ino;
};
std::mutex g_snapshotsLock;
std::unordered_map<const VLIBC_BDB *, Identity> g_snapshots;  // under g_snapshotsLock

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies from's bytes from offset 0 to its end into to: false with the code set.
bool CopyBytes(int from, int to) {
    std::vector<char> piece;
    try {
        piece.resize(kChunk);
    } catch (const std::bad_alloc &) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    char *buf = piece.data();
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buf, piece.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            VLIBC_LOG(LOG_ERR, "errno=%d/%m, read failed.", errno);
            VLIBC_ERR(VLIBC_E_READ);
            return false;
        }
        if (n == 0) {
            return true;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(to, buf + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                const int e = w < 0 ? errno : ENOSPC;
                VLIBC_LOG(LOG_ERR, "errno=%d/%s, write failed.", e, strerror(e));
                VLIBC_ERR(ErrnoCode(e, VLIBC_E_WRITE, true));
                return false;
            }
            done += w;
        }
        at += n;
    }
}

}  // namespace

namespace vlibc::bdb {

bool IsWriterOf(const VLIBC_BDB *pBdb, const char *szPath) {
    if (!pBdb || !szPath) {
        return false;
    }
    DB *db = Db(pBdb);
    const int flags = fcntl(db->fd(db), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return false;
    }
    struct stat own, at;
    // path-ok: compares the entry at the caller's fixed name with the open file; nothing is opened by the name
    return fstat(db->fd(db), &own) == 0 && lstat(szPath, &at) == 0 && S_ISREG(at.st_mode) &&
           own.st_dev == at.st_dev && own.st_ino == at.st_ino;
}

VLIBC_BDB *OpenCopy(VLIBC_BDB *pBdb, const char *szPath, int fDup, mode_t mode) {
    if (!pBdb || !szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    if (VLIBCBdbFlush(pBdb) != 0) {
        return nullptr;
    }
    DB *db = Db(pBdb);
    mode &= 07777;
    // path-ok: a new file made here or not at all: O_EXCL with O_NOFOLLOW never opens what stands at the name
    UniqueFd to(open(szPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!to) {
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, [%s] not created.", errno, szPath);
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    bool ok = true;
    if (fchmod(to.get(), mode) != 0) {
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, chmod failed.", errno);
        VLIBC_ERR(VLIBC_E_WRITE);
        ok = false;
    }
    ok = ok && CopyBytes(db->fd(db), to.get());
    if (ok && to.reset() != 0) {
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, close failed.", errno);
        VLIBC_ERR(VLIBC_E_WRITE);
        ok = false;
    }
    VLIBC_BDB *copy = nullptr;
    // path-ok: the file this call has just made at the name, checked once more by the open's own probe
    if (ok && VLIBCBdbTrustOnce(szPath) == 0) {
        copy = VLIBCBdbOpenMode(szPath, O_RDWR, fDup, mode);  // path-ok: as above
    }
    if (!copy) {
        to.reset();
        unlink(szPath);  // path-ok: the caller's work name, made by this call
    }
    return copy;
}

VLIBC_BDB *OpenSnapshot(const char *szPath, int fDup) {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    for (int i = 0; i < kSnapshotTries; ++i) {
        // path-ok: the caller's table at its fixed name, opened without a link; the copy is checked against the name
        UniqueFd from = OpenRegular(szPath, O_RDONLY);
        struct stat st;
        if (!from || fstat(from.get(), &st) != 0 || st.st_size > kMaxSnapshot) {
            // Missing, unreadable or too big: the plain open reports or reads it.
            return OpenAt(szPath, O_RDONLY, fDup, 0, false);  // path-ok: as above
        }
        UniqueFd mem(memfd_create("table", MFD_CLOEXEC));
        if (!mem) {
            return OpenAt(szPath, O_RDONLY, fDup, 0, false);  // path-ok: as above
        }
        if (!CopyBytes(from.get(), mem.get())) {
            return nullptr;
        }
        struct stat now;
        // path-ok: compares the entry at the name with the file just read; nothing is opened by the name
        if (lstat(szPath, &now) != 0 || !SameFile(now, st)) {
            continue;  // replaced while read: its flag may have been written meanwhile
        }
        const std::string own = "/proc/self/fd/" + std::to_string(mem.get());
        VLIBC_BDB *h = OpenAt(own.c_str(), O_RDONLY, fDup, 0, false);  // path-ok: this process's own memory file
        if (h) {
            try {
                std::lock_guard<std::mutex> lock(g_snapshotsLock);
                g_snapshots[h] = {szPath, st.st_dev, st.st_ino};
            } catch (const std::bad_alloc &) {
                VLIBCBdbClose(h);
                VLIBC_ERR(VLIBC_E_NOMEM);
                return nullptr;
            }
        }
        return h;
    }
    VLIBC_LOG(LOG_ERR, "[%s] was replaced while read, not opened.", szPath);
    VLIBC_ERR(VLIBC_E_OPEN);
    return nullptr;
}

bool SnapshotReplaced(const VLIBC_BDB *pBdb, bool *pReplaced) {
    Identity id;
    {
        std::lock_guard<std::mutex> lock(g_snapshotsLock);
        auto it = g_snapshots.find(pBdb);
        if (it == g_snapshots.end()) {
            return false;
        }
        id = it->second;
    }
    struct stat now;
    // path-ok: compares the entry at the table's name with the file the snapshot was read from
    *pReplaced = lstat(id.path.c_str(), &now) != 0 || now.st_dev != id.dev || now.st_ino != id.ino;
    return true;
}

void ForgetSnapshot(const VLIBC_BDB *pBdb) {
    std::lock_guard<std::mutex> lock(g_snapshotsLock);
    g_snapshots.erase(pBdb);
}

}  // namespace vlibc::bdb
