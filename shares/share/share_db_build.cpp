// Filling the share database from smb.conf, section by section.
#include <ctype.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "vlibc/impl/bdb_store.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vlibc/bdb.h"
#include "vlibc/err.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "share_internal.h"
#include "vlibc/crypt.h"
#include "vlibc/file.h"

VLIBC_UNIT("share_db_build");

namespace {

constexpr int kReservedListBytes = 512;
constexpr size_t kReadPiece = 64 * 1024;
constexpr int kSectionNameBuffer = 495;
constexpr size_t kPad = 32;  // readable bytes after the NUL after a buffer's data, for the loads of a line

// The first '\n' in [p, end), or NULL; the kPad bytes after end are readable.
// Lines are short: sixteen bytes are tested at a time, with no call.
inline const char *FindNewline(const char *p, const char *end) {
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; p < end; p += 16) {
        const unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nl)));
        if (m) {
            const char *q = p + __builtin_ctz(m);
            return q < end ? q : nullptr;
        }
    }
    return nullptr;
#else
    return static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
#endif
}

constexpr const char *kReservedSections[] = {"global", "home", "printers"};

// What the lines being read belong to.
enum class Section { kNone, kSkipped, kReserved, kShare };

std::string_view WithoutNewline(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// A text of a line of the file being read, made a C string in place: the
// byte after it (a blank, a quote, the line's newline or the NUL after the
// data read) becomes its NUL, as nothing after it on its line is read again.
// An empty text may point anywhere, even at the next line: it is "".
const char *Terminated(std::string_view text) {
    if (text.empty()) {
        return "";
    }
    char *end = const_cast<char *>(text.data() + text.size());
    *end = '\0';
    return text.data();
}

// The bytes [*b, *e) trimmed as vlibc::TrimSpaceView trims a text: blanks,
// tabs, CR and LF at both ends, then one enclosing pair of double quotes;
// whether there was that pair.  Every line of the file goes through it, up
// to three times: it works on the bounds in place, and skips an end known
// not to be blank.
template <bool kFront = true, bool kBack = true>
inline bool Trim(const char **b, const char **e) {
    const char *p = *b, *q = *e;
    while (kFront && p < q && vlibc::IsSpaceChar(*p)) {
        ++p;
    }
    while (kBack && q > p && vlibc::IsSpaceChar(q[-1])) {
        --q;
    }
    const bool quoted = q - p >= 2 && *p == '"' && q[-1] == '"';
    *b = p + quoted;
    *e = q - quoted;
    return quoted;
}

// A share section's pairs: only the keys a record reads are kept, a later
// line of a key replacing an earlier one.  A value stays where it was read,
// made a C string in place: the reading keeps the bytes of the section in
// progress (see Builder::Keep), so a value is its place in the buffer.
class SectionValues {
public:
    void Set(int key, size_t at) {
        ++nPairs_;
        if (key >= 0) {
            at_[key] = at;
            set_ |= 1u << key;
        }
    }
    void Clear() {
        nPairs_ = 0;
        set_ = 0;
    }
    // The buffer's first shift bytes were dropped.
    void Shifted(size_t shift) {
        for (int k = 0; k < vexoshare::kConfKeys; ++k) {
            if (set_ >> k & 1) {
                at_[k] -= shift;
            }
        }
    }
    int pairs() const { return nPairs_; }
    const vexoshare::ConfValues &Values(const char *base) {
        values_ = vexoshare::ConfValues{};
        for (uint32_t rest = set_; rest; rest &= rest - 1) {
            const int k = __builtin_ctz(rest);
            values_.v[k] = base + at_[k];
        }
        return values_;
    }

private:
    static_assert(vexoshare::kConfKeys <= 32);
    std::array<size_t, vexoshare::kConfKeys> at_{};
    uint32_t set_ = 0;  // the keys read, by bit
    vexoshare::ConfValues values_;
    int nPairs_ = 0;
};

class Builder {
public:
    Builder(VEXO_SHARE_DB *pDb) : db_(pDb) {}
    ~Builder() { VLIBCSzListFree(list_); }
    bool Ready() {
        // Without the account databases no share's lists can be checked: a
        // build without them would store none of the shares, and the file
        // would answer "no such share" for each until smb.conf next changes.
        if (!ctx_.groupDb() || !ctx_.userDb()) {
            VLIBC_LOG(LOG_ERR, "The account databases did not open: the share database is not built.");
            VLIBC_ERR(VLIBC_E_OPEN);
            return false;
        }
        list_ = VLIBCSzListAlloc(kReservedListBytes);
        if (!list_) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return false;
        }
        // Whether the database holds any share yet; its cursor starts again at the first key.
        vexoacct::ValueBuffer key, value;
        VLIBCBdbCursorSetType(db_->pBdb, VLIBC_BDB_CURSOR_FIRST);
        const bool none = VLIBCBdbCursorGet(db_->pBdb, 1, &key.p, &key.cb, &value.p, &value.cb) != 0 &&
                          VLIBCErrGet() == VLIBC_E_BDB_END;
        VLIBCBdbCursorSetType(db_->pBdb, VLIBC_BDB_CURSOR_FIRST);
        ctx_.SetFresh(none);
        return true;
    }

    // The buffer that the lines given next lie in.
    void SetBase(char *base) { base_ = base; }
    // The first byte of the buffer still needed when the lines before next
    // have been read: a share section's values are read where they are.
    size_t Keep(size_t next) const { return cur_ == Section::kShare ? std::min(next, from_) : next; }
    // The buffer's first shift bytes were dropped.
    void Shifted(size_t shift) {
        if (cur_ == Section::kShare) {
            from_ -= shift;
            values_.Shifted(shift);
        }
    }

    // A line of the buffer's text, which the builder may change in place;
    // last: the file's final line.
    void Line(std::string_view raw, bool last) {
        if (raw.front() == '[') {
            if (VLIBCFileLineIsSection(raw.data(), static_cast<int>(std::min<size_t>(raw.size(), INT32_MAX)))) {
                Header(raw);
                return;
            }
            // A file cut inside a header: the unfinished header is no line
            // of the section before it, which stays as it was.
            if (last && raw.find(']') == std::string_view::npos) {
                return;
            }
        }
        if (cur_ == Section::kNone || cur_ == Section::kSkipped) {
            return;
        }
        const char *b = raw.data(), *e = b + raw.size();
        const bool quoted = Trim(&b, &e);
        if (cur_ == Section::kReserved) {
            if (VLIBCSzListPush(&list_, Terminated(std::string_view(b, static_cast<size_t>(e - b)))) < 0) {
                Failed();
            }
            return;
        }
        if (b == e) {
            return;
        }
        const char *eq = static_cast<const char *>(memchr(b, '=', static_cast<size_t>(e - b)));
        if (!eq) {
            VLIBC_ERR(VEXO_E_SHARE_FORMAT);
            Failed();
            return;
        }
        // The key begins and the value ends where the line does, trimmed
        // already unless a pair of quotes was taken off.
        const char *kb = b, *ke = eq, *vb = eq + 1, *ve = e;
        if (quoted) {
            Trim(&kb, &ke);
            Trim(&vb, &ve);
        } else {
            Trim<false, true>(&kb, &ke);
            Trim<true, false>(&vb, &ve);
        }
        *const_cast<char *>(ve) = '\0';
        Read(KeyOf(std::string_view(kb, static_cast<size_t>(ke - kb))), static_cast<size_t>(vb - base_));
    }

    // The run of pair lines from pos on that a share section in progress has
    // as the writer lays them out, each read as Line() would read it: a tab,
    // the key guessed for it, "=", a value without blanks at its ends (a pair
    // of quotes around it is taken off), the newline.  Such a line has
    // nothing to trim and is never quoted as a whole; the newline is looked
    // for from the value on.  The first line not taken (another line, or one
    // not complete in the data) is left for Line(): where it begins.
    size_t WrittenPairs(char *data, size_t pos, size_t have) {
        if (cur_ != Section::kShare) {
            return pos;
        }
        const char *end = data + have;
        while (pos < have) {
            char *p = data + pos;
            const int guess = Guess();
            if (*p != '\t' || guess < 0) {
                break;
            }
            // The key's bytes hold no NUL: a match lies before the NUL after the data.
            const KeyText &k = keyTexts_[guess];
            if (!k.Begins(p + 1)) {
                break;
            }
            char *vb = p + 1 + k.n;
            const char *nl = FindNewline(vb, end);
            if (!nl) {
                break;
            }
            char *ve = data + (nl - data);
            if (vb < ve) {
                // Bytes above '"' are neither blanks nor quotes: most values begin and end so.
                const auto first = static_cast<unsigned char>(*vb), last = static_cast<unsigned char>(ve[-1]);
                if (first <= '"' || last <= '"') {
                    if (vlibc::IsSpaceChar(*vb) || vlibc::IsSpaceChar(ve[-1])) {
                        break;
                    }
                    const bool quoted = ve - vb >= 2 && first == '"' && last == '"';
                    vb += quoted;
                    ve -= quoted;
                }
            }
            *ve = '\0';
            Read(guess, static_cast<size_t>(vb - base_));
            pos = static_cast<size_t>(nl - data) + 1;
        }
        return pos;
    }

    // The section still in progress; the stores kept back.
    void Finish() {
        Store();
        batch_.Flush();
    }

private:
    // The slot of next_ that guesses the key of the section's next pair.
    int8_t &Guess() { return next_[slot_]; }
    // The pair of ConfKey key (-1: of a key no record reads) was read.
    void Read(int key, size_t at) {
        values_.Set(key, at);
        slot_ = key >= 0 ? key : kAfterOther;
    }

    // A key's name with its "=", and a mask of its bytes.
    static constexpr size_t kKeyTextMax = 32;
    struct KeyText {
        alignas(16) std::array<char, kKeyTextMax> text{};
        alignas(16) std::array<unsigned char, kKeyTextMax> mask{};
        size_t n = 0;  // the name's length + 1; 0 for a name too long to compare so (none is)
        // Whether the bytes at p begin with the text; kKeyTextMax bytes at p are readable.
        bool Begins(const char *p) const {
            if (n == 0) {
                return false;
            }
#if defined(__SSE2__)
            auto differs = [&](size_t at) {
                const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
                const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i *>(text.data() + at));
                return _mm_and_si128(_mm_xor_si128(got, want),
                                     _mm_load_si128(reinterpret_cast<const __m128i *>(mask.data() + at)));
            };
            const __m128i d = _mm_or_si128(differs(0), differs(16));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
            return vexoshare::SameBytes(p, text.data(), n);
#endif
        }
    };
    static std::array<KeyText, vexoshare::kConfKeys> MakeKeyTexts() {
        std::array<KeyText, vexoshare::kConfKeys> t{};
        for (int k = 0; k < vexoshare::kConfKeys; ++k) {
            const std::string_view name = vexoshare::ConfKeyName(k);
            if (name.size() + 1 > kKeyTextMax) {
                continue;
            }
            memcpy(t[k].text.data(), name.data(), name.size());
            t[k].text[name.size()] = '=';
            t[k].n = name.size() + 1;
            memset(t[k].mask.data(), 0xFF, t[k].n);
        }
        return t;
    }

    // The ConfKey of the key of the section's next pair.  The sections of a
    // file written by the library have their keys in one order: the key that
    // followed the key before last time is tried first.
    int KeyOf(std::string_view key) {
        int8_t &guess = Guess();
        if (guess >= 0 && vexoshare::ConfKeyIs(guess, key)) {
            return guess;
        }
        guess = static_cast<int8_t>(vexoshare::ConfKeyOf(key));
        return guess;
    }

    void Header(std::string_view raw) {
        Store();
        cur_ = Section::kSkipped;
        const std::string_view line = WithoutNewline(raw);
        // A header as the writer writes it, "[name]": the name is what
        // VEXOShareParseSectionName takes, the bytes between the brackets.
        if (line.size() >= 2 && line.back() == ']' && line.size() - 2 < sizeof name_ &&
            !memchr(line.data(), '\0', line.size())) {
            memcpy(name_, line.data() + 1, line.size() - 2);
            name_[line.size() - 2] = '\0';
        } else if (const char *text = Terminated(line); VEXOShareParseSectionName(text, name_, sizeof name_) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to parse section name[%s], vexoerr=0x%04X", text, VLIBCErrGet());
            return;
        }
        if (VEXOShareSectionTypeGet(name_) == VEXO_SHARE_SECTION_RESERVED) {
            if (VLIBCSzListPush(&list_, name_) < 0) {
                VLIBC_LOG(LOG_ERR, "VLIBCSzListPush [%s] failed!! vexoerr=0x%04X", name_, VLIBCErrGet());
                return;
            }
            cur_ = Section::kReserved;
        } else {
            cur_ = Section::kShare;
            from_ = static_cast<size_t>(raw.data() - base_);
        }
    }

    void Store() {
        if (cur_ == Section::kReserved || cur_ == Section::kShare) {
            const int type = cur_ == Section::kReserved ? VEXO_SHARE_SECTION_RESERVED : VEXO_SHARE_SECTION_SHARE;
            if (vexoshare::SetOneSection(db_, list_, &values_.Values(base_), values_.pairs(), name_, type, ctx_,
                                         &batch_) != 0) {
                VLIBC_LOG(LOG_ERR, "ShareDBSetOne() failed! vexoerr=0x%04X", VLIBCErrGet());
            }
        }
        Clear();
        cur_ = Section::kNone;
    }

    void Clear() {
        VLIBCSzListRemoveAll(list_);
        values_.Clear();
        slot_ = kFirstPair;
    }

    void Failed() {
        VLIBC_LOG(LOG_ERR, "Failed to set section data. section[%s], vexoerr=0x%04X", name_, VLIBCErrGet());
        Clear();
        cur_ = Section::kSkipped;
    }

    VEXO_SHARE_DB *db_;
    // The account databases stay open for all sections.
    vexoshare::ConfContext ctx_;
    vexoshare::StoreBatch batch_{db_};
    VLIBC_SZLIST *list_ = nullptr;
    SectionValues values_;
    Section cur_ = Section::kNone;
    char name_[kSectionNameBuffer] = "";
    char *base_ = nullptr;
    size_t from_ = 0;  // where the share section in progress begins in the buffer
    // The ConfKey that followed each ConfKey, a key of no ConfKey and the section's start.
    static constexpr int kAfterOther = vexoshare::kConfKeys, kFirstPair = vexoshare::kConfKeys + 1;
    std::array<int8_t, vexoshare::kConfKeys + 2> next_ = {};
    const std::array<KeyText, vexoshare::kConfKeys> keyTexts_ = MakeKeyTexts();
    int slot_ = kFirstPair;  // the slot of next_ for the section's next pair
};

}  // namespace

