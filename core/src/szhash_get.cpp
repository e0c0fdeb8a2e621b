/*
 * Looks up or removes a key through the shared probe; both return a pointer into the hash's own
 * pool, not a copy.
 */
#include "szhash_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_get");

using namespace vlibc::szhash;

extern "C" const char *VLIBCSzHashGetValue(const VLIBC_SZHASH *pHash, const char *szKey) {
    if (!pHash || !szKey) {
        return nullptr;
    }
    int slot = Find(pHash, szKey);
    return slot < 0 ? nullptr : pHash->slots[slot].szValue;
}

extern "C" const char *VLIBCSzHashRemoveKey(VLIBC_SZHASH *pHash, const char *szKey) {
    if (!pHash || !szKey) {
        return nullptr;
    }
    const Probe probe = Find(pHash, szKey, strlen(szKey));
    if (probe.slot < 0) {
        return nullptr;
    }
    pHash->slots[probe.slot].szKey = nullptr;
    pHash->nItem--;
    RemoveFromAids(pHash, probe.slot, probe.pos);
    // Removal clears only szKey, so the value is still readable here until its pool is reused or
    // freed.
    return pHash->slots[probe.slot].szValue;
}
