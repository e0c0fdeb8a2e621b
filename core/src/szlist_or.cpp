// Union of two lists, in A or as a new list.
#include <limits.h>

#include <new>
#include <vector>

#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_or");

using namespace vlibc::szlist;

namespace {

struct Plan {
    std::vector<const char *> a;      // A's items, holes left out
    std::vector<const char *> added;  // B's items that A lacks (rows 1, 3, 4)
    std::vector<bool> inB;            // row 2: A's items that B's find reports present
    std::vector<const char *> b;      // row 2: all of B, holes left out
};

bool Contains(const std::vector<const char *> &items, const char *sz, int flags, bool *error) {
    for (const char *item : items) {
        int c = Compare(flags, sz, item);
        if (c == 0) {
            return true;
        }
        if (c == -2) {
            *error = true;
            return false;
        }
    }
    return false;
}

// Decides the union without changing either list.  False when a caseless
// comparison failed.
bool MakePlan(const VLIBC_SZLIST *a, const VLIBC_SZLIST *b, const SetRule &rule, Plan &plan) {
    for (int i = 0; i < a->nItem; ++i) {
        if (!IsHole(a, i)) {
            plan.a.push_back(a->ppszItem[i]);
        }
    }
    std::vector<const char *> bItems;
    for (int j = 0; j < b->nItem; ++j) {
        if (!IsHole(b, j)) {
            bItems.push_back(b->ppszItem[j]);
        }
    }
    bool error = false;
    switch (rule.row) {
    case 1:
    case 3: {
        // Row 1 compares byte-wise, row 3 with A's own comparison; items added
        // during the call count as present.
        int flags = rule.row == 1 ? VLIBC_SZLIST_SORT_BYTE : rule.flags;
        for (const char *sz : bItems) {
            if (!Contains(plan.a, sz, flags, &error) && !error && !Contains(plan.added, sz, flags, &error) &&
                !error) {
                plan.added.push_back(sz);
            }
            if (error) {
                return false;
            }
        }
        return true;
    }
    case 2:
        for (const char *sz : plan.a) {
            SearchResult r = Search(b, sz, rule.flags);
            if (r.error) {
                return false;
            }
            plan.inB.push_back(r.found);
        }
        plan.b = std::move(bItems);
        return true;
    default: {
        // Merge walk: B's items that the walk does not meet as equal in A.
        size_t i = 0;
        size_t j = 0;
        while (j < bItems.size()) {
            if (i >= plan.a.size()) {
                plan.added.push_back(bItems[j++]);
                continue;
            }
            int c = Compare(rule.flags, plan.a[i], bItems[j]);
            if (c == -2) {
                return false;
            }
            if (c < 0) {
                ++i;
            } else if (c > 0) {
                plan.added.push_back(bItems[j++]);
            } else {
                ++i;
                ++j;
            }
        }
        return true;
    }
    }
}

int64_t Bytes(const std::vector<const char *> &items) {
    int64_t cb = 0;
    for (const char *sz : items) {
        cb += static_cast<int64_t>(strlen(sz)) + 1 + kSlot;
    }
    return cb;
}

// Mode 0: A gains B's missing items in place.
VLIBC_SZLIST *UnionInPlace(VLIBC_SZLIST **ppA, const SetRule &rule, const Plan &plan) {
    const std::vector<const char *> &push = rule.row == 2 ? plan.b : plan.added;
    // All the room is made first, so a failure leaves A as it was.  The strings
    // to push may lie in A's old block (B may be A): it is freed at the end.
    VLIBC_SZLIST *old = nullptr;
    if (int rc = Reserve(ppA, Bytes(push), &old); rc != 0) {
        VLIBC_ERR(rc);
        return nullptr;
    }
    vlibc::UniqueMalloc<VLIBC_SZLIST> oldGuard(old);
    VLIBC_SZLIST *a = *ppA;
    RemoveHoles(a);
    int nBefore = a->nItem;
    for (const char *sz : push) {
        Append(a, sz, strlen(sz) + 1);
    }
    if (rule.row == 2) {
        // A's own items that B holds go; the result stays unsorted.
        int n = 0;
        for (int i = 0; i < a->nItem; ++i) {
            if (i >= nBefore || !plan.inB[i]) {
                a->ppszItem[n++] = a->ppszItem[i];
            }
        }
        a->cbFree += (a->nItem - n) * kSlot;
        a->nItem = n;
    } else if (rule.row >= 3) {
        SortItems(a, rule.flags);
    }
    return a;
}

// Mode VLIBC_SZLIST_NEW: a new list, A unchanged.
VLIBC_SZLIST *UnionNew(const VLIBC_SZLIST *a, const VLIBC_SZLIST *b, const SetRule &rule, const Plan &plan) {
    int64_t cb = int64_t{Used(a)} + Used(b);
    if (cb > INT_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    VLIBC_SZLIST *l = VLIBCSzListAlloc(static_cast<int>(cb));
    if (!l) {
        return nullptr;
    }
    auto push = [&l](const char *sz) {
        if (VLIBCSzListPush(&l, sz) < 0) {
            VLIBCSzListFree(l);
            l = nullptr;
        }
        return l != nullptr;
    };
    if (rule.row == 2) {
        for (const char *sz : plan.b) {
            if (!push(sz)) {
                return nullptr;
            }
        }
        for (size_t i = 0; i < plan.a.size(); ++i) {
            if (!plan.inB[i] && !push(plan.a[i])) {
                return nullptr;
            }
        }
        return l;
    }
    for (const auto *items : {&plan.a, &plan.added}) {
        for (const char *sz : *items) {
            if (!push(sz)) {
                return nullptr;
            }
        }
    }
    if (rule.row == 4) {
        VLIBCSzListSort(l, rule.flags);
    }
    return l;
}

}  // namespace

extern "C" VLIBC_SZLIST *VLIBCSzListOr(VLIBC_SZLIST **ppA, const VLIBC_SZLIST *pB, int mode) {
    if (!ppA || !*ppA || !pB || (mode != 0 && mode != VLIBC_SZLIST_NEW)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    SetRule rule;
    if (int rc = ChooseRule(*ppA, pB, &rule); rc != 0) {
        if (rc > 0) {
            VLIBC_ERR(rc);
        }
        return nullptr;
    }
    try {
        Plan plan;
        if (!MakePlan(*ppA, pB, rule, plan)) {
            return nullptr;
        }
        return mode == 0 ? UnionInPlace(ppA, rule, plan) : UnionNew(*ppA, pB, rule, plan);
    } catch (const std::bad_alloc &) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
}
