// Shared by the units of the string hash: the hash function, the two probe
// searches and the growth plan.
#ifndef VLIBC_SZHASH_INTERNAL_H
#define VLIBC_SZHASH_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "vlibc/szhash.h"

namespace vlibc::szhash {

constexpr int kInitialSlots = 31;
constexpr int kMinPool = 512;

inline char *PoolStart(VLIBC_SZHASH *pHash) { return reinterpret_cast<char *>(pHash->slots + pHash->nSlot); }

// The key's bytes as little-endian 32-bit words (a short last word padded with
// zero high bytes), summed modulo 2^32, reduced modulo the slot count.
inline int Home(const char *szKey, int nSlot) {
    uint32_t sum = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(szKey);
    while (*p) {
        uint32_t word = 0;
        for (int i = 0; i < 4 && *p; ++i, ++p) {
            word |= static_cast<uint32_t>(*p) << (8 * i);
        }
        sum += word;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nSlot));
}

// Slot of the key, or -1 when it is absent.
inline int Find(const VLIBC_SZHASH *pHash, const char *szKey) {
    const int n = pHash->nSlot;
    const int h = Home(szKey, n);
    const VLIBC_SZHASH_SLOT *s = pHash->slots;
    if (s[h].szKey) {
        if (strcmp(s[h].szKey, szKey) == 0) {
            return h;
        }
    } else if (!s[h].szValue) {
        return -1;
    }
    for (int i = (h + 1) % n; i != h; i = (i + 1) % n) {
        if (s[i].szKey) {
            if (strcmp(s[i].szKey, szKey) == 0) {
                return i;
            }
        } else if (!s[i].szValue) {
            return -1;
        }
    }
    return -1;
}

// Slot for setting the key: the slot that holds it, else the home slot when it
// is empty, else the first empty or deleted slot after the home slot (a deleted
// home slot is not reused); -1 when there is none.
inline int FindForSet(const VLIBC_SZHASH *pHash, const char *szKey) {
    const int n = pHash->nSlot;
    const int h = Home(szKey, n);
    const VLIBC_SZHASH_SLOT *s = pHash->slots;
    if (s[h].szKey) {
        if (strcmp(s[h].szKey, szKey) == 0) {
            return h;
        }
    } else if (!s[h].szValue) {
        return h;
    }
    int free = -1;
    for (int i = (h + 1) % n; i != h; i = (i + 1) % n) {
        if (s[i].szKey) {
            if (strcmp(s[i].szKey, szKey) == 0) {
                return i;
            }
            continue;
        }
        if (free < 0) {
            free = i;
        }
        if (!s[i].szValue) {
            break;
        }
    }
    return free;
}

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
