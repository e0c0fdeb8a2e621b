// Block growth, comparison, search and sorting shared by the string-list units.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "szlist_internal.h"
#include "vlibc/err.h"
#include "vlibc/unicode.h"

namespace vlibc::szlist {

void Init(VLIBC_SZLIST *l, int cb) {
    l->cbAlloc = cb;
    l->nItem = 0;
    l->cbFree = cb - kHeader;
    l->sortFlags = 0;
    l->pszTop = End(l);
    // The first string appended ends on this same byte, and its own NUL keeps pszEmpty an empty
    // string.
    l->pszEmpty = End(l) - 1;
    *l->pszEmpty = '\0';
}

// Ensures need free bytes, moving the items to a larger block if necessary. The old block is
// handed back in ppOld, not freed, so a string lying in it can still be read; the caller must free
// it. On failure the list is unchanged and ppOld is null.
int Reserve(VLIBC_SZLIST **ppList, int64_t need, VLIBC_SZLIST **ppOld) {
    VLIBC_SZLIST *old = *ppList;
    *ppOld = nullptr;
    if (need <= old->cbFree) {
        return 0;
    }
    // What the items take in a compacted block.
    int64_t live = kHeader + int64_t{kSlot} * old->nItem;
    for (int i = 0; i < old->nItem; ++i) {
        if (!IsHole(old, i)) {
            live += static_cast<int64_t>(strlen(old->ppszItem[i])) + 1;
        }
    }
    int64_t size = old->cbAlloc;
    // The size doubles at least once: with cbAlloc 1024, live 900 and need 300, 2048 - 900 = 1148
    // is enough.
    do {
        size *= 2;
        if (size > INT_MAX) {
            return VLIBC_E_ARG;
        }
    } while (size - live < need);

    auto *l = static_cast<VLIBC_SZLIST *>(malloc(static_cast<size_t>(size)));
    if (!l) {
        return VLIBC_E_NOMEM;
    }
    Init(l, static_cast<int>(size));
    l->sortFlags = old->sortFlags;
    for (int i = 0; i < old->nItem; ++i) {
        if (IsHole(old, i)) {
            l->ppszItem[i] = l->pszEmpty;
        } else {
            size_t cb = strlen(old->ppszItem[i]) + 1;
            l->pszTop -= cb;
            memcpy(l->pszTop, old->ppszItem[i], cb);
            l->ppszItem[i] = l->pszTop;
        }
    }
    l->nItem = old->nItem;
    // Init counted the free room of an empty block, so the gap between pointer array and strings
    // is measured again.
    l->cbFree = static_cast<int>(l->pszTop - reinterpret_cast<char *>(&l->ppszItem[l->nItem]));
    *ppList = l;
    *ppOld = old;
    return 0;
}

// Strings grow down while pointers grow up. The caller must already have reserved cb + kSlot
// bytes, where cb includes the NUL.
void Append(VLIBC_SZLIST *l, const char *sz, size_t cb) {
    l->pszTop -= cb;
    memmove(l->pszTop, sz, cb);
    l->ppszItem[l->nItem++] = l->pszTop;
    l->cbFree -= static_cast<int>(cb) + kSlot;
}

int Compare(int flags, const char *a, const char *b) {
    if (flags == VLIBC_SZLIST_SORT_CASE) {
        return VLIBCUnicodeUTF8StrCaseCmp(a, b);
    }
    int c = strcmp(a, b);
    // Only the sign is kept, since a raw strcmp result of -2 would read as a failed comparison.
    return (c > 0) - (c < 0);
}

// The list must be sorted under the same flags. On a miss the index is the insertion point: "e" in
// b, d, f gives 2.
SearchResult Search(const VLIBC_SZLIST *l, const char *sz, int flags) {
    int lo = 0;
    int hi = l->nItem - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = Compare(flags, sz, l->ppszItem[mid]);
        if (c == -2) {
            return {lo, false, true};
        }
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            return {mid, true, false};
        }
    }
    return {lo, false, false};
}

int Scan(const VLIBC_SZLIST *l, const char *sz, int flags) {
    for (int i = 0; i < l->nItem; ++i) {
        if (IsHole(l, i)) {
            continue;
        }
        int c = Compare(flags, sz, l->ppszItem[i]);
        if (c == 0) {
            return i;
        }
        if (c == -2) {
            return -2;
        }
    }
    return -1;
}

void RemoveHoles(VLIBC_SZLIST *l) {
    int n = 0;
    for (int i = 0; i < l->nItem; ++i) {
        if (!IsHole(l, i)) {
            l->ppszItem[n++] = l->ppszItem[i];
        }
    }
    // Only pointer slots are regained; the strings stay where they are.
    l->cbFree += (l->nItem - n) * kSlot;
    l->nItem = n;
}

void SortItems(VLIBC_SZLIST *l, int flags) {
    // A merge sort: it stays inside the array even when the caseless order is
    // not consistent (invalid UTF-8 compares as "less" both ways).
    std::stable_sort(l->ppszItem, l->ppszItem + l->nItem,
                     [flags](const char *a, const char *b) { return Compare(flags, a, b) < 0; });
}

}  // namespace vlibc::szlist

namespace vlibc::szlist {

int ChooseRule(const VLIBC_SZLIST *a, const VLIBC_SZLIST *b, SetRule *rule) {
    int fa = a->sortFlags;
    int fb = b->sortFlags;
    if (fa != 0 && fb != 0 && fa != fb) {
        return VLIBC_E_ARG;
    }
    if ((fa != 0 && !IsSortFlag(fa)) || (fb != 0 && !IsSortFlag(fb))) {
        // A negative result is one VLIBCSzListAnd returns on without reporting; positive ones are
        // error codes it reports.
        return -1;
    }
    rule->flags = fa != 0 ? fa : fb;
    // Row 1 means neither list is sorted, 2 only b, 3 only a, 4 both alike.
    rule->row = fa == 0 ? (fb == 0 ? 1 : 2) : (fb == 0 ? 3 : 4);
    return 0;
}

}  // namespace vlibc::szlist
