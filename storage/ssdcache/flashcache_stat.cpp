// Whether the cache of the FCACHE layer is there.
#include "ssdcache_internal.h"
#include "vexo/space_ssd_cache.h"

// Tells whether a layer's cache is there by asking for its statistics. A cache that is not found
// is an error like a failed query: *pLive is set to 1 on success and otherwise left untouched.
VLIBC_UNIT("flashcache_stat");

extern "C" int FlashCache_Stat(const VSPACE_LAYER_STAT_INPUT *pInput, int *pLive) {
    if (!pInput || !pInput->szLayerPath || !pLive) {
        return -1;
    }
    vexossd::Lib lib;
    auto stat = FLASHCACHE_STAT_OF(lib);
    const int rc = stat.Get(pInput->szLayerPath);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "failed to get statistic of flashcache %s", pInput->szLayerPath);
        return -1;
    }
    if (rc == 0) {
        VLIBC_LOG(LOG_ERR, "no flashcache found for space [%s]", pInput->szLayerPath);
        return -1;
    }
    *pLive = 1;
    return 0;
}
