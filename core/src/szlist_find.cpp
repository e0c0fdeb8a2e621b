// Looking a string up in a list, byte-wise or caselessly.
#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_find");

using namespace vlibc::szlist;

namespace {

// A sorted list is searched only with its own comparison (flags); others are
// scanned.  refused: the sort flag that the comparison cannot search.
int FindWith(const VLIBC_SZLIST *l, const char *sz, int flags, int refused) {
    if (!l || !sz || l->sortFlags == refused) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (l->sortFlags == flags) {
        SearchResult r = Search(l, sz, flags);
        return r.found ? r.idx : -1;
    }
    int idx = Scan(l, sz, flags);
    return idx >= 0 ? idx : -1;
}

}  // namespace

extern "C" int VLIBCSzListFind(const VLIBC_SZLIST *pList, const char *sz) {
    return FindWith(pList, sz, VLIBC_SZLIST_SORT_BYTE, VLIBC_SZLIST_SORT_CASE);
}

extern "C" int VLIBCSzListCaseFind(const VLIBC_SZLIST *pList, const char *sz) {
    return FindWith(pList, sz, VLIBC_SZLIST_SORT_CASE, VLIBC_SZLIST_SORT_BYTE);
}
