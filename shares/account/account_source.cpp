// What the user and group database builds share: reading their sources,
// fields, ids and markers, the effective-uid switch and the account lock.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "account_internal.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vlibc/szhash.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"
#include "vlibc/str.h"
#include "vlibc/unicode.h"
#include "vlibc/impl/fixed_name.h"

// Turns the text sources of the account databases into table entries and reads names back out of
// them. A source is read whole along with its modification time, then walked line by line; the
// upper-cased name becomes the key and the line, with the name as it was spelled, the value. Once
// the entries are in, the next id and the sync times are stored, which later opens compare with
// the sources. Failures are reported through the error code and mostly the log, while a single bad
// line is skipped. Two small guards hold the effective uid and the account lock around such work.
VLIBC_UNIT("account_source");

namespace vexoacct {

namespace {

constexpr int kAccountLockSeconds = 5;

}  // namespace

// Does nothing for a process that is root already, and then nothing is undone at the end either. A
// refused switch does not stop the caller, who has to ask root() where uid 0 is a must.
RootEuid::RootEuid(bool fLog) : prev_(geteuid()), log_(fLog) {
    if (prev_ == 0) {
        return;
    }
    if (seteuid(0) == 0) {
        switched_ = true;
    } else if (log_) {
        VLIBC_LOG(LOG_ERR, "Fail to seteuid(0).");
    }
}

// Goes back only if this object made the switch. A guard nested in another finds uid 0, switches
// nothing and so leaves the outer one's root in place.
RootEuid::~RootEuid() {
    if (switched_ && seteuid(prev_) != 0 && log_) {
        VLIBC_LOG(LOG_ERR, "Fail to seteuid(%u).", static_cast<unsigned>(prev_));
    }
}

// Asks the system instead of the flag, so it also holds for a process that was root from the
// start.
bool RootEuid::root() const { return geteuid() == 0; }

int AccountLock::Take() {
    if (VLIBCFileLock(VLIBC_LOCK_PW | VLIBC_LOCK_SH, kAccountLockSeconds) != 0) {
        return -1;
    }
    // Set only once the lock is taken, so Release after a failed Take does not unlock anything.
    held_ = true;
    return 0;
}

// May be called again, or without a lock, and then returns 0. The mark is cleared before the
// unlock, so an unlock that fails is not tried a second time.
int AccountLock::Release() {
    if (!held_) {
        return 0;
    }
    held_ = false;
    return VLIBCFileUnlock(VLIBC_LOCK_PW);
}

// The result names the step that failed, and errno is left for the caller's message. The time is
// read from the open descriptor, not the path, so time and data belong to the same file even if
// another is renamed over it meanwhile.
ReadResult ReadSource(const char *szPath, Source *pSource) {
    // path-ok: root's account sources (/etc/passwd, /etc/shadow, root's lists), which only root writes
    vlibc::UniqueFd fd = vlibc::OpenRegular(szPath);
    if (!fd) {
        return ReadResult::kOpen;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return ReadResult::kStat;
    }
    // Taken before the first byte is read: an edit made while the build runs
    // leaves the stored time behind the file's, so the next open rebuilds.
    pSource->mtime = st.st_mtime;
    // A directory can be opened for reading but not read, so it is reported as a read failure with
    // the matching errno.
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return ReadResult::kRead;
    }
    return vlibc::ReadAll(fd.get(), pSource->data) ? ReadResult::kOk : ReadResult::kRead;
}

// Gives one field more than there are separators and keeps empty ones: "a::b" yields "a", "" and
// "b", and an empty text yields one empty field. The fields are views into the text, which must
// outlive them.
void SplitFields(std::string_view text, char sep, std::vector<std::string_view> *pFields) {
    pFields->clear();
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(sep, pos);
        if (at == std::string_view::npos) {
            pFields->push_back(text.substr(pos));
            return;
        }
        pFields->push_back(text.substr(pos, at - pos));
        pos = at + 1;
    }
}

// The copy is needed for its NUL, which a view does not have.
bool Upper(std::string_view text, char *szBuf, int cbBuf) { return Upper(std::string(text).c_str(), szBuf, cbBuf); }

bool Upper(const char *szText, char *szBuf, int cbBuf, size_t *pcch) {
    int n = VLIBCUnicodeUTF8StrUpper(szText, szBuf, cbBuf);
    if (n < 0) {
        return false;
    }
    // The length does not count the NUL, so a result as long as the buffer is already too long. It
    // is refused and not used in part, since a shortened key could be that of another account.
    if (n >= cbBuf) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return false;
    }
    if (pcch) {
        *pcch = static_cast<size_t>(n);
    }
    return true;
}

