// Port-range sets: sorted ranges that never overlap or touch.
#include <stdlib.h>

#include <string>

#include "servconf_internal.h"
#include "vlibc/impl/unit.h"

// Keeps sets of port ranges as singly linked lists in ascending order, with a count of the ranges.
// Single items, imported text, joined sets and overlaps are all put in through AddSpan, which
// merges a new span with whatever it overlaps or touches. VLIBPortRangeOverlap depends on that
// order to walk two sets side by side. Where several spans are added and one fails, those added
// before it stay in the set.
VLIBC_UNIT("port_range");

namespace {

VEXO_SERVICE_CONF_PORT *NewRange(int lo, int hi, VEXO_SERVICE_CONF_PORT *next) {
    auto *r = static_cast<VEXO_SERVICE_CONF_PORT *>(calloc(1, sizeof(VEXO_SERVICE_CONF_PORT)));
    if (r) {
        r->protocols = VEXO_SERVICE_PROTO_TCP | VEXO_SERVICE_PROTO_UDP;
        r->port = lo;
        r->port_end = hi;
        r->is_range = lo != hi;
        r->next = next;
    }
    return r;
}

// Puts s to e into the set and keeps it sorted and merged. With 10-20 and 22-30 in the set, adding
// 21 makes 10-21, which then absorbs both neighbours and leaves the single range 10-30.
int AddSpan(VLIB_PORT_RANGE *set, int s, int e) {
    if (e < s) {
        std::swap(s, e);  // a reversed range would break the order of the set
    }
    VEXO_SERVICE_CONF_PORT **at = &set->list;
    // Skips ranges that end at least one free port before s. Adding 1 as long avoids int overflow
    // at the top value where long is wider than int.
    while (*at && static_cast<long>((*at)->port_end) + 1 < s) {
        at = &(*at)->next;
    }
    VEXO_SERVICE_CONF_PORT *p = *at;
    // The new range goes in front of p and takes over p's start when that is lower. The list has
    // not been changed yet, so a failed allocation leaves the set as it was.
    VEXO_SERVICE_CONF_PORT *r = NewRange(p && p->port < s ? p->port : s, e, p);
    if (!r) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    *at = r;
    ++set->count;
    // Absorbs each following range that starts no later than one past the end. The end may grow on
    // the way and so reach further ranges.
    while (r->next && r->next->port <= static_cast<long>(r->port_end) + 1) {
        VEXO_SERVICE_CONF_PORT *next = r->next;
        if (next->port_end > r->port_end) {
            r->port_end = next->port_end;
        }
        r->next = next->next;
        free(next);
        --set->count;
    }
    // Set again because merging may have moved the end since NewRange.
    r->is_range = r->port != r->port_end;
    return 0;
}

}  // namespace

extern "C" VLIB_PORT_RANGE *VLIBPortRangeCreate(void) {
    auto *set = static_cast<VLIB_PORT_RANGE *>(calloc(1, sizeof(VLIB_PORT_RANGE)));
    if (!set) {
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return set;
}

extern "C" void VLIBPortRangeFree(VLIB_PORT_RANGE *pSet) {
    if (pSet) {
        VEXOServiceConfPortFree(pSet->list);
        free(pSet);
    }
}

extern "C" int VLIBPortRangeAdd(VLIB_PORT_RANGE *pSet, const VEXO_SERVICE_CONF_PORT *pItem) {
    if (!pSet || !pItem) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // port_end counts only when is_range is set; otherwise the item is one port.
    return AddSpan(pSet, pItem->port, pItem->is_range ? pItem->port_end : pItem->port);
}

extern "C" int VLIBPortRangeImport(VLIB_PORT_RANGE *pSet, const char *szText) try {
    if (!pSet || !szText) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string text;
    try {
        text = szText;
    } catch (const std::bad_alloc &) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Out of memory.");
        return -1;
    }
    size_t pos = 0;
    // The last item has no comma and is cut at the end of the text; pos then becomes size + 1 and
    // ends the loop.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item(netsvc::TrimBlanks(std::string_view(text).substr(pos, comma - pos)));
        pos = comma + 1;
        if (item.empty()) {
            continue;
        }
        const size_t colon = item.find(':');
        VEXO_SERVICE_CONF_PORT range{};
        // atoi stops at the colon, so "8000:8010" gives 8000 here and 8010 from the text after the
        // colon.
        range.port = atoi(item.c_str());
        range.is_range = colon != std::string::npos;
        range.port_end = range.is_range ? atoi(item.c_str() + colon + 1) : range.port;
        if (VLIBPortRangeAdd(pSet, &range) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to VLIBPortRangeAdd().");
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VLIBPortRangeJoin(VLIB_PORT_RANGE *pDst, const VLIB_PORT_RANGE *pSrc) {
    if (!pDst || !pSrc) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    for (const VEXO_SERVICE_CONF_PORT *r = pSrc->list; r; r = r->next) {
        if (AddSpan(pDst, r->port, r->port_end) != 0) {
            return -1;
        }
    }
    return 0;
}

extern "C" int VLIBPortRangeOverlap(const VLIB_PORT_RANGE *pA, const VLIB_PORT_RANGE *pB, VLIB_PORT_RANGE *pResult) {
    if (!pA || !pB || !pResult) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VEXO_SERVICE_CONF_PORT *b = pB->list;
    for (const VEXO_SERVICE_CONF_PORT *a = pA->list; a; a = a->next) {
        // A range of pB that ends before this one also ends before every later one of pA, so b
        // never has to go back.
        while (b && b->port_end < a->port) {
            b = b->next;
        }
        // A separate cursor, since one range of pB can meet several of pA: 1-5 and 8-9 against
        // 3-20 give 3-5 and 8-9.
        for (const VEXO_SERVICE_CONF_PORT *o = b; o && o->port <= a->port_end; o = o->next) {
            const int lo = a->port > o->port ? a->port : o->port;
            const int hi = a->port_end < o->port_end ? a->port_end : o->port_end;
            // The overlap is added to whatever pResult already holds.
            if (AddSpan(pResult, lo, hi) != 0) {
                return -1;
            }
        }
    }
    return 0;
}
