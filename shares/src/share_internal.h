// Shared by the units of the share record, the share database and the share
// queries.
#ifndef VEXO_SHARE_INTERNAL_H
#define VEXO_SHARE_INTERNAL_H

#include <ftw.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "user_internal.h"
#include "vexo/group.h"
#include "vexo/share.h"
#include "vexo/share_db.h"
#include "vexo/user.h"
#include "vlibc/impl/bdb_store.h"

namespace vexoshare {

// A path inside a share, relative to the share folder, that names its recycle
// bin or lies in it: "#recycle", then '/' or the end.
inline bool BeginsWithRecycleBin(std::string_view rest) {
    constexpr std::string_view kBin = "#recycle";
    return rest.substr(0, kBin.size()) == kBin && (rest.size() == kBin.size() || rest[kBin.size()] == '/');
}

// A share's database key: the upper-cased name and its NUL.
inline constexpr int kKeyBuffer = 492;
struct ShareKey {
    char sz[kKeyBuffer];
    size_t cb = 0;  // with the NUL
};
// false when the name cannot be upper-cased into the buffer (error set).
bool MakeKey(const char *szName, ShareKey *pKey);

// The length of a value made by VEXOShareDBPack.
size_t PackedLength(const void *pValue);

// A record's strings in the order of its fields, and their lengths (0 for NULL).
inline constexpr int kShareStrings = 6;
inline constexpr char *VEXO_SHARE::*kShareString[kShareStrings] = {
    &VEXO_SHARE::szName,     &VEXO_SHARE::szComment,   &VEXO_SHARE::szPath,
    &VEXO_SHARE::szDenyList, &VEXO_SHARE::szWriteList, &VEXO_SHARE::szReadList,
};
inline constexpr int kStringName = 0;
inline constexpr int kStringPath = 2;
struct ShareLengths {
    size_t n[kShareStrings] = {};
};
// The size of the block VEXOShareAlloc makes for strings of these lengths.
inline size_t RecordSize(const ShareLengths &len) {
    size_t need = sizeof(VEXO_SHARE);
    for (size_t n : len.n) {
        need += n ? n + 1 : 0;
    }
    return need;
}

// The checks of VEXOShareAlloc in their order: 0, or the code of the first
// that fails.  The smb.conf writer applies them again to every stored record.
// pLen (may be NULL) receives the lengths of the strings of a sound record.
int ShareCheck(const VEXO_SHARE *pShare, ShareLengths *pLen = nullptr);
// Whether a share's path reads back from smb.conf as it is stored: the file's reader and the
// SMB server drop blanks at the ends of a value, so a path ending in one names another folder.
inline bool PathReadsBack(const char *szPath) {
    const size_t n = szPath ? strlen(szPath) : 0;
    return n == 0 || (szPath[n - 1] != ' ' && szPath[n - 1] != '\t');
}
// What VEXOShareAlloc tests before it allocates: ShareCheck's code, or
// VLIBC_E_NOMEM for a record too large for its block (pLen is filled).
int AllocCheck(const VEXO_SHARE *p, ShareLengths *pLen);

// VEXOShareDBPack's value of a record whose strings have these lengths: its
// size (0 when it would not fit its 32-bit length words), and the value
// written into a buffer of that size.
size_t PackedSize(const ShareLengths &len);
void PackInto(const VEXO_SHARE *pShare, const ShareLengths &len, unsigned char *pOut);

// The default status bits, with the capability test's answer given.
uint32_t DefaultStatus(const char *szName, bool fUsbVolume);

// What the conversion of smb.conf sections needs of the rest of the system,
// opened or read once for all the sections of one file.
class ConfContext {
public:
    ConfContext();
    ~ConfContext();
    ConfContext(const ConfContext &) = delete;
    ConfContext &operator=(const ConfContext &) = delete;