// The key goes in with exactly the size given. The builds here count its NUL, so a lookup has to
// count it too.
int StoreLine(VLIBC_BDB *pTable, const char *pKey, size_t cbKey, std::string_view line) {
    const std::string value(line);  // the copy ends in the NUL that is stored with it
    return VLIBCBdbSet(pTable, pKey, cbKey, value.c_str(), value.size() + 1);
}

bool ParseId(std::string_view field, uint32_t *pId) {
    const std::string copy(field);
    errno = 0;
    char *end = nullptr;
    unsigned long v = strtoul(copy.c_str(), &end, 10);
    // A zero counts only if the field starts with '0': "0" is uid 0, while "" and "abc", for which
    // strtoul also returns 0, are refused. Without this test an empty field would read as root's
    // id. Values above 32 bits are refused as well, not cut.
    if (errno != 0 || v > UINT32_MAX || (v == 0 && copy[0] != '0')) {
        return false;
    }
    *pId = static_cast<uint32_t>(v);
    return true;
}

// Padded with zeros so that byte order is number order: 999 becomes 0000000000000999 and sorts
// before 0000000000001000. StoreNextId relies on this when it takes the last key for the largest
// id.
IdKey::IdKey(uint32_t id) { snprintf(sz, sizeof sz, "%016u", static_cast<unsigned>(id)); }

// Looks for a line such as "#$NAME$1001$", where NAME is szMarker, and delivers 1001. The callback
// returns true to go on to the next line and false to stop. pValue is written only when a number
// was found.
bool FindNextId(std::string_view data, const char *szMarker, long *pValue) {
    char marker[64];
    snprintf(marker, sizeof marker, "#$%s$", szMarker);
    const std::string_view markerText(marker);
    bool found = false;
    ForEachSourceLine(data, [&](std::string_view line) {
        // Only the first '#' of a line is tried; a marker behind an earlier '#' does not count.
        size_t hash = line.find('#');
        if (hash == std::string_view::npos || line.substr(hash, markerText.size()) != markerText) {
            return true;
        }
        const std::string rest(line.substr(hash + markerText.size()));
        char *end = nullptr;
        errno = 0;
        long v = strtol(rest.c_str(), &end, 10);
        // No digits, or a number too large for long: the line is passed over and the search goes
        // on.
        if (end == rest.c_str() || errno != 0) {
            return true;
        }
        *pValue = v;
        found = true;
        // A number closed by '$' ends the search. One without it is kept for now, but a later
        // marker replaces it: "#$NAME$5" followed by "#$NAME$7$" gives 7.
        return *end != '$';
    });
    return found;
}

// Takes the marker's value if it lies within lo and hi, both included, and otherwise the largest
// id among the keys. The table must be keyed by IdKey and already hold its entries, or the last
// key says nothing. The limits must fit 32 bits, as the value is cast.
int StoreNextId(VLIBC_BDB *pTable, const char *szKey, bool fHaveMarker, long value, long lo, long hi) {
    uint32_t next = 0;
    if (fHaveMarker && value >= lo && value <= hi) {
        next = static_cast<uint32_t>(value);
    } else {
        // The largest id: the last key, the library's own '#' keys stepped over.
        if (VLIBCBdbCursorSetType(pTable, VLIBC_BDB_CURSOR_LAST) != 0) {
            VLIBC_ERR(VLIBC_E_SYSTEM);
            return -1;
        }
        vlibc::UniqueMalloc<void> key, data;
        size_t cbKey = 0, cbData = 0;
        if (VLIBCBdbCursorGet(pTable, 1, key.addr(), &cbKey, data.addr(), &cbData) != 0) {
            VLIBC_ERR(VLIBC_E_BDB_GET);
            return -1;
        }
        const std::string_view text(static_cast<const char *>(key.get()), cbKey);
        // Read as decimal whatever its leading zeros: "0000000000001026" gives 1026.
        if (!ParseId(vlibc::CText(text), &next)) {
            VLIBC_ERR(VLIBC_E_LINEFORMAT);
            return -1;
        }
    }
    // Lowest byte first, on any machine: 1026 is stored as 02 04 00 00.
    unsigned char v[4] = {static_cast<unsigned char>(next), static_cast<unsigned char>(next >> 8),
                          static_cast<unsigned char>(next >> 16), static_cast<unsigned char>(next >> 24)};
    // Unlike the name keys, this key is stored without its NUL.
    if (VLIBCBdbSet(pTable, szKey, strlen(szKey), v, sizeof v) != 0) {
        VLIBC_ERR(VLIBC_E_BDB_PUT);
        return -1;
    }
    return 0;
}