namespace vexoshare {

int SetOneSection(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, const ConfValues *pShare, int nPairs,
                  const char *szName, int secType, ConfContext &ctx, StoreBatch *pBatch) {
    if (!pDb || !szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (secType == VEXO_SHARE_SECTION_RESERVED) {
        if (!pReserved || pReserved->nItem < 1) {
            return -1;
        }
        // After the stores kept back: the database is this thread's again.
        if (pBatch) {
            pBatch->Flush();
        }
        if (VLIBCListDBSet(pDb->pBdb, szName, pReserved) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCListDBSet [%s] failed. vexoerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (secType == VEXO_SHARE_SECTION_SHARE) {
        if (!pShare || nPairs < 1) {
            return -1;
        }
        // The record VEXOShareAlloc would make is checked as it would check
        // it and stored from its template: the same bytes without a copy.
        VEXO_SHARE record;
        ShareLengths len;
        int code = 0;
        if (!TemplateFromConf(szName, *pShare, ctx, &record) || (code = AllocCheck(&record, &len)) != 0) {
            if (code) {
                VLIBC_ERR(code);
            }
            VLIBC_LOG(LOG_ERR, "ShareAllocFromConf [%s] failed. vexoerr=0x%04X", szName, VLIBCErrGet());
            return -1;
        }
        const VEXO_SHARE *pRecord = &record;
        // Into a database that held no share, only a key stored before by
        // this build can be there: the store tests for it as it stores.
        StoreHow how;
        how.exact = true;
        how.lengths = &len;
        ShareKey key;
        int rc = 0;
        if (ctx.fresh()) {
            if (!MakeKey(pRecord->szName, &key)) {
                rc = -1;
            }
            how.addNew = true;
            how.isNew = rc == 0 && ctx.KeyIsNew(std::string_view(key.sz, key.cb));
            how.key = &key;
            how.batch = pBatch;
        }
        if (rc == 0 && Store(pDb, nullptr, pRecord, how) != 0) {
            rc = -1;
        }
        if (rc == 0 && ctx.fresh()) {
            ctx.StoredKey(std::string_view(key.sz, key.cb));
        }
        if (rc != 0) {
            VLIBC_LOG(LOG_ERR, "VEXOShareDBSet failed. vexoerr=0x%04X", VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    VLIBC_ERR(VLIBC_E_NOSECTION);
    VLIBC_LOG(LOG_ERR, "section type is unexpected! iSecType=%d", secType);
    return -1;
}

StoreBatch::~StoreBatch() {
    Flush();
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        writer_.join();
    }
}

void *StoreBatch::Place(const ShareKey &key, size_t cbValue) {
    Seal();
    const size_t need = 2 * sizeof(uint32_t) + key.cb + cbValue;
    if (need > kBytes) {
        return nullptr;
    }
    Piece *piece = &pieces_[filling_];
    if (piece->used + need > kBytes) {
        Hand();
        piece = &pieces_[filling_];
    }
    if (!piece->entries) {
        piece->entries.reset(new char[kBytes]);
        // Room for a failure of every entry the piece can hold (none is under
        // 16 bytes): the writer notes failures without allocating.
        piece->failed.reserve(kBytes / 16);
    }
    const uint32_t lengths[2] = {static_cast<uint32_t>(key.cb), static_cast<uint32_t>(cbValue)};
    char *p = piece->entries.get() + piece->used;
    sealingAt_ = piece->used;
    piece->used += need;
    memcpy(p, lengths, sizeof lengths);
    memcpy(p + sizeof lengths, key.sz, key.cb);
    sealing_ = p + sizeof lengths + key.cb;
    sealingCb_ = cbValue;
    return sealing_;
}

// The value placed last is scrambled where it lies; one that cannot be is
// not stored, and fails as VLIBCBdbSet would fail it.
void StoreBatch::Seal() {
    if (!sealing_) {
        return;
    }
    int cb = static_cast<int>(sealingCb_);
    if (VEXOBdbBufCrypt(sealing_, cb, sealing_, &cb) != 0) {
        Piece &piece = pieces_[filling_];
        piece.used = sealingAt_;
        piece.failed.push_back({VLIBC_E_SYSTEM, 0});
    }
    sealing_ = nullptr;
}

void StoreBatch::Flush() {
    Seal();
    Collect();
    Piece &piece = pieces_[filling_];
    Store(db_, &piece);
    Report(&piece);
}

void StoreBatch::Store(VEXO_SHARE_DB *pDb, Piece *pPiece) {
    for (size_t at = 0; at < pPiece->used;) {
        uint32_t lengths[2];
        const char *p = pPiece->entries.get() + at;
        memcpy(lengths, p, sizeof lengths);
        const char *key = p + sizeof lengths;
        int putErrno = 0;
        if (int code = vlibc::bdb::PutScrambled(pDb->pBdb, key, lengths[0], key + lengths[0], lengths[1], &putErrno)) {
            pPiece->failed.push_back({code, putErrno});
        }
        at += sizeof lengths + lengths[0] + lengths[1];
    }
    pPiece->used = 0;
}

void StoreBatch::Report(Piece *pPiece) {
    for (const Failure &f : pPiece->failed) {
        // What VLIBCBdbSet and the store of the section would have reported.
        vlibc::bdb::ReportPutFailure(f.code, f.putErrno);
        VLIBC_LOG(LOG_ERR, "VEXOShareDBSet failed. vexoerr=0x%04X", VLIBCErrGet());
        VLIBC_LOG(LOG_ERR, "ShareDBSetOne() failed! vexoerr=0x%04X", VLIBCErrGet());
    }
    pPiece->failed.clear();
}

// The full piece goes to the writer (once the one before is back) and the
// other one is filled next.
void StoreBatch::Hand() {
    Collect();
    Piece *piece = &pieces_[filling_];
    if (!StartWriter()) {
        Store(db_, piece);
        Report(piece);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        handed_ = piece;
        stored_ = false;
    }
    cv_.notify_all();
    filling_ ^= 1;
}

// The piece the writer has, once stored, and its failures reported.
void StoreBatch::Collect() {
    if (!handed_) {
        return;
    }
    Piece *piece = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return stored_; });
        piece = std::exchange(handed_, nullptr);
    }
    Report(piece);
}

void StoreBatch::Write() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || (handed_ && !stored_); });
        if (stop_) {
            return;
        }
        Piece *piece = handed_;
        lock.unlock();
        Store(db_, piece);
        lock.lock();
        stored_ = true;
        cv_.notify_all();
    }
}