    VEXO_GROUP_DB *groupDb() const { return group_; }
    VEXO_USER_DB *userDb() const { return user_; }
    vexouser::ValidListDomain &domain() { return domain_; }
    bool usbVolume() const { return usbVolume_; }
    // Scratch for the filtered user lists, and the names filtered so far.
    char *&listBuf() { return listBuf_; }
    int &listCb() { return listCb_; }
    vexouser::ValidNameCache &names() { return names_; }
    // A user list filtered: the names kept, and whether they hold the users group.
    struct FilteredList {
        std::string valid;
        bool users = false;
    };
    // The list filtered before, or NULL: the list at the same place of the
    // section before is tried first, as shares often name the same users.
    // The context keeps its own copy of each list text: a build reads the
    // file a piece at a time.
    const FilteredList *Filtered(int place, std::string_view list) {
        if (last_[place] && last_[place]->first == list) {
            return &last_[place]->second;
        }
        auto it = lists_.find(list);
        if (it == lists_.end()) {
            return nullptr;
        }
        last_[place] = &*it;
        return &it->second;
    }
    const FilteredList *KeepFiltered(int place, std::string_view list, std::string_view valid);
    // Whether the database held no share before this build.
    bool fresh() const { return fresh_; }
    void SetFresh(bool fresh) { fresh_ = fresh; }
    // In a fresh build: whether a share key sorts after every share key this
    // build has stored, so that it cannot be in the file yet (the library's
    // own keys and the reserved sections' lists start with '#': a key that
    // starts with a byte up to '#' is never taken as new); StoredKey keeps
    // the largest one stored.
    bool KeyIsNew(std::string_view key) const {
        return fresh_ && !key.empty() && static_cast<unsigned char>(key.front()) > '#' && key > lastKey_;
    }
    void StoredKey(std::string_view key) {
        if (key > lastKey_) {
            lastKey_.assign(key);
        }
    }

private:
    VEXO_GROUP_DB *group_ = nullptr;
    VEXO_USER_DB *user_ = nullptr;
    vexouser::ValidListDomain domain_{nullptr, nullptr};
    bool usbVolume_ = false;
    char *listBuf_ = nullptr;
    int listCb_ = 0;
    vexouser::ValidNameCache names_;
    // Looked up by a view of the text, without a copy.
    struct ListHash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };
    using Lists = std::unordered_map<std::string, FilteredList, ListHash, std::equal_to<>>;
    Lists lists_;
    // The entries found last for the deny, write and read list.
    const Lists::value_type *last_[3] = {};
    bool fresh_ = false;
    std::string lastKey_;
};

// The keys of an smb.conf share section that its record is made from.
enum ConfKey {
    kKeyComment, kKeyPath, kKeyInvalidUsers, kKeyForbidden, kKeyWriteList, kKeyReadList, kKeyGuestOk,
    kKeyWriteable, kKeyBrowseable, kKeyEncryption, kKeyAutodecrypt, kKeyLenEncKey, kKeyFileindex,
    kKeyMediaindex, kKeyEditAcl, kKeyRecycleBin, kKeyRecycleAdminOnly, kKeyHideUnreadable, kKeyFtpList,
    kKeyFtpModify, kKeyFtpDownload, kConfKeys
};
// The ConfKey of a key, -1 for a key no record reads.
int ConfKeyOf(std::string_view key);
// Whether the key is that of ConfKey k.
bool ConfKeyIs(int k, std::string_view key);
// The name of ConfKey k.
std::string_view ConfKeyName(int k);
// A section's values by ConfKey, NULL where the key is missing.
struct ConfValues {
    const char *v[kConfKeys] = {};
};

// ShareAllocFromConf over a context: 0x0900 when its databases are not open.
VEXO_SHARE *AllocFromConf(const char *szName, const ConfValues &values, ConfContext &ctx);
// What AllocFromConf gives VEXOShareAlloc: the record with the strings of
// the name, the values and the context's filtered lists, valid until the
// next call.  false with 0x0900 when the context's databases are not open.
bool TemplateFromConf(const char *szName, const ConfValues &values, ConfContext &ctx, VEXO_SHARE *pTemplate);

// A build's plain stores (isNew), made together, in the order they came.
// The entries fill a piece at a time, each value scrambled once it is filled;
// a full piece is stored by a writer thread while the build goes on reading
// and filling the next, as the db library's stores take about as long as the
// rest of a rebuild.  The writer only stores the scrambled values
// (vlibc::bdb::PutScrambled: no error state, no log, every signal blocked);
// each failed store is reported on the building thread when its piece comes
// back, as the section's own store would report it.  Flush() returns when
// every entry placed is stored and reported; from a Place() to the next
// Flush() nothing else may read or write the database.  Where no thread can
// be had, the pieces are stored on the building thread.  The store of an
// entry that cannot be kept is the caller's.
class StoreBatch {
public:
    explicit StoreBatch(VEXO_SHARE_DB *pDb) : db_(pDb) {}
    ~StoreBatch();
    StoreBatch(const StoreBatch &) = delete;
    StoreBatch &operator=(const StoreBatch &) = delete;
    // The room for the value of a kept entry, to be filled before the next
    // call; NULL when the entry is not kept.
    void *Place(const ShareKey &key, size_t cbValue);
    void Flush();

private:
    static constexpr size_t kBytes = 128 * 1024;
    struct Failure {
        int code;
        int putErrno;
    };
    struct Piece {
        std::unique_ptr<char[]> entries;  // [key length][value length][key][value], in order
        size_t used = 0;
        std::vector<Failure> failed;
    };
    static void Store(VEXO_SHARE_DB *pDb, Piece *pPiece);
    static void Report(Piece *pPiece);
    void Seal();
    void Hand();
    void Collect();
    void Write();
    bool StartWriter();

