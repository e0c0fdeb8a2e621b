// VLIBC_SZHASH: string keys to string values in one heap block.
//
// Header, then nSlot slots, then the string pool (filled upward).  Open
// addressing with linear probing; deleted slots stay as markers until the next
// rebuild.  Setting a value may rebuild the block: the setter takes the address
// of the caller's pointer.  Returned values point into the pool and stay valid
// until the hash is next changed.
#ifndef VLIBC_SZHASH_H
#define VLIBC_SZHASH_H

#include <stdio.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLIBC_SZHASH_SLOT {
    char *szKey;    // NULL: empty (szValue NULL too) or deleted (szValue left set)
    char *szValue;
} VLIBC_SZHASH_SLOT;

typedef struct VLIBC_SZHASH {
    int cbPool;        // size of the string pool in bytes
    int cbPoolFree;    // pool bytes not yet used
    int nSlot;         // number of slots, 31 in a new hash
    int nItem;         // number of keys present
    char *pszPoolTop;  // next free pool byte
    VLIBC_SZHASH_SLOT slots[];
} VLIBC_SZHASH;

VLIBC_SZHASH *VLIBCSzHashAlloc(int cbPool);
void VLIBCSzHashFree(VLIBC_SZHASH *pHash);
const char *VLIBCSzHashGetValue(const VLIBC_SZHASH *pHash, const char *szKey);
int VLIBCSzHashSetValue(VLIBC_SZHASH **ppHash, const char *szKey, const char *szValue);
const char *VLIBCSzHashRemoveKey(VLIBC_SZHASH *pHash, const char *szKey);
void VLIBCSzHashClear(VLIBC_SZHASH *pHash);
int VLIBCSzHashEnumKey(const VLIBC_SZHASH *pHash, VLIBC_SZLIST **ppList);
int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIBC_SZHASH *pHash, const char *szFormat);

#ifdef __cplusplus
}
#endif

#endif
