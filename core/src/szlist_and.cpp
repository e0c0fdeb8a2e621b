// Intersection of two lists, in A or as a new list.
#include <new>
#include <vector>

#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_and");

using namespace vlibc::szlist;

namespace {

// For each item of A that is not a hole: the matching string (B's in rows 1, 3
// and 4, A's own in row 2) or NULL.  False when a caseless comparison failed.
bool Match(const VLIBC_SZLIST *a, const VLIBC_SZLIST *b, const SetRule &rule, std::vector<const char *> &match) {
    std::vector<const char *> items;
    for (int i = 0; i < a->nItem; ++i) {
        if (!IsHole(a, i)) {
            items.push_back(a->ppszItem[i]);
        }
    }
    match.assign(items.size(), nullptr);
    switch (rule.row) {
    case 1:
    case 3:
        for (size_t i = 0; i < items.size(); ++i) {
            int j = Scan(b, items[i], VLIBC_SZLIST_SORT_BYTE);
            if (j >= 0) {
                match[i] = b->ppszItem[j];
            }
        }
        return true;
    case 2:
        for (size_t i = 0; i < items.size(); ++i) {
            SearchResult r = Search(b, items[i], rule.flags);
            if (r.error) {
                return false;
            }
            if (r.found) {
                match[i] = items[i];
            }
        }
        return true;
    default: {
        // Merge walk over both lists in order.
        int j = 0;
        size_t i = 0;
        while (i < items.size()) {
            while (j < b->nItem && IsHole(b, j)) {
                ++j;
            }
            if (j >= b->nItem) {
                break;
            }
            int c = Compare(rule.flags, items[i], b->ppszItem[j]);
            if (c == -2) {
                return false;
            }
            if (c < 0) {
                ++i;
            } else if (c > 0) {
                ++j;
            } else {
                match[i++] = b->ppszItem[j++];
            }
        }
        return true;
    }
    }
}

}  // namespace

extern "C" VLIBC_SZLIST *VLIBCSzListAnd(VLIBC_SZLIST *pA, const VLIBC_SZLIST *pB, int mode) {
    if (!pA || !pB || (mode != 0 && mode != VLIBC_SZLIST_NEW)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    SetRule rule;
    if (int rc = ChooseRule(pA, pB, &rule); rc != 0) {
        if (rc > 0) {
            VLIBC_ERR(rc);
        }
        return nullptr;
    }
    try {
        // Everything is decided before anything changes, so B may be A itself
        // and a failure leaves A as it was.
        std::vector<const char *> match;
        if (!Match(pA, pB, rule, match)) {
            return nullptr;
        }
        if (mode == 0) {
            RemoveHoles(pA);
            int n = 0;
            for (int i = 0; i < pA->nItem; ++i) {
                if (match[i]) {
                    pA->ppszItem[n++] = pA->ppszItem[i];
                }
            }
            pA->cbFree += (pA->nItem - n) * kSlot;
            pA->nItem = n;
            return pA;
        }
        VLIBC_SZLIST *l = VLIBCSzListAlloc(Used(pA));
        if (!l) {
            return nullptr;
        }
        for (const char *sz : match) {
            if (sz && VLIBCSzListPush(&l, sz) < 0) {
                VLIBCSzListFree(l);
                return nullptr;
            }
        }
        if (rule.row == 4) {
            l->sortFlags = rule.flags;
        }
        return l;
    } catch (const std::bad_alloc &) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
}