bool StoreBatch::StartWriter() {
    if (writer_.joinable() || noWriter_) {
        return !noWriter_;
    }
    // Signals stay with the threads that were there: the writer blocks them all.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        writer_ = std::thread([this] { Write(); });
    } catch (const std::system_error &) {
        noWriter_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return !noWriter_;
}

}  // namespace vexoshare

extern "C" int ShareDBSetOne(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, VLIBC_SZHASH *pShare,
                             const char *szSectionName, int secType) try {
    vexoshare::ConfContext ctx;
    const vexoshare::ConfValues values = pShare ? vexoshare::ValuesOf(pShare) : vexoshare::ConfValues{};
    return vexoshare::SetOneSection(pDb, pReserved, pShare ? &values : nullptr, pShare ? pShare->nItem : 0,
                                    szSectionName, secType, ctx);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOShareParseSectionName(const char *szLine, char *szBuf, int cbBuf) {
    if (!szLine || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *open = strchr(szLine, '[');
    std::string_view text(open ? open + 1 : szLine);
    text = text.substr(0, static_cast<size_t>(cbBuf) - 1);
    const size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
        text = text.substr(0, close);
    } else if (!text.empty()) {
        text.remove_suffix(1);
    }
    memcpy(szBuf, text.data(), text.size());
    szBuf[text.size()] = '\0';
    return 0;
}

extern "C" int VEXOShareSectionTypeGet(const char *szSectionName) {
    if (!szSectionName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Every header is tested: the first letters are compared first.
    const int first = tolower(static_cast<unsigned char>(szSectionName[0]));
    for (const char *reserved : kReservedSections) {
        if (reserved[0] == first && strcasecmp(szSectionName, reserved) == 0) {
            return VEXO_SHARE_SECTION_RESERVED;
        }
    }
    return VEXO_SHARE_SECTION_SHARE;
}

extern "C" int VEXOShareDBBuild(FILE *fp, VEXO_SHARE_DB *pDb) try {
    if (!fp || !pDb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Builder builder(pDb);
    if (!builder.Ready()) {
        return -1;
    }
    // Read a piece at a time and taken line by line: each line with its
    // newline, the last one also without.  The share section in progress
    // stays in the buffer, which grows when what it keeps fills half of it.
    // The buffer has room for kPad bytes after the NUL after the data read,
    // which the newline search and the key comparison may read.
    std::string buf(kReadPiece + 1 + kPad, '\0');
    size_t have = 0;
    size_t pos = 0;  // the first line not read yet
    int readErrno = 0;
    for (bool end = false; !end;) {
        size_t room = buf.size() - kPad - 1;  // for the data
        if (have >= room / 2) {
            buf.resize(2 * buf.size());
            room = buf.size() - kPad - 1;
        }
        errno = 0;
        const size_t n = fread(buf.data() + have, 1, room - have, fp);
        have += n;
        if (n == 0 || feof(fp) || ferror(fp)) {
            readErrno = errno;
            end = true;
        }
        buf[have] = '\0';  // the NUL after the data read
        builder.SetBase(buf.data());
        char *data = buf.data();
        while (pos < have) {
            pos = builder.WrittenPairs(data, pos, have);
            if (pos >= have) {
                break;
            }
            const char *nl = FindNewline(data + pos, data + have);
            if (!nl && !end) {
                break;  // the rest of the line comes with the next piece
            }
            const size_t next = nl ? static_cast<size_t>(nl - data) + 1 : have;
            builder.Line(std::string_view(data + pos, next - pos), end && next == have);
            pos = next;
        }
        const size_t keep = builder.Keep(pos);
        memmove(buf.data(), buf.data() + keep, have - keep + 1);  // with the NUL after the data
        have -= keep;
        pos -= keep;
        builder.Shifted(keep);
    }
    builder.Finish();
    if (ferror(fp) || !feof(fp)) {
        errno = readErrno;
        VLIBC_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", readErrno);
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "fstat() failed!! errno=%d/%m", e);
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    if (VLIBCBdbConfSyncTimeSet(pDb->pBdb, st.st_mtime) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCBdbConfSyncTimeSet() failed!! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