// Copies the part before the first ':', the name in its own spelling. An entry without a ':' sets
// a format error.
bool CopyStoredName(const char *pValue, size_t cbValue, char *szOut, int cbOut) {
    const std::string_view value = vlibc::CText(std::string_view(pValue, cbValue));
    size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
        szOut[0] = '\0';
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return false;
    }
    // A name of five characters needs six bytes, so a buffer as long as the name is too small. The
    // output is emptied and never holds half a name; no error code is set here, unlike for a
    // missing ':'.
    if (colon >= static_cast<size_t>(cbOut)) {
        if (cbOut > 0) {
            szOut[0] = '\0';
        }
        return false;
    }
    memcpy(szOut, value.data(), colon);
    szOut[colon] = '\0';
    return true;
}

// Tells a missing entry from one whose name could not be copied. With a null szOut it only checks
// that the entry exists and reads none of its bytes.
StoredName ReadStoredName(VLIBC_BDB *pTable, const char *pKey, size_t cbKey, char *szOut, int cbOut,
                          ValueBuffer *pScratch) {
    // An entry (a passwd line, a whole member list) is much longer than its
    // name, which is mostly as long as its upper-cased key: as many bytes as
    // the key holds with its NUL reach the ':' behind the name.
    char head[512];
    size_t cbValue = 0;
    // Example: the key "ADMIN" with its NUL is 6 bytes, and the first 6 bytes of "admin:x:1024"
    // are "admin:", so the colon is there and the rest is never fetched.
    if (VLIBCBdbGetHead(pTable, pKey, cbKey, head, szOut ? std::min(cbKey, sizeof head) : 0, &cbValue) != 0) {
        return StoredName::kAbsent;
    }
    if (!szOut) {
        return StoredName::kCopied;
    }
    auto copied = [&](const char *pValue, size_t cb) {
        return CopyStoredName(pValue, cb, szOut, cbOut) ? StoredName::kCopied : StoredName::kNotCopied;
    };
    // A name that ends in the head (at its ':' or at a NUL) reads as in the whole entry.
    const size_t cbHead = std::min({cbValue, cbKey, sizeof head});
    // The head is enough if it is the whole value or contains the end of the name. Otherwise, as
    // when upper-casing made the name shorter in bytes, the full entry is read below.
    if (cbHead == cbValue || memchr(head, ':', cbHead) || memchr(head, '\0', cbHead)) {
        return copied(head, cbHead);
    }
    ValueBuffer own;
    // A caller that looks up many names passes one buffer to be reused; without it a local one
    // serves this call and goes with it.
    ValueBuffer &value = pScratch ? *pScratch : own;
    // Goes in as the size of the buffer and comes back as the length of the value.
    size_t cb = value.cb;
    if (VLIBCBdbGet(pTable, pKey, cbKey, &value.p, &cb) != 0) {
        return StoredName::kAbsent;
    }
    // The buffer is at least as large as the value delivered, and never shrinks.
    value.cb = std::max(value.cb, cb);
    return copied(static_cast<const char *>(value.p), cb);
}

// Adds the error code and log line to ReadSource's result. A file that cannot be opened sets only
// the code; the other failures are logged too.
bool ReadBuildSource(const char *szPath, Source *pSource, ReadMessage message) {
    switch (ReadSource(szPath, pSource)) {
        case ReadResult::kOk:
            return true;
        case ReadResult::kOpen:
            VLIBC_ERR(VLIBC_E_OPEN);
            return false;
        case ReadResult::kStat: {
            int e = errno;
            VLIBC_LOG(LOG_ERR, "stat [%s] failed!! errno=%d/%m", szPath, e);
            VLIBC_ERR(VLIBC_E_STAT);
            return false;
        }
        case ReadResult::kRead:
            break;
    }
    int e = errno;
    // The choice affects the wording alone; the error code is the same for both.
    if (message == ReadMessage::kFeof) {
        VLIBC_LOG(LOG_ERR, "feof failed. errno=%d/%m", e);
    } else {
        VLIBC_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", e);
    }
    VLIBC_ERR(VLIBC_E_READ);
    return false;
}

// Hands the result through unchanged, so a store can be logged and tested in one expression.
int Stored(int rc) {
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCBdbSet() failed! vexoerr=0x%04X", VLIBCErrGet());
    }
    return rc;
}

