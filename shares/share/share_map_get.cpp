// The share records of removable-disk volumes kept in the share-right map.
//
// The map reader is not written yet: every key answers as a missing map does.
#include "share_internal.h"
#include "vexo/share.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_map_get");

extern "C" int VEXOShareMapGet(const char *szKey, VEXO_SHARE **ppShare) {
    if (!szKey || !szKey[0] || !ppShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *ppShare = nullptr;
    return 0;
}
