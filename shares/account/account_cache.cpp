// The account caches: tables opened and tested at every open, rebuilt by the
// process that finds them stale under a work prefix of its own, renamed over
// the live files, the replaced files flagged deprecated.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "account_internal.h"
#include "vlibc/err.h"
#include "vlibc/impl/bdb_store.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("account_cache");

namespace vexoacct {

namespace {

constexpr size_t kPathMax = 4096;
constexpr off_t kSmallestSound = 8192;  // a table of 8191 bytes or less is rebuilt

bool IsLive(const CacheSpec &spec, const char *szPrefix) { return strcmp(szPrefix, spec.szLivePrefix) == 0; }

// prefix + suffix; false (0x0100) when it would not fit a path.
bool TablePath(const char *szPrefix, const TableSpec &t, std::string *pPath) {
    *pPath = std::string(szPrefix) + t.szSuffix;
    if (pPath->size() >= kPathMax) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return false;
    }
    return true;
}

std::string WorkPrefix(const CacheSpec &spec) {
    char sz[kPathMax];
    snprintf(sz, sizeof sz, "%s.%d", spec.szWorkPrefix, static_cast<int>(getpid()));
    return sz;
}

void RemoveTables(const CacheSpec &spec, const std::string &prefix) {
    for (int i = 0; i < spec.nTable; ++i) {
        // path-ok: fixed names in /tmp itself: unlink removes the entry there, never what a link names
        unlink((prefix + spec.tables[i].szSuffix).c_str());
    }
}

// The work files need not reach the disk: other processes see them through
// the renames that follow, and a table that a crash left short or damaged is
// found so at the next open and built again.
int ScratchOpenFile(const CacheSpec &spec, VLIBC_BDB ***pppWork, const std::string &work) {
    struct Scope {
        Scope() { VLIBCBdbScratchBegin(); }
        ~Scope() { VLIBCBdbScratchEnd(); }
    } scratch;
    return OpenFile(spec, pppWork, work.c_str(), true);
}

// The tables a rebuild has just written, closed and moved into place are
// opened next without the soundness check that reads a file through: each
// live file that is still the one moved there (moved: the inodes, in rename
// order).  Only root can replace the files in their sticky folder.
constexpr int kMaxTables = 8;

void TrustMoved(const CacheSpec &spec, const ino_t *moved) {
    for (int i = 0; i < spec.nTable && i < kMaxTables; ++i) {
        const std::string live = std::string(spec.szLivePrefix) + spec.tables[spec.renameOrder[i]].szSuffix;
        struct stat st;
        // path-ok: root's cache table in sticky /tmp; trusted only when its inode is the one root just moved there
        if (moved[i] != 0 && stat(live.c_str(), &st) == 0 && st.st_ino == moved[i]) {
            VLIBCBdbTrustOnce(live.c_str());
        }
    }
}

// Closes every table and opens it again, read-write, without creation: what
// the build wrote reaches the files, and the handle reads them as they are.
// A table this process has just written and closed is opened without the
// soundness check that reads a file through.
int Reopen(const CacheSpec &spec, VLIBC_BDB **ppTable, const char *szPrefix) {
    for (int i = 0; i < spec.nTable; ++i) {
        const TableSpec &t = spec.tables[i];
        std::string path;
        VLIBC_BDB *&table = ppTable[t.slot];
        const int closed = table ? VLIBCBdbClose(table) : 0;
        table = nullptr;
        if (closed != 0 || !TablePath(szPrefix, t, &path)) {
            return -1;
        }
        VLIBCBdbTrustOnce(path.c_str());
        // path-ok: root's cache table at its fixed name in sticky /tmp, probed by the db open with OpenRegular
        table = VLIBCBdbOpenMode(path.c_str(), O_RDWR, t.fDup, t.mode);
        if (!table) {
            VLIBC_LOG(LOG_ERR, "VLIBCBdbOpen [%s] failed. vexoerr=0x%04X", path.c_str(), VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

// The stat of a source failed: the code of its errno.
int SourceStatCode(int e) {
    switch (e) {
        case EACCES:
            return VLIBC_E_ACCESS;
        case ENOMEM:
            return VLIBC_E_NOMEM;
        case ENOENT:
            return VLIBC_E_NOOBJ;
        default:
            return VLIBC_E_STAT;
    }
}

enum class Decision { kNone, kRebuild, kReopen, kError };

// The live files: missing, too small, not root's own, or flagged deprecated.
Decision TestTables(const CacheSpec &spec, VLIBC_BDB **ppTable) {
    for (int i = 0; i < spec.nTable; ++i) {
        const TableSpec &t = spec.tables[i];
        std::string path;
        if (!TablePath(spec.szLivePrefix, t, &path)) {
            return Decision::kError;
        }
        struct stat st;
        // path-ok: root's cache table in sticky /tmp; decides only a rebuild, the db open refuses a link there
        if (stat(path.c_str(), &st) != 0) {
            VLIBC_LOG(LOG_ERR, "stat(%s) failed, so rebuild db. (errno=%s)", path.c_str(), strerror(errno));
            return Decision::kRebuild;
        }
        if (st.st_size < kSmallestSound) {
            VLIBC_LOG(LOG_ERR, "st_size(%s)=%lld, so rebuild db.", path.c_str(), static_cast<long long>(st.st_size));
            return Decision::kRebuild;
        }
        // Others could have written what the cache answers: it is made anew.
        if (st.st_uid != 0 || (st.st_mode & 022)) {
            VLIBC_LOG(LOG_ERR, "%s is not root's or is writable by others, so rebuild db.", path.c_str());
            return Decision::kRebuild;
        }
        int flag = VLIBCBdbDeprecatedGet(ppTable[t.slot]);
        if (flag < 0) {
            return Decision::kError;
        }
        if (flag == 1) {
            return Decision::kReopen;
        }
    }
    return Decision::kNone;
}

// The sources against the sync times of their tables.
Decision TestSources(const CacheSpec &spec, VLIBC_BDB **ppTable) {
    for (int i = 0; i < spec.nSource; ++i) {
        const SourceSpec &src = spec.sources[i];
        struct stat st;
        // path-ok: a source of the cache: root's own passwd, group or share settings file in /etc
        if (stat(src.szPath, &st) != 0) {
            VLIBC_ERR(SourceStatCode(errno));
            return Decision::kError;
        }
        int rc = VLIBCBdbIsNeedToRebuild(ppTable[src.slot], st.st_mtime);
        if (rc < 0) {
            return Decision::kError;
        }
        if (rc == 1) {
            return Decision::kRebuild;
        }
    }
    return Decision::kNone;
}

}  // namespace

void Close(const CacheSpec &spec, VLIBC_BDB **ppTable) {
    if (!ppTable) {
        return;
    }
    for (int i = 0; i < spec.nTable; ++i) {
        if (VLIBC_BDB *t = ppTable[spec.tables[i].slot]) {
            VLIBCBdbClose(t);
        }
    }
    free(ppTable);
}

int TablesOpen(const CacheSpec &spec, const char *szPrefix, bool fFresh, VLIBC_BDB ***pppNew) {
    if (!szPrefix || !pppNew) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto **ppTable = static_cast<VLIBC_BDB **>(calloc(static_cast<size_t>(spec.nTable), sizeof(VLIBC_BDB *)));
    if (!ppTable) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, malloc failed", e);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    const bool live = IsLive(spec, szPrefix);
    // A process that may not write the files reads them as they are.
    const int flags = geteuid() == 0 ? O_RDWR : O_RDONLY;
    int rc = 0;
    for (int i = 0; i < spec.nTable; ++i) {
        const TableSpec &t = spec.tables[i];
        VLIBC_BDB *&table = ppTable[t.slot];
        std::string path;
        if (!TablePath(szPrefix, t, &path)) {
            Close(spec, ppTable);
            return -1;
        }
        if (!fFresh && live && flags == O_RDONLY) {
            // No lock keeps root's rebuild out: the reader reads a copy of its own.
            // path-ok: root's cache table at its fixed name in sticky /tmp, opened without a link and checked
            table = vlibc::bdb::OpenSnapshot(path.c_str(), t.fDup);
        } else if (!fFresh) {
            // path-ok: a cache table at the prefix asked for (root's fixed name in sticky /tmp), probed by OpenRegular
            table = VLIBCBdbOpenMode(path.c_str(), flags, t.fDup, t.mode);
        }
        if (table) {
            continue;
        }
        rc = 1;
        if (live) {
            continue;
        }
        // Created here or not at all: a file or link found at a work name is never used.
        // path-ok: root's new work table in sticky /tmp, made O_EXCL: a link or file at the name is refused
        table = VLIBCBdbOpenMode(path.c_str(), O_RDWR | O_CREAT | O_EXCL, t.fDup, t.mode);
        if (!table || VLIBCBdbDeprecatedSet(table, 0) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCBdbOpen [%s] failed. vexoerr=0x%04X", path.c_str(), VLIBCErrGet());
            Close(spec, ppTable);
            return -1;
        }
    }
    *pppNew = ppTable;
    return rc;
}

int OpenFile(const CacheSpec &spec, VLIBC_BDB ***pppDb, const char *szPrefix, bool fFresh) {
    if (!pppDb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_BDB **ppNew = nullptr;
    const int rc = TablesOpen(spec, szPrefix, fFresh, &ppNew);
    if (rc < 0) {
        return -1;
    }
    if (rc == 1) {
        // The live files are read by other processes: they are only ever replaced whole.
        if (IsLive(spec, szPrefix) || spec.build(ppNew) != 0 || Reopen(spec, ppNew, szPrefix) != 0) {
            Close(spec, ppNew);
            return -1;
        }
    }
    Close(spec, *pppDb);
    *pppDb = ppNew;
    return rc;
}

int Rebuild(const CacheSpec &spec) {
    // The files are root's from their creation on.
    RootEuid root(true);
    if (!root.root()) {
        VLIBC_ERR(VLIBC_E_ACCESS);
        return -1;
    }
    const std::string work = WorkPrefix(spec);
    // Left by an earlier process of this id, or placed by someone else: never used.
    RemoveTables(spec, work);
    VLIBC_BDB **ppWork = nullptr;
    if (ScratchOpenFile(spec, &ppWork, work) < 0) {
        RemoveTables(spec, work);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    int rc = 0;
    ino_t moved[kMaxTables] = {};
    for (int i = 0; i < spec.nTable && rc == 0; ++i) {
        const char *szSuffix = spec.tables[spec.renameOrder[i]].szSuffix;
        const std::string from = work + szSuffix;
        const std::string to = std::string(spec.szLivePrefix) + szSuffix;
        struct stat st;
        // path-ok: root's own work table in sticky /tmp; the inode only lets the moved file be trusted
        moved[i] = i < kMaxTables && stat(from.c_str(), &st) == 0 ? st.st_ino : 0;
        // path-ok: root's own work file onto a fixed name in sticky /tmp itself; rename follows no link
        if (rename(from.c_str(), to.c_str()) != 0) {
            int e = errno;
            VLIBC_LOG(LOG_ERR, "rename(%s, %s) = (%d)/%m", from.c_str(), to.c_str(), e);
            VLIBC_ERR(e == EACCES ? VLIBC_E_ACCESS : VLIBC_E_RENAME);
            rc = -1;
        }
    }
    Close(spec, ppWork);
    if (rc != 0) {
        RemoveTables(spec, work);  // the work files not moved
        return rc;
    }
    TrustMoved(spec, moved);
    return rc;
}

int CheckAndRebuild(const CacheSpec &spec, VLIBC_BDB ***pppDb) {
    if (!pppDb || !*pppDb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Decision d = TestTables(spec, *pppDb);
    if (d == Decision::kNone) {
        d = TestSources(spec, *pppDb);
    }
    switch (d) {
        case Decision::kNone:
            return 0;
        case Decision::kError:
            return -1;
        case Decision::kRebuild:
            if (Rebuild(spec) != 0) {
                spec.logRebuildFailed();
                return -1;
            }
            // The files still open here are the replaced ones.
            for (int i = 0; i < spec.nTable; ++i) {
                if (VLIBCBdbDeprecatedSet((*pppDb)[spec.tables[i].slot], 1) != 0) {
                    return -1;
                }
            }
            break;
        case Decision::kReopen:
            break;
    }
    if (OpenFile(spec, pppDb, spec.szLivePrefix, false) < 0) {
        if (spec.logReopenFailed) {
            spec.logReopenFailed();
        }
        return -1;
    }
    return 1;
}

VLIBC_BDB **Open(const CacheSpec &spec) {
    // Readers are switched to uid 0 where they may: the shadow and smb tables are root's alone.
    RootEuid root(false);
    VLIBC_BDB **ppDb = nullptr;
    int rc = TablesOpen(spec, spec.szLivePrefix, false, &ppDb);
    if (rc < 0) {
        return nullptr;
    }
    if (rc == 0) {
        CheckAndRebuild(spec, &ppDb);
        return ppDb;
    }
    Close(spec, ppDb);
    ppDb = nullptr;
    Rebuild(spec);
    rc = TablesOpen(spec, spec.szLivePrefix, false, &ppDb);
    if (rc < 0) {
        return nullptr;
    }
    if (rc == 1) {
        spec.logNotReady();
        Close(spec, ppDb);
        return nullptr;
    }
    return ppDb;
}

}  // namespace vexoacct
