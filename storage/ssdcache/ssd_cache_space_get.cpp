// The SSD-cache space behind a cache.
#include "ssdcache_internal.h"
#include "vexo/space_ssd_cache.h"
#include "vexo/vspace.h"

// Finds the SSD space of a cache and hands back its information list. A query by reference or
// space path goes through the flashcache layer device and its statistics; one with only an SSD
// path goes straight to the enumeration.
VLIBC_UNIT("ssd_cache_space_get");

extern "C" int VEXOSSDCacheSpaceGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppList) try {
    if (!pQuery || !ppList || (!pQuery->szReferencePath && !pQuery->szSpacePath && !pQuery->szSsdPath)) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexossd::Lib lib;
    // Declared after lib so that it is destroyed first, while its destructor can still look up the
    // free function.
    auto stat = FLASHCACHE_STAT_OF(lib);
    const char *ssdPath = pQuery->szSsdPath;
    // Either of these paths takes precedence over szSsdPath when both are given.
    if (pQuery->szReferencePath || pQuery->szSpacePath) {
        // The cache stacked on the space names its SSD space.
        VSPACE_PATH_QUERY byPath{pQuery->szReferencePath, pQuery->szSpacePath};
        char layer[128];
        if (VEXOVSpaceLayerPathGet(VSPACE_LAYER_FCACHE, &byPath, layer, sizeof layer) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to get layer path of [%s] or [%s][0x%04X %s:%d]",
                      pQuery->szSpacePath ? pQuery->szSpacePath : "",
                      pQuery->szReferencePath ? pQuery->szReferencePath : "", VLIBC_ERR_ARGS);
            return -1;
        }
        if (stat.Get(layer) < 1 || !stat.get() || !stat.get()->szSsdPath) {
            VLIBC_LOG(LOG_ERR, "failed to get status of flashcache [%s][0x%04X %s:%d]", layer, VLIBC_ERR_ARGS);
            return -1;
        }
        // Points into the record stat owns, so stat has to live past the enumeration and the log
        // line below.
        ssdPath = stat.get()->szSsdPath;
    }
    SPACE_FILTER filter{};
    filter.szSpacePath = ssdPath;
    SPACE_INFO *list = nullptr;
    const int count = VEXOSpaceInfoEnum(&filter, &list);
    // No match counts as a failure too, and *ppList stays untouched.
    if (count < 1) {
        VEXOSpaceInfoFree(list);
        VLIBC_LOG(LOG_ERR, "failed to get SSD space [%s] of flashcache, ret=%d", ssdPath, count);
        return -1;
    }
    *ppList = list;
    return 0;
}
VLIBC_CATCH_ALL(-1)
