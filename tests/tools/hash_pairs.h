// The pairs of a string hash by key, for comparing what a reader filled in.
#ifndef VEXOTEST_HASH_PAIRS_H
#define VEXOTEST_HASH_PAIRS_H

#include <map>
#include <string>

#include "vlibc/szhash.h"

namespace vexotest {

inline std::map<std::string, std::string> PairsOf(const VLIBC_SZHASH *h) {
    std::map<std::string, std::string> pairs;
    for (int i = 0; h && i < h->nSlot; ++i) {
        if (h->slots[i].szKey) {
            pairs[h->slots[i].szKey] = h->slots[i].szValue;
        }
    }
    return pairs;
}

}  // namespace vexotest

#endif
