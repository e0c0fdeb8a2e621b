#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "szhash_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_set");

namespace vlibc::szhash {

Plan PlanRoom(int nSlot, int nItem, int cbPool, int cbPoolFree, int64_t cbNeed) {
    const int64_t nFree = static_cast<int64_t>(nSlot) - nItem;
    int64_t nNewSlot = nSlot;
    if (nFree * 4 < nSlot) {
        nNewSlot = static_cast<int64_t>(nSlot) * 4 - 5;
        if (nNewSlot > INT_MAX) {
            nNewSlot = INT_MAX;
        }
    }
    int64_t cbNewPool = cbPool;
    const bool poolFull = cbPoolFree <= cbNeed;
    if (poolFull) {
        const int64_t cbAverage = nItem > 0 ? cbPool / nItem : cbNeed;
        cbNewPool = cbPool + cbNeed + nFree * cbAverage;
        if (cbNewPool > INT_MAX) {
            cbNewPool = INT_MAX;
        }
    }
    // A full pool is rebuilt even when it cannot grow: the rebuild drops dead bytes.
    return {static_cast<int>(nNewSlot), static_cast<int>(cbNewPool), nNewSlot != nSlot || poolFull};
}

}  // namespace vlibc::szhash

using namespace vlibc::szhash;

// Copies key and value to the top of the pool into an empty or deleted slot;
// probe is the absent key's.
static void PutPair(VLIBC_SZHASH *p, int slot, const Probe &probe, const char *szKey, size_t cchKey,
                    const char *szValue, size_t cchValue) {
    char *top = p->pszPoolTop;
    memcpy(top, szKey, cchKey + 1);
    memcpy(top + cchKey + 1, szValue, cchValue + 1);
    p->slots[slot].szKey = top;
    p->slots[slot].szValue = top + cchKey + 1;
    const int cb = static_cast<int>(cchKey + cchValue + 2);
    p->pszPoolTop += cb;
    p->cbPoolFree -= cb;
    p->nItem++;
    AddToAids(p, slot, probe);
}

// A new block of the planned shape holding every pair of the old one, or NULL.
// The old block is left alone: the caller frees it once the new pair is in,
// because the key or value being set may lie in its pool.
static VLIBC_SZHASH *Rebuild(const VLIBC_SZHASH *pOld, const Plan &plan) {
    vlibc::UniqueMalloc<VLIBC_SZHASH> pNew(NewBlock(plan.nSlot, plan.cbPool));
    if (!pNew.get()) {
        return nullptr;
    }
    for (int i = 0; i < pOld->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &s = pOld->slots[i];
        if (!s.szKey) {
            continue;
        }
        size_t cchKey = strlen(s.szKey);
        size_t cchValue = strlen(s.szValue);
        // The keys are distinct: each is absent from the new block.
        const Probe probe = Find(pNew.get(), s.szKey, cchKey);
        const int slot = FreeSlot(pNew.get(), s.szKey, cchKey);
        if (slot < 0 || static_cast<int64_t>(cchKey + cchValue + 2) > pNew.get()->cbPoolFree) {
            return nullptr;
        }
        PutPair(pNew.get(), slot, probe, s.szKey, cchKey, s.szValue, cchValue);
    }
    return pNew.release();
}

extern "C" int VLIBCSzHashSetValue(VLIBC_SZHASH **ppHash, const char *szKey, const char *szValue) {
    if (!ppHash || !*ppHash || !szKey || !szValue) {
        return -1;
    }
    VLIBC_SZHASH *p = *ppHash;
    const size_t cchKey = strlen(szKey);
    const size_t cchValue = strlen(szValue);

    Probe probe = Find(p, szKey, cchKey);
    const bool present = probe.slot >= 0;
    int slot = present ? probe.slot : FreeSlot(p, szKey, cchKey);
    if (present) {
        char *old = p->slots[slot].szValue;
        if (cchValue <= strlen(old)) {
            memmove(old, szValue, cchValue + 1);  // the new value may be a piece of the old one
            return slot;
        }
    }
    const size_t cbNeed = present ? cchValue + 1 : cchKey + 1 + cchValue + 1;
    if (cbNeed > static_cast<size_t>(INT_MAX)) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }

    const Plan plan = PlanRoom(p->nSlot, p->nItem, p->cbPool, p->cbPoolFree, static_cast<int64_t>(cbNeed));
    vlibc::UniqueMalloc<VLIBC_SZHASH> pOld;
    if (plan.rebuild) {
        VLIBC_SZHASH *pNew = Rebuild(p, plan);
        if (!pNew) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        pOld.reset(p);
        p = pNew;
        probe = Find(p, szKey, cchKey);
        slot = present ? probe.slot : FreeSlot(p, szKey, cchKey);
    }
    // Only a table that cannot grow any more can be out of slots or room.
    if (slot < 0 || static_cast<int64_t>(cbNeed) > p->cbPoolFree) {
        if (pOld.get()) {
            free(p);
            pOld.release();
        }
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }

    if (present) {
        char *top = p->pszPoolTop;
        memcpy(top, szValue, cchValue + 1);
        p->slots[slot].szValue = top;
        p->pszPoolTop += cbNeed;
        p->cbPoolFree -= static_cast<int>(cbNeed);
    } else {
        PutPair(p, slot, probe, szKey, cchKey, szValue, cchValue);
    }
    *ppHash = p;  // the old block, if any, goes only now: szKey or szValue may lie in it
    return slot;
}
