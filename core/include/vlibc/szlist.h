// VLIBC_SZLIST: a list of strings held in one heap block.
//
// The block holds the header, the array of item pointers growing up right after
// it, and a pool of the copied strings growing down from the end of the block.
// Callers read nItem and ppszItem[] directly.  An item that equals pszEmpty is a
// hole: it reads as the empty string.  Operations that may grow the block take
// the address of the caller's pointer and replace it when the block moves.
#ifndef VLIBC_SZLIST_H
#define VLIBC_SZLIST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLIBC_SZLIST {
    int cbAlloc;     // size of the whole block in bytes, never below 512
    int nItem;       // number of items
    int cbFree;      // free bytes between the end of ppszItem[] and pszTop
    int sortFlags;   // 0 unsorted, VLIBC_SZLIST_SORT_BYTE or VLIBC_SZLIST_SORT_CASE
    char *pszTop;    // lowest byte in use of the string pool
    char *pszEmpty;  // last byte of the block, always NUL: the shared empty string
    char *ppszItem[];
} VLIBC_SZLIST;

// Size of the header in front of ppszItem[].
#define VLIBC_SZLIST_HEADER ((int)offsetof(VLIBC_SZLIST, ppszItem))

enum {
    VLIBC_SZLIST_SORT_BYTE = 0x01,  // sorted in strcmp order
    VLIBC_SZLIST_SORT_CASE = 0x10,  // sorted with VLIBCUnicodeUTF8StrCaseCmp
    VLIBC_SZLIST_NEW = 0x1000,      // And/Or: build a new list, leave A unchanged
};

VLIBC_SZLIST *VLIBCSzListAlloc(int cbInit);
void VLIBCSzListFree(VLIBC_SZLIST *pList);
int VLIBCSzListInsert(VLIBC_SZLIST **ppList, int idx, const char *sz);
int VLIBCSzListPush(VLIBC_SZLIST **ppList, const char *sz);
int VLIBCSzListUnshift(VLIBC_SZLIST **ppList, const char *sz);
const char *VLIBCSzListGet(const VLIBC_SZLIST *pList, int idx);
int VLIBCSzListFind(const VLIBC_SZLIST *pList, const char *sz);
int VLIBCSzListCaseFind(const VLIBC_SZLIST *pList, const char *sz);
// Removal returns the removed string; it stays readable until the list grows,
// is emptied or freed.
const char *VLIBCSzListRemove(VLIBC_SZLIST *pList, int idx);
const char *VLIBCSzListPop(VLIBC_SZLIST *pList);
const char *VLIBCSzListShift(VLIBC_SZLIST *pList);
void VLIBCSzListRemoveAll(VLIBC_SZLIST *pList);
int VLIBCSzListSet(VLIBC_SZLIST **ppList, int idx, const char *sz);
// flags 0, VLIBC_SZLIST_SORT_BYTE or VLIBC_SZLIST_SORT_CASE (others: 0x0D00,
// nothing changes).  A list that already carries a flag is only relabelled.
void VLIBCSzListSort(VLIBC_SZLIST *pList, int flags);
// Items with szSep between each two, into *pszBuf (grown to fit); returns the
// text's length + 1, 0 for an empty list, -1 on failure.
int VLIBCSzListJoin(const VLIBC_SZLIST *pList, const char *szSep, char **pszBuf, int *pcbBuf);
// mode 0 works in A; VLIBC_SZLIST_NEW returns a new list and leaves A alone.
VLIBC_SZLIST *VLIBCSzListAnd(VLIBC_SZLIST *pA, const VLIBC_SZLIST *pB, int mode);
VLIBC_SZLIST *VLIBCSzListOr(VLIBC_SZLIST **ppA, const VLIBC_SZLIST *pB, int mode);

// Packed form, as stored in a key/value database file: cbAlloc bytes,
// little-endian, a 24-byte header (cbAlloc, nItem, cbFree, sortFlags, offset of
// pszTop, offset of pszEmpty), a 32-bit offset per item (holes carry the offset
// of pszEmpty), the gap, and the string pool at the end.  Pass pList->cbAlloc:
// the record then has the block's size and the pool keeps its place counted
// from the end; the record's cbFree is its own gap.  A smaller cbAlloc that
// cannot hold the header, offsets and pool gives NULL with 0x0D00.  The record
// is a malloc() block the caller frees.
void *VLIBCListDBPack(const VLIBC_SZLIST *pList, int cbAlloc);
// A list of the record's size (at least 512 bytes, doubled when the native
// header and item slots do not fit), with the same items, flag and pool; a
// record packed here comes back with the same free room.  A damaged record
// (size, count or an offset out of range, no final NUL) gives NULL with 0x0D00.
VLIBC_SZLIST *VLIBCListDBUnpack(const void *pRecord, int cbRecord);
struct VLIBC_BDB;  // a key/value database file, vlibc/bdb.h
// Stores the packed list in a key/value database file under the
// UTF-8 upper-case form of szName, with fPrefix preceded by '#' (which replaces
// an older list of that name); the key's NUL is part of it.  0 or -1.
int VLIBCListDBSetEx(struct VLIBC_BDB *pBdb, const char *szName, const VLIBC_SZLIST *pList, int fPrefix);
// VLIBCListDBSetEx with the prefix.
int VLIBCListDBSet(struct VLIBC_BDB *pBdb, const char *szName, const VLIBC_SZLIST *pList);

#ifdef __cplusplus
}
#endif

#endif
