// Finding a record in a list of space meta records.
#include "vexo/space_meta.h"
#include "vlibc/impl/unit.h"

// Walks a list for the first record that equals the filter in each string the filter sets; a null
// string matches any value.
VLIBC_UNIT("space_meta_search");

namespace {

bool Wanted(const char *want, const char *value) { return !want || strcmp(want, value) == 0; }

}  // namespace

extern "C" int VEXOSpaceMetaSearch(const SPACE_META_FILTER *pFilter, SPACE_META *pList, SPACE_META **ppFound) {
    if (!pFilter) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    for (SPACE_META *m = pList; m; m = m->pNext) {
        if (Wanted(pFilter->szName, m->szName) && Wanted(pFilter->szDesc, m->szDesc) &&
            Wanted(pFilter->szReuseSpaceId, m->szReuseSpaceId)) {
            // Null asks only whether a match exists; a record handed out still belongs to the
            // list.
            if (ppFound) {
                *ppFound = m;
            }
            return 1;
        }
    }
    return 0;
}
