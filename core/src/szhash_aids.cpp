#include <stdlib.h>
#include <string.h>

#include "szhash_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_aids");

namespace vlibc::szhash {

namespace {

constexpr int kMaxLevels = 8;  // 2^31 slots need six
constexpr uint64_t kNone = ~uint64_t(0);

// Placed after the pool, at an 8-byte boundary: this header, the bitmap words
// of every level, then the index entries.
struct Aids {
    uint32_t indexBits;  // the index has 2^indexBits entries, more than the slots
    uint32_t nLevel;
    uint64_t levelOffset[kMaxLevels];  // first word of each level
    uint64_t levelBits[kMaxLevels];    // bits of each level
    uint64_t nWord;                    // words of all levels
};

// slot + 1 (0: free entry) and the tag of its key.
struct Entry {
    uint32_t slot1;
    uint32_t tag;
};

size_t AidsOffset(int nSlot, int cbPool) {
    size_t cb = sizeof(VLIBC_SZHASH) + static_cast<size_t>(nSlot) * sizeof(VLIBC_SZHASH_SLOT) + cbPool;
    return (cb + 7) & ~size_t(7);
}

// Level 0 has a bit per slot, set while the slot is used; each higher level a
// bit per word of the one below, set while that word is full.  Bits past the
// end of a level are kept set.  The top level is a single word.
Aids Shape(int nSlot) {
    Aids a{};
    a.indexBits = 1;
    while ((uint64_t(1) << a.indexBits) <= static_cast<uint64_t>(nSlot)) {
        ++a.indexBits;
    }
    uint64_t bits = static_cast<uint64_t>(nSlot);
    for (;;) {
        a.levelOffset[a.nLevel] = a.nWord;
        a.levelBits[a.nLevel] = bits;
        const uint64_t words = (bits + 63) / 64;
        a.nWord += words;
        ++a.nLevel;
        if (words <= 1) {
            break;
        }
        bits = words;
    }
    return a;
}

size_t AidsSize(const Aids &a) {
    return sizeof(Aids) + a.nWord * sizeof(uint64_t) + (size_t(1) << a.indexBits) * sizeof(Entry);
}

inline Aids *AidsOf(VLIBC_SZHASH *p) {
    return reinterpret_cast<Aids *>(reinterpret_cast<char *>(p) + AidsOffset(p->nSlot, p->cbPool));
}
inline const Aids *AidsOf(const VLIBC_SZHASH *p) { return AidsOf(const_cast<VLIBC_SZHASH *>(p)); }
inline uint64_t *Words(const Aids *a) { return reinterpret_cast<uint64_t *>(const_cast<Aids *>(a) + 1); }
inline Entry *Entries(const Aids *a) { return reinterpret_cast<Entry *>(Words(a) + a->nWord); }

// A well-mixed 32-bit hash of the key.
uint32_t Tag(const char *szKey, size_t cch) {
    uint64_t h = 0x243F6A8885A308D3ull ^ cch;
    size_t i = 0;
    for (; i + 8 <= cch; i += 8) {
        uint64_t w;
        memcpy(&w, szKey + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    if (i < cch) {
        uint64_t w = 0;
        memcpy(&w, szKey + i, cch - i);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

// The index entry a tag starts at.
inline size_t Start(uint32_t tag, uint32_t bits) { return (tag * 0x9E3779B1u) >> (32 - bits); }

// The first bit at or after from that is clear in level L, or kNone.
uint64_t NextClear(const Aids *a, uint32_t level, uint64_t from) {
    if (from >= a->levelBits[level]) {
        return kNone;
    }
    const uint64_t *words = Words(a) + a->levelOffset[level];
    const uint64_t w = from / 64;
    const uint64_t clear = ~words[w] & (~uint64_t(0) << (from % 64));
    if (clear) {
        return w * 64 + static_cast<uint64_t>(__builtin_ctzll(clear));
    }
    if (level + 1 >= a->nLevel) {
        return kNone;
    }
    const uint64_t next = NextClear(a, level + 1, w + 1);  // the next word that is not full
    return next == kNone ? kNone : next * 64 + static_cast<uint64_t>(__builtin_ctzll(~words[next]));
}

void SetUsed(Aids *a, uint64_t bit) {
    for (uint32_t level = 0; level < a->nLevel; ++level) {
        uint64_t &word = Words(a)[a->levelOffset[level] + bit / 64];
        word |= uint64_t(1) << (bit % 64);
        if (word != ~uint64_t(0)) {
            return;
        }
        bit /= 64;
    }
}

void SetFree(Aids *a, uint64_t bit) {
    for (uint32_t level = 0; level < a->nLevel; ++level) {
        uint64_t &word = Words(a)[a->levelOffset[level] + bit / 64];
        const bool wasFull = word == ~uint64_t(0);
        word &= ~(uint64_t(1) << (bit % 64));
        if (!wasFull) {
            return;
        }
        bit /= 64;
    }
}

}  // namespace

size_t BlockSize(int nSlot, int cbPool) { return AidsOffset(nSlot, cbPool) + AidsSize(Shape(nSlot)); }

VLIBC_SZHASH *NewBlock(int nSlot, int cbPool) {
    auto *p = static_cast<VLIBC_SZHASH *>(calloc(1, BlockSize(nSlot, cbPool)));
    if (!p) {
        return nullptr;
    }
    p->cbPool = cbPool;
    p->cbPoolFree = cbPool;
    p->nSlot = nSlot;
    p->pszPoolTop = PoolStart(p);
    *AidsOf(p) = Shape(nSlot);
    ClearAids(p);
    return p;
}

void ClearAids(VLIBC_SZHASH *pHash) {
    Aids *a = AidsOf(pHash);
    uint64_t *words = Words(a);
    memset(words, 0, a->nWord * sizeof(uint64_t));
    for (uint32_t level = 0; level < a->nLevel; ++level) {
        const uint64_t bits = a->levelBits[level];
        if (bits % 64) {
            words[a->levelOffset[level] + bits / 64] = ~uint64_t(0) << (bits % 64);
        }
    }
    memset(Entries(a), 0, (size_t(1) << a->indexBits) * sizeof(Entry));
}

Probe Find(const VLIBC_SZHASH *pHash, const char *szKey, size_t cch) {
    const Aids *a = AidsOf(pHash);
    const Entry *entries = Entries(a);
    const size_t mask = (size_t(1) << a->indexBits) - 1;
    const uint32_t tag = Tag(szKey, cch);
    // The index has more entries than there are slots: a free entry ends every search.
    for (size_t pos = Start(tag, a->indexBits);; pos = (pos + 1) & mask) {
        const Entry e = entries[pos];
        if (!e.slot1) {
            return {-1, tag, pos};
        }
        if (e.tag == tag && strcmp(pHash->slots[e.slot1 - 1].szKey, szKey) == 0) {
            return {static_cast<int>(e.slot1 - 1), tag, pos};
        }
    }
}

int FreeSlot(const VLIBC_SZHASH *pHash, const char *szKey, size_t cch) {
    const int h = Home(szKey, cch, pHash->nSlot);
    const VLIBC_SZHASH_SLOT &home = pHash->slots[h];
    if (!home.szKey && !home.szValue) {
        return h;
    }
    const Aids *a = AidsOf(pHash);
    uint64_t slot = NextClear(a, 0, static_cast<uint64_t>(h) + 1);
    if (slot == kNone) {
        slot = NextClear(a, 0, 0);  // wrapped: only slots before the home slot count
        if (slot == kNone || slot >= static_cast<uint64_t>(h)) {
            return -1;
        }
    }
    return static_cast<int>(slot);
}

void AddToAids(VLIBC_SZHASH *pHash, int slot, const Probe &probe) {
    Aids *a = AidsOf(pHash);
    Entries(a)[probe.pos] = {static_cast<uint32_t>(slot) + 1, probe.tag};
    SetUsed(a, static_cast<uint64_t>(slot));
}

void RemoveFromAids(VLIBC_SZHASH *pHash, int slot, size_t pos) {
    Aids *a = AidsOf(pHash);
    SetFree(a, static_cast<uint64_t>(slot));
    // Linear probing without markers: later entries of the run move back into
    // the hole when their start lies at or before it (cyclically).
    Entry *entries = Entries(a);
    const size_t mask = (size_t(1) << a->indexBits) - 1;
    size_t hole = pos;
    for (size_t j = (hole + 1) & mask; entries[j].slot1; j = (j + 1) & mask) {
        const size_t start = Start(entries[j].tag, a->indexBits);
        // Distance from start to j, and from the hole to j: the entry may move
        // when the hole lies on its way from start to j.
        if (((j - start) & mask) >= ((j - hole) & mask)) {
            entries[hole] = entries[j];
            hole = j;
        }
    }
    entries[hole] = {0, 0};
}

}  // namespace vlibc::szhash
