// The packed form of a list: the record stored in a key/value database file.
//
// The record is little-endian and fixed-width whatever the pointer size: a
// 24-byte header (cbAlloc, nItem, cbFree, sortFlags, offset of pszTop, offset
// of pszEmpty), one 32-bit offset per item, the gap, and the string pool at the
// end.  A native block has wider pointers (a 32-byte header and 8-byte item
// slots here), so the record is not a copy of the block.  The mapping keeps the
// block size: the record is cbAlloc bytes like the block, and the pool keeps its
// place counted from the end.  Only the gap differs: the record's cbFree is its
// own gap (the native free room plus what the narrower header and slots save),
// and unpacking turns it back into exactly the native free room.
#include <stdlib.h>

#include <algorithm>

#include "szlist_internal.h"
#include "szlist_record.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_db_pack");

using namespace vlibc::szlist;

extern "C" void *VLIBCListDBPack(const VLIBC_SZLIST *pList, int cbAlloc) {
    if (!pList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    const int64_t n = pList->nItem;
    const int64_t cbPool = End(pList) - pList->pszTop;
    // The record must hold the header, the offsets, the pool and the last NUL.
    if (int64_t{cbAlloc} < kRecHeader + kRecSlot * n + std::max<int64_t>(cbPool, 1)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    auto *rec = static_cast<unsigned char *>(calloc(static_cast<size_t>(cbAlloc), 1));
    if (!rec) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    const int64_t offTop = cbAlloc - cbPool;
    const int64_t offEmpty = cbAlloc - 1;
    memcpy(rec + offTop, pList->pszTop, static_cast<size_t>(cbPool));
    Put32(rec + kRecAlloc, cbAlloc);
    Put32(rec + kRecCount, pList->nItem);
    Put32(rec + kRecFree, offTop - kRecHeader - kRecSlot * n);
    Put32(rec + kRecFlags, pList->sortFlags);
    Put32(rec + kRecTop, offTop);
    Put32(rec + kRecEmpty, offEmpty);
    for (int64_t i = 0; i < n; ++i) {
        const char *sz = pList->ppszItem[i];
        int64_t off = sz == pList->pszEmpty ? offEmpty : cbAlloc - (End(pList) - sz);
        Put32(rec + kRecHeader + kRecSlot * i, off);
    }
    return rec;
}
