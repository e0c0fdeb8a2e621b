// Arrays of interface counter records.
#include <stdlib.h>
#include <syslog.h>

#include "vexo/net.h"
#include "vlibc/impl/unit.h"

// Allocates and frees arrays of counter records; the caller owns the array and gives it back
// through VLIBNetStatFree.
VLIBC_UNIT("net_stat_init");

extern "C" VEXO_NET_STAT *VLIBNetStatInit(int nItem) {
    VLIBC_CHECK_ARG(0 != nItem, nullptr);
    if (nItem < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    auto *stat = static_cast<VEXO_NET_STAT *>(calloc(static_cast<size_t>(nItem), sizeof(VEXO_NET_STAT)));
    if (!stat) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    for (int i = 0; i < nItem; ++i) {
        // calloc has zeroed the counters and names; only this mark differs from zero.
        stat[i].valid = 1;
    }
    return stat;
}

extern "C" void VLIBNetStatFree(VEXO_NET_STAT *pStat) { free(pStat); }
