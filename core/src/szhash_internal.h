// Shared by the units of the string hash: the hash function, the two slot
// searches, the growth plan and the block's lookup aids.
//
// A slot is where the word-sum hash and linear probing put it: that order is
// what the enumerators and writers give out.  Keys of one shape ("share_1_path",
// "share_2_path", ...) share few word sums, so probing would walk long runs of
// used slots.  The block therefore keeps, after its pool, two aids that find
// the very same slots without walking: an index from a well-mixed hash of the
// key to its slot, and a bitmap of used slots with a summary of full words per
// level, which gives the first slot after a home slot that is not used.
#ifndef VLIBC_SZHASH_INTERNAL_H
#define VLIBC_SZHASH_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vlibc/szhash.h"

namespace vlibc::szhash {

constexpr int kInitialSlots = 31;
constexpr int kMinPool = 512;

inline char *PoolStart(VLIBC_SZHASH *pHash) { return reinterpret_cast<char *>(pHash->slots + pHash->nSlot); }

// The key's bytes as little-endian 32-bit words (a short last word padded with
// zero high bytes), summed modulo 2^32, reduced modulo the slot count.
inline int Home(const char *szKey, size_t cch, int nSlot) {
    uint32_t sum = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(szKey);
    size_t i = 0;
    for (; i + 4 <= cch; i += 4) {
        sum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
    }
    uint32_t word = 0;
    for (size_t k = 0; i + k < cch; ++k) {
        word |= uint32_t(p[i + k]) << (8 * k);
    }
    sum += word;
    return static_cast<int>(sum % static_cast<uint32_t>(nSlot));
}
inline int Home(const char *szKey, int nSlot) { return Home(szKey, strlen(szKey), nSlot); }

// Size of a block of nSlot slots and a pool of cbPool bytes, its aids included.
size_t BlockSize(int nSlot, int cbPool);

// A new zero-filled block of that shape with empty aids, or NULL.
VLIBC_SZHASH *NewBlock(int nSlot, int cbPool);

// Every slot empty or deleted: the aids emptied (the slots are the caller's).
void ClearAids(VLIBC_SZHASH *pHash);

// Where a key stands.  slot is -1 when the key is absent; pos is its entry in
// the index, or where an absent key's entry goes.
struct Probe {
    int slot;
    uint32_t tag;
    size_t pos;
};

// The slot holding the key (as the probe from its home slot finds it).
Probe Find(const VLIBC_SZHASH *pHash, const char *szKey, size_t cch);
inline int Find(const VLIBC_SZHASH *pHash, const char *szKey) { return Find(pHash, szKey, strlen(szKey)).slot; }

// The slot for a new key: its home slot when that is empty, else the first
// empty or deleted slot after it, wrapping (a deleted home slot is not
// reused); -1 when there is none.
int FreeSlot(const VLIBC_SZHASH *pHash, const char *szKey, size_t cch);

// The aids follow a slot taking a new key (at the index entry the probe of the
// absent key gave) or a slot giving its key up.
void AddToAids(VLIBC_SZHASH *pHash, int slot, const Probe &probe);
void RemoveFromAids(VLIBC_SZHASH *pHash, int slot, size_t pos);

// Shape of the block after making room for cbNeed more pool bytes.
struct Plan {
    int nSlot;
    int cbPool;
    bool rebuild;
};

// The table grows (n * 4 - 5 slots) when fewer than a quarter of its slots are
// free; the pool grows when its free bytes do not exceed cbNeed, by cbNeed plus
// the average pair size times the free slots.  Worked in 64 bits; both counts
// stop at INT_MAX, the largest the header can hold.
Plan PlanRoom(int nSlot, int nItem, int cbPool, int cbPoolFree, int64_t cbNeed);

}  // namespace vlibc::szhash

#endif