    VEXO_SHARE_DB *db_;
    Piece pieces_[2];
    int filling_ = 0;         // the piece Place() fills
    char *sealing_ = nullptr; // the value placed last, not scrambled yet
    size_t sealingCb_ = 0, sealingAt_ = 0;  // its length, and where its entry begins
    Piece *handed_ = nullptr; // the piece the writer has, until it is collected
    std::mutex m_;
    std::condition_variable cv_;
    bool stored_ = false, stop_ = false;  // under m_
    std::thread writer_;
    bool noWriter_ = false;
};

// VEXOShareDBSet, with what the caller knows already: the record comes from
// VEXOShareAlloc as it is (checked and exactly sized, so no copy is needed);
// the database held no share before the caller's run, so the test for the key
// is the store's own (VEXO_E_SHARE_EXISTS when it is there), or, with isNew
// too, the key is known not to be there (a plain store); the record's key.
// With exact, lengths (may be NULL) are the lengths of its strings.
struct StoreHow {
    bool exact = false;
    bool addNew = false;
    bool isNew = false;
    const ShareKey *key = nullptr;
    const ShareLengths *lengths = nullptr;
    StoreBatch *batch = nullptr;  // for a plain store (isNew); flushed before any other
};
int Store(VEXO_SHARE_DB *pDb, const char *szOldName, const VEXO_SHARE *pShare, const StoreHow &how);
// ShareDBSetOne over a context: a reserved section's list, or a share's values
// (nPairs: how many pairs the section had); with pBatch, a plain store of a
// share may be kept back in it.
int SetOneSection(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, const ConfValues *pShare, int nPairs,
                  const char *szName, int secType, ConfContext &ctx, StoreBatch *pBatch = nullptr);
// The values of a section's hash.
ConfValues ValuesOf(const VLIBC_SZHASH *pHash);

// The kind tests on a record in hand.
bool IsUsbShare(const VEXO_SHARE *pShare);
bool IsSataShare(const VEXO_SHARE *pShare);
// Whether a path (NULL: no) lies on a USB or eSATA volume.
bool OnRemovableVolume(const char *szPath);

// The frame of every query: the smb lock shared (5 s), the default database
// opened (0x0900), fn's result passed on, the database closed and the lock
// released (a failed release sets 0x0500 and changes nothing else).
int ReadShares(const std::function<int(VEXO_SHARE_DB *)> &fn);
// Closes the database; the error state stays that of the operation before,
// also when the close fails.
void CloseKeepingError(VEXO_SHARE_DB *pDb);

// A change to the share database that a reader holding no smb lock (a
// process of another user, which may not open the lock file) only ever meets
// whole.  On the live file, as root, the handle is moved onto a copy of it
// made under the work name; Publish() renames the copy over the live file,
// flags the replaced file deprecated (as a rebuild does, so that a process
// still holding it reopens) and leaves the handle on the new live file.  A
// change not published goes with its copy: the handle is back on the live
// file as it was.  On any other file (a work file, or the copy of a change
// already begun, so that one change may hold many) and on a handle that may
// not write (read-only, or of a process other than root), the change is made
// in place and Publish() does nothing.  The caller holds the smb lock
// exclusively.
class WholeChange {
public:
    explicit WholeChange(VEXO_SHARE_DB *pDb);
    ~WholeChange();
    WholeChange(const WholeChange &) = delete;
    WholeChange &operator=(const WholeChange &) = delete;
    // false when no copy could be made (the error state says why; the handle
    // is as it was).
    bool ok() const { return ok_; }
    // 0, or -1 when the copy could not replace the live file (it is dropped).
    int Publish();

private:
    void Drop();

    VEXO_SHARE_DB *db_;
    VLIBC_BDB *live_ = nullptr;  // the live file's handle while db_ has the copy
    bool ok_ = true;
};

// After a rewrite of smb.conf by a writer that goes on holding the database:
// the file gets what the handle holds, sync time included, so that the
// lookups the writer makes meanwhile (through handles of their own) find the
// file in step with smb.conf and do not rebuild it from under the writer.
// A failed flush is logged only: such a lookup rebuilds the file from smb.conf.
void DumpedFlush(VEXO_SHARE_DB *pDb);

