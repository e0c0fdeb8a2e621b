// A list from its packed record (see szlist_db_pack.cpp for the mapping).  The
// record comes from a file, so it is checked before anything is trusted.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "szlist_internal.h"
#include "szlist_record.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_db_unpack");

using namespace vlibc::szlist;

namespace {

// A record is readable when its length field is its size, the header, offsets
// and pool fit without overlapping, the gap is what cbFree says, pszEmpty is the
// last byte and NUL, and every item is a hole or starts inside the pool.
bool Valid(const unsigned char *rec, int64_t cb) {
    if (cb < kRecHeader + 1 || Get32(rec + kRecAlloc) != cb) {
        return false;
    }
    int64_t n = Get32(rec + kRecCount);
    int64_t offTop = Get32(rec + kRecTop);
    if (n < 0 || kRecHeader + kRecSlot * n > cb) {
        return false;
    }
    int64_t endItems = kRecHeader + kRecSlot * n;
    if (offTop < endItems || offTop > cb || Get32(rec + kRecFree) != offTop - endItems) {
        return false;
    }
    if (Get32(rec + kRecEmpty) != cb - 1 || rec[cb - 1] != '\0') {
        return false;
    }
    for (int64_t i = 0; i < n; ++i) {
        int64_t off = Get32(rec + kRecHeader + kRecSlot * i);
        if (off != cb - 1 && (off < offTop || off >= cb)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" VLIBC_SZLIST *VLIBCListDBUnpack(const void *pRecord, int cbRecord) {
    const auto *rec = static_cast<const unsigned char *>(pRecord);
    if (!rec || !Valid(rec, cbRecord)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    const int64_t n = Get32(rec + kRecCount);
    const int64_t offTop = Get32(rec + kRecTop);
    const int64_t cbPool = cbRecord - offTop;
    // The block keeps the record's size unless the wider native header and
    // item slots do not fit in it (a record written with 4-byte pointers).
    int64_t cb = std::max<int64_t>(cbRecord, kMinAlloc);
    while (cb < kHeader + kSlot * n + cbPool) {
        cb *= 2;
    }
    if (cb > INT_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    auto *l = static_cast<VLIBC_SZLIST *>(malloc(static_cast<size_t>(cb)));
    if (!l) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    Init(l, static_cast<int>(cb));
    l->pszTop = End(l) - cbPool;
    memcpy(l->pszTop, rec + offTop, static_cast<size_t>(cbPool));
    for (int64_t i = 0; i < n; ++i) {
        int64_t off = Get32(rec + kRecHeader + kRecSlot * i);
        l->ppszItem[i] = off == cbRecord - 1 ? l->pszEmpty : End(l) - (cbRecord - off);
    }
    l->nItem = static_cast<int>(n);
    l->sortFlags = Get32(rec + kRecFlags);
    l->cbFree = static_cast<int>(l->pszTop - reinterpret_cast<char *>(&l->ppszItem[n]));
    return l;
}
