// Shared by the user and the group database: the cache engine (open, test,
// rebuild, rename, reopen), the effective-uid switch, the account lock and the
// readers of the source files.
#ifndef VEXO_ACCOUNT_INTERNAL_H
#define VEXO_ACCOUNT_INTERNAL_H

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "vlibc/bdb.h"

namespace vexoacct {

// --- the effective uid ---

// Runs the scope with effective uid 0 when the process has another one and may
// switch (its real or saved uid is 0), and switches back at the end.  With
// fLog, a failure either way is logged ("Fail to seteuid(0)." and "Fail to
// seteuid(%u).").
class RootEuid {
public:
    explicit RootEuid(bool fLog);
    ~RootEuid();
    RootEuid(const RootEuid &) = delete;
    RootEuid &operator=(const RootEuid &) = delete;
    bool root() const;

private:
    uid_t prev_;
    bool switched_ = false;
    bool log_;
};

// --- the account lock (lock_pw), shared, 5 s, around reads of the user database ---
class AccountLock {
public:
    AccountLock() = default;
    ~AccountLock() { Release(); }
    AccountLock(const AccountLock &) = delete;
    AccountLock &operator=(const AccountLock &) = delete;
    // 0, or -1 with 0x0400 when it is busy.
    int Take();
    // 0, or -1 with 0x0500; nothing when it was not taken.
    int Release();

private:
    bool held_ = false;
};

// --- the cache engine ---
// A handle is a heap array of nTable table pointers, indexed by slot: the
// public handle types are that array with named members.
struct TableSpec {
    const char *szSuffix;
    int slot;    // the table's member in the handle
    int fDup;    // duplicate keys
    mode_t mode;
};

// A source compared with its table's sync time at every open.
struct SourceSpec {
    const char *szPath;
    int slot;
};

struct CacheSpec {
    const char *szLivePrefix;
    const char *szWorkPrefix;
    const TableSpec *tables;  // opened and tested in this order
    int nTable;
    const int *renameOrder;   // indexes into tables
    const SourceSpec *sources;
    int nSource;
    // The database's own log lines: still incomplete after a rebuild; a failed
    // rebuild; a failed reopening after a rebuild (NULL: none).
    void (*logNotReady)();
    void (*logRebuildFailed)();
    void (*logReopenFailed)();
    // Fills a handle whose tables are open for writing.
    int (*build)(VLIBC_BDB **ppTable);
};

// Opens the tables under szPrefix into a new handle.  Under the live prefix a
// table that does not open stays NULL; under any other prefix it is created
// (exclusively, at its mode) with its deprecated flag 0; fFresh creates every
// table without trying to open one.  Tables are opened read-write when the
// process runs as root, else read-only.  0 all opened, 1 some missing or
// created, -1.
int TablesOpen(const CacheSpec &spec, const char *szPrefix, bool fFresh, VLIBC_BDB ***pppNew);
// The public open-file operation: 0 opened, 1 built and reopened, -1.  On
// success *pppDb is closed and replaced, on failure left alone.
int OpenFile(const CacheSpec &spec, VLIBC_BDB ***pppDb, const char *szPrefix, bool fFresh);
int Rebuild(const CacheSpec &spec);
int CheckAndRebuild(const CacheSpec &spec, VLIBC_BDB ***pppDb);
VLIBC_BDB **Open(const CacheSpec &spec);
void Close(const CacheSpec &spec, VLIBC_BDB **ppTable);

// OpenFile for a public handle type (the tables as named members).
template <typename Handle>
int OpenFileInto(const CacheSpec &spec, Handle **ppDb, const char *szPrefix) {
    VLIBC_BDB **ppTable = ppDb ? reinterpret_cast<VLIBC_BDB **>(*ppDb) : nullptr;
    int rc = OpenFile(spec, ppDb ? &ppTable : nullptr, szPrefix, false);
    if (ppDb) {
        *ppDb = reinterpret_cast<Handle *>(ppTable);
    }
    return rc;
}

// --- sources ---

// A source file read whole, with the modification time it had when the read
// began (a later edit makes the table stale at the next open).
struct Source {
    std::string data;
    time_t mtime = 0;
};
enum class ReadResult { kOk, kOpen, kStat, kRead };  // errno tells why
ReadResult ReadSource(const char *szPath, Source *pSource);

// Each line of the data without its newline; fn(line) returns false to stop.
template <typename Fn>
void ForEachSourceLine(std::string_view data, Fn &&fn) {
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl;
        if (!fn(data.substr(pos, end - pos))) {
            return;
        }
        pos = end + 1;
    }
}