// Changes the shares of the names one after another, each record as read
// and given change(record), as VEXOShareSet (current name the record's) would
// change each, with one lock and one open of the database for them all and
// smb.conf written and synced once after the records were stored.  The
// changes keep each share's name, path and encryption state.  Every share's
// plug-ins run, PRE ones in the order of the shares before the records are
// stored, POST ones after.  A share that cannot be read or changed ends the
// run: the shares before it are changed, those after it not; -1 with that
// share's error.  Else 0.
int SetEach(const VLIBC_SZLIST *pNames, const std::function<void(VEXO_SHARE *)> &change);

// Whether the volume of a share path szDst has room for a copy of the tree at
// szSrc: 1 it has, 0 it has not (0x2900, logged), -1 it cannot be told.
int MoveRoomCheck(const char *szSrc, const char *szDst);

// Gives a volume's "@tmp" (which root makes 0777 for the shares it moves there) the sticky
// bit, on the folder's own descriptor, so that no other user may rename or remove what root
// puts in it.  A folder of another owner, or a link at the name, is refused (false).
bool TmpFolderSticky(const char *szTmp);

// Owns a string hash.
struct OwnedHash {
    VLIBC_SZHASH *p = VLIBCSzHashAlloc(1024);
    OwnedHash() = default;
    OwnedHash(const OwnedHash &) = delete;
    OwnedHash &operator=(const OwnedHash &) = delete;
    ~OwnedHash() { VLIBCSzHashFree(p); }
};

// The share-right map followed for many shares in turn, as VEXOShareMapSet
// (no disk identifier given) called for each in turn would leave it, its
// results and its logs: smb.conf and the map read once, the map written once
// for a run of shares.  A share whose change the one write cannot express
// (a rename, a new disk's first settings, a section missing or empty, no map
// yet, a file that cannot be read) goes through VEXOShareMapSet itself after
// what came before it was written.  Each share's result reaches its report
// once it is known; Flush() before anything else that may log or touch
// smb.conf or the map, and at the end.
class MapBatch {
public:
    using Report = std::function<void(int)>;
    MapBatch() = default;
    MapBatch(const MapBatch &) = delete;
    MapBatch &operator=(const MapBatch &) = delete;

    void Set(const char *szName, const VEXO_SHARE *pShare, Report report);
    void Flush();

private:
    bool LoadConf();
    bool LoadMap();
    void Direct(const char *szName, const VEXO_SHARE *pShare, const Report &report);
    bool Touches(std::string_view name) const;
    void Write();

    struct Waiting {
        std::string name;
        const VEXO_SHARE *share;
        Report report;
    };
    std::vector<Waiting> waiting_;
    std::vector<std::pair<std::string, std::unique_ptr<OwnedHash>>> writes_;
    std::unordered_set<std::string> written_;  // the names of writes_
    std::string conf_, map_;
    std::unordered_map<std::string_view, std::string_view> confBodies_, mapBodies_;
    bool confRead_ = false, mapRead_ = false, off_ = false;
};

// Owns a string list.
struct List {
    VLIBC_SZLIST *p = VLIBCSzListAlloc(512);
    List() = default;
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() { VLIBCSzListFree(p); }
};

// The string in a record, "" for NULL.
inline const char *Str(const char *sz) { return sz ? sz : ""; }

// Whether a value is the word, exactly (false for NULL).  A dozen values of
// every section of smb.conf are tested.
inline bool IsWord(const char *szValue, std::string_view word) {
    if (!szValue) {
        return false;
    }
    for (char c : word) {
        if (*szValue++ != c) {
            return false;
        }
    }
    return *szValue == '\0';
}

// Whether two texts of n bytes are the same: eight bytes at a time, the
// last eight as one word.  Every line of a share section compares a key.
inline bool SameBytes(const char *a, const char *b, size_t n) {
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    auto load = [](const char *p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    };
    for (size_t i = 0; i + 8 < n; i += 8) {
        if (load(a + i) != load(b + i)) {
            return false;
        }
    }
    return load(a + n - 8) == load(b + n - 8);
}

// The C library's file-tree walk of the share folder szTop with FTW_PHYS, from descriptors:
// each folder is opened from its parent's descriptor without following a link, and each entry
// is looked at without following one, so that a link a user swaps in for a folder on the way is
// reported as a link and never entered.  fn sees each folder before its entries, with the kinds
// and the walk state of nftw.  Its first non-zero answer ends the walk and is the result; -1
// (errno) when the top cannot be opened as a folder; else 0.
int WalkNoLinks(const char *szTop, const std::function<int(const char *, const struct stat *, int, struct FTW *)> &fn);

}  // namespace vexoshare

#endif
