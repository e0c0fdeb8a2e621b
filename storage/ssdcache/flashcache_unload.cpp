// Taking the cache device of the FCACHE layer down.
#include "ssdcache_internal.h"
#include "vexo/space_ssd_cache.h"

// Takes a cache device down by its layer path. Unlike FlashCache_Delete, it leaves the SSD space
// and the stored configuration in place, which FlashCache_Load needs later.
VLIBC_UNIT("flashcache_unload");

extern "C" int FlashCache_UnLoad(const VSPACE_LAYER_UNLOAD_INPUT *pInput) {
    if (!pInput || !pInput->szLayerPath) {
        return -1;
    }
    vexossd::Lib lib;
    auto unload = FLASHCACHE_SYM(lib, VEXOFlashCacheUnload);
    if (!unload || unload(pInput->szLayerPath) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to unload flashcache %s [0x%04X %s:%d]", pInput->szLayerPath, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