// Which database a build step fills: the steps shared by both log their own texts.
enum class Account { kUser, kGroup };

// Reads a source for a build step: 0x0900 when it cannot be opened; a failed
// read is logged ("feof failed. errno=%d/%m", or for the user database's line
// tables "Fail to read the end of the file. errno=%d/%m") with 0x0A00.
enum class ReadMessage { kFeof, kEndOfFile };
bool ReadBuildSource(const char *szPath, Source *pSource, ReadMessage message);
// A failed store of a build step is logged ("VLIBCBdbSet() failed! vexoerr=0x%04X").
int Stored(int rc);

// A file of lines keyed by their first ':' field, upper-cased into cbUpper
// bytes: every line but comments stored whole.  *pMtime: the file's time as read.
int LineTableBuild(Account account, VLIBC_BDB *pTable, const char *szPath, int cbUpper, time_t *pMtime);
// The LDAP list of the directory the host is bound to, when it is: each line
// cut at its last ':', the name stored under its upper case (cbUpper bytes)
// as "%s:x:-1:-1:::" (users) or "%s:x:-1:" (groups); the list's file sync
// time goes into the table.
int LdapListBuild(Account account, VLIBC_BDB *pName, const char *szList, int cbUpper);
// The sync times of the tables: their sources' modification times as read.
struct SyncTime {
    VLIBC_BDB *pTable;
    time_t mtime;
};
int StoreSyncTimes(const SyncTime *pTimes, size_t n);

// Splits at sep, keeping empty fields.
void SplitFields(std::string_view text, char sep, std::vector<std::string_view> *pFields);

// The UTF-8 upper case of text into buf; false (0x0100 when it does not fit) on failure.
bool Upper(std::string_view text, char *szBuf, int cbBuf);
// *pcch (when given): its length.
bool Upper(const char *szText, char *szBuf, int cbBuf, size_t *pcch = nullptr);

// Stores a line under a key of that many bytes: the line's text and a NUL.
int StoreLine(VLIBC_BDB *pTable, const char *pKey, size_t cbKey, std::string_view line);

// An id field read as an unsigned decimal number: false for a conversion
// error, a value beyond 32 bits, or 0 from a field that does not begin with '0'.
bool ParseId(std::string_view field, uint32_t *pId);
// The id table's key: "%016u" and its NUL.
struct IdKey {
    explicit IdKey(uint32_t id);
    char sz[17];
};

// The next-id marker "#$<marker>$<number>$" of a source: the last number read,
// the scan ending at the first number followed by '$'.  false when none.
bool FindNextId(std::string_view data, const char *szMarker, long *pValue);
// Stores under szKey (without its NUL) the marker's value when it lies in
// [lo, hi], else the largest id key of the table (0x8000, 0xB200, 0x4000 when
// it cannot be had); a failed store sets 0xB300.
int StoreNextId(VLIBC_BDB *pTable, const char *szKey, bool fHaveMarker, long value, long lo, long hi);

// A heap buffer that values are read into one after another (the buffer and
// size that VLIBCBdbGet takes), so a loop of lookups allocates once.
struct ValueBuffer {
    ValueBuffer() = default;
    ValueBuffer(const ValueBuffer &) = delete;
    ValueBuffer &operator=(const ValueBuffer &) = delete;
    ~ValueBuffer() { VLIBCBdbDataFree(p); }
    void *p = nullptr;
    size_t cb = 0;
};

// Copies a stored "name:..." entry's name into szOut: true when it fits; an
// entry without ':' empties szOut and sets 0x4000.
bool CopyStoredName(const char *pValue, size_t cbValue, char *szOut, int cbOut);

// The entry of a name table under the key, and its name as CopyStoredName
// copies it (szOut NULL: the key's presence alone).  Only as much of the entry
// is unscrambled as its name needs.  kAbsent when the key cannot be read (its
// code set); kNotCopied when CopyStoredName says false.
enum class StoredName { kAbsent, kCopied, kNotCopied };
StoredName ReadStoredName(VLIBC_BDB *pTable, const char *pKey, size_t cbKey, char *szOut, int cbOut,
                          ValueBuffer *pScratch);

// /etc/vexoinfo.conf says ldapbinded=yes (any case).
bool LdapBound();
// Tells the system log daemon that an LDAP step of a build failed.
void ReportLdapFailure();

}  // namespace vexoacct

#endif
