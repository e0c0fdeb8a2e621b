// Shared by the string-list units: block layout, growth, comparison, search.
//
// Layout of a block of cbAlloc bytes: the header, then nItem item pointers of
// kSlot bytes growing up, then cbFree free bytes, then the string pool from
// pszTop to the end.  pszEmpty is the last byte of the block and always NUL:
// the shared empty string that holes point to.  The first string stored ends
// on it, so cbFree counts that byte while the pool is empty.
#ifndef VLIBC_SZLIST_INTERNAL_H
#define VLIBC_SZLIST_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "vlibc/szlist.h"

namespace vlibc::szlist {

constexpr int kHeader = VLIBC_SZLIST_HEADER;
constexpr int kSlot = static_cast<int>(sizeof(char *));
constexpr int kMinAlloc = 512;

inline char *Base(VLIBC_SZLIST *l) { return reinterpret_cast<char *>(l); }
inline const char *Base(const VLIBC_SZLIST *l) { return reinterpret_cast<const char *>(l); }
inline char *End(VLIBC_SZLIST *l) { return Base(l) + l->cbAlloc; }
inline const char *End(const VLIBC_SZLIST *l) { return Base(l) + l->cbAlloc; }
inline bool IsHole(const VLIBC_SZLIST *l, int i) { return l->ppszItem[i] == l->pszEmpty; }
inline bool IsSortFlag(int flags) { return flags == VLIBC_SZLIST_SORT_BYTE || flags == VLIBC_SZLIST_SORT_CASE; }

// Sets up an empty list in a block of cb bytes.
void Init(VLIBC_SZLIST *l, int cb);

// Makes at least `need` bytes free.  When the block must grow, a block of twice
// the size (doubled again as often as needed) receives the items in order, the
// dropped strings are left behind, *ppList is replaced and the old block is
// handed back in *ppOld: the caller frees it once it no longer reads from it
// (the string being stored may lie in it).  Returns 0, VLIBC_E_NOMEM (the list
// unchanged) or VLIBC_E_ARG (the size would overflow an int).
int Reserve(VLIBC_SZLIST **ppList, int64_t need, VLIBC_SZLIST **ppOld);

// Copies a string of cb bytes (NUL included) below pszTop and appends it as a
// new last item; the room must have been reserved.
void Append(VLIBC_SZLIST *l, const char *sz, size_t cb);

// Three-way comparison under a sort flag: strcmp order for
// VLIBC_SZLIST_SORT_BYTE (and 0), the caseless order for VLIBC_SZLIST_SORT_CASE,
// which may report -2 for an error.
int Compare(int flags, const char *a, const char *b);

struct SearchResult {
    int idx;     // index of an equal item, or the insertion point
    bool found;  // an equal item is at idx
    bool error;  // the comparison failed; idx is where the search stopped
};
// Binary search of a sorted list with the comparison of flags.
SearchResult Search(const VLIBC_SZLIST *l, const char *sz, int flags);

// Index of the first item (holes skipped) equal to sz under flags' comparison,
// -1 when there is none, -2 when a comparison failed.
int Scan(const VLIBC_SZLIST *l, const char *sz, int flags);

// Drops the holes; the remaining pointers close up.
void RemoveHoles(VLIBC_SZLIST *l);

// Sorts the item pointers with flags' comparison; an error (-2) counts as
// "less".  The order of equal items is kept.
void SortItems(VLIBC_SZLIST *l, int flags);

// Bytes a list uses: everything but its free room.
inline int Used(const VLIBC_SZLIST *l) { return l->cbAlloc - l->cbFree; }

// The comparison rows of the set operations, chosen by the two sort flags.
struct SetRule {
    int row;    // 1: both unsorted, 2: only B sorted, 3: only A sorted, 4: both sorted
    int flags;  // the sort flag in rows 2 to 4
};
// Checks the two lists' flags.  Returns 0 and the rule; VLIBC_E_ARG when both
// carry different nonzero flags; -1 when a flag is not a sort flag (the
// operation fails without an error code).
int ChooseRule(const VLIBC_SZLIST *a, const VLIBC_SZLIST *b, SetRule *rule);

}  // namespace vlibc::szlist

#endif