// Stores each usable line of a passwd or group style file under its upper-cased name. Only an
// unreadable source or a failed store gives -1. The source's time goes to the caller and is not
// stored here, so the table can be marked as current after all its parts are built.
int LineTableBuild(Account account, VLIBC_BDB *pTable, const char *szPath, int cbUpper, time_t *pMtime) {
    const bool user = account == Account::kUser;
    Source src;
    if (!ReadBuildSource(szPath, &src, user ? ReadMessage::kEndOfFile : ReadMessage::kFeof)) {
        return -1;
    }
    *pMtime = src.mtime;
    std::vector<char> upper(static_cast<size_t>(cbUpper));
    int rc = 0;
    ForEachSourceLine(src.data, [&](std::string_view line) {
        // Comment lines, among them the markers FindNextId looks for, are no accounts. The test
        // for an empty line comes first because line[0] needs a character to read.
        if (!line.empty() && line[0] == '#') {
            return true;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            const std::string field(line);
            if (user) {
                VLIBC_LOG(LOG_ERR, "%s format error, user name = %s", szPath, field.c_str());
            } else {
                VLIBC_LOG(LOG_ERR, "%s format error, group name = %s", szPath, field.c_str());
            }
            // True means go on: one malformed line costs that account only, not the whole
            // database.
            return true;
        }
        if (!Upper(line.substr(0, colon), upper.data(), cbUpper)) {
            VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed [%.*s]", static_cast<int>(colon), line.data());
            return true;
        }
        // "admin:x:1024" goes in whole under "ADMIN", so a lookup ignores case and the value still
        // shows the original spelling. A failed store ends the walk, and rc carries the failure
        // past the callback.
        if (Stored(StoreLine(pTable, upper.data(), strlen(upper.data()) + 1, line)) != 0) {
            rc = -1;
            return false;
        }
        return true;
    });
    return rc;
}

// Without a bound directory there is nothing to add, which is success, and the table is left
// alone. Otherwise a list line such as "bob:7" becomes the user entry "bob:x:-1:-1:::" or the
// group entry "bob:x:-1:" under the key "BOB".
int LdapListBuild(Account account, VLIBC_BDB *pName, const char *szList, int cbUpper) {
    const bool user = account == Account::kUser;
    if (!LdapBound()) {
        return 0;
    }
    Source src;
    if (ReadSource(szList, &src) != ReadResult::kOk) {
        if (user) {
            VLIBC_LOG(LOG_ERR, "fopen(%s) failed. %m", szList);
        } else {
            VLIBC_LOG(LOG_ERR, "fopen(%s) failed. errno=%m", szList);
        }
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    std::vector<char> upper(static_cast<size_t>(cbUpper));
    int rc = 0;
    int stored = 0;
    ForEachSourceLine(src.data, [&](std::string_view line) {
        // Searches from the end: the name is all that stands before the last ':'. Lines without
        // one are skipped silently.
        size_t colon = line.rfind(':');
        if (colon == std::string_view::npos) {
            return true;
        }
        const std::string name(line.substr(0, colon));
        if (!Upper(name, upper.data(), cbUpper)) {
            VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed [%s]", name.c_str());
            return true;
        }
        // The directory's entries have no uid, gid or members of their own here.
        vlibc::UniqueMalloc<char> entry(user ? VLIBCStrGet("%s:x:-1:-1:::", name.c_str())
                                             : VLIBCStrGet("%s:x:-1:", name.c_str()));
        if (!entry.get()) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            rc = -1;
            return false;
        }
        if (Stored(StoreLine(pName, upper.data(), strlen(upper.data()) + 1, entry.get())) != 0) {
            rc = -1;
            return false;
        }
        ++stored;
        return true;
    });
    if (rc != 0) {
        return -1;
    }
    // An empty list is logged but is no failure; its time is still stored below.
    if (stored == 0) {
        if (user) {
            VLIBC_LOG(LOG_ERR, "LDAP user build nothing");
        } else {
            VLIBC_LOG(LOG_ERR, "ldap group build nothing");
        }
    }
    // Comes last, after every entry is in. A build that failed has returned before this and does
    // not mark the list as taken over.
    return VLIBCBdbFileSyncTimeSet(pName, szList);
}

// Checks every table before the first write, so a null one is refused with no time set. A write
// that fails later leaves the earlier tables with their new times.
int StoreSyncTimes(const SyncTime *pTimes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!pTimes[i].pTable) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (VLIBCBdbConfSyncTimeSet(pTimes[i].pTable, pTimes[i].mtime) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCBdbConfSyncTimeSet() failed!! vexoerr=0x%04X", VLIBCErrGet());
            return -1;
        }
    }
    return 0;
}

bool LdapBound() {
    char value[8] = "";
    // A missing file or key counts as not bound, and so does any value but "yes", in upper or
    // lower case.
    return VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "ldapbinded", value, sizeof value, 0) > 0 &&
           strcasecmp(value, "yes") == 0;
}

// The result of the command is dropped, so a report that cannot be made changes nothing for the
// caller.
void ReportLdapFailure() { VLIBCExec("/bin/sh", "-c", "/usr/vexo/bin/vexologset1 sys err 0x1180050A", nullptr); }

}  // namespace vexoacct
