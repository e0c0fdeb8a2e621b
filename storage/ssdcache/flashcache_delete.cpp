// Deleting the cache of the FCACHE layer for good.
#include "ssdcache_internal.h"
#include "vexo/space_ssd_cache.h"

// Removes a cache together with its SSD space and its stored configuration. The statistics are
// read first, while the device still exists, because they supply the SSD path and the mode that
// the later steps depend on. Then the cache is unloaded, destroyed if its mode asks for it, and
// its SSD space deleted. A failing step returns -1 and leaves the ones after it undone.
VLIBC_UNIT("flashcache_delete");

extern "C" int FlashCache_Delete(const VSPACE_LAYER_DEL_INPUT *pInput) {
    if (!pInput || !pInput->szLayerPath || !pInput->pSpaceInfo || !pInput->szUnderPath) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const char *layer = pInput->szLayerPath;
    vexossd::Lib lib;
    auto stat = FLASHCACHE_STAT_OF(lib);
    const int rc = stat.Get(layer);
    if (rc < 1 || !stat.get()) {
        VLIBC_LOG(LOG_ERR, "failed to get statistic of flashcache [%s], ret=%d [0x%04X %s:%d]", layer, rc,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    // Borrowed from the statistics that stat holds, so stat must stay in scope and unrefreshed
    // until the SSD space is deleted.
    const char *ssdPath = stat.get()->szSsdPath;
    // A cache of this mode must not be removed fast, and its data must go after it.
    const bool destroy = stat.get()->mode == FLASHCACHE_MODE_DESTROY;
    if (destroy) {
        auto sysctls = FLASHCACHE_SYM(lib, VEXOFlashCacheDoSysctls);
        // With fast_remove at 0 flashcache writes dirty blocks back while the device is removed,
        // so this has to come before the unload.
        if (!sysctls || sysctls(FLASHCACHE_SYSCTL_FAST_REMOVE, 0, ssdPath, pInput->szUnderPath) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to set fast_remove to 0 of cache [%s]. [0x%04X %s:%d]", layer, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    auto unload = FLASHCACHE_SYM(lib, VEXOFlashCacheUnload);
    if (!unload || unload(layer) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to unload cache [%s]. [0x%04X %s:%d]", layer, VLIBC_ERR_ARGS);
        return -1;
    }
    if (destroy) {
        auto destroyFn = FLASHCACHE_SYM(lib, VEXOFlashCacheDestroy);
        if (!destroyFn || destroyFn(ssdPath) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to destory cache [%s]. [0x%04X %s:%d]", layer, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    if (VEXOSSDCacheSpaceDelete(ssdPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to delete SSD cache space. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    const char *ref = pInput->pSpaceInfo->szReferencePath;
    FLASHCACHE_KEY key{};
    key.kind = FLASHCACHE_KEY_REFERENCE;
    key.szReferencePath = ref;
    auto confDelete = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigDelete);
    // The record goes last: if an earlier step fails, the configuration is still there.
    if (!confDelete || confDelete(&key) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove cache config of %s", ref);
        return -1;
    }
    return 0;
}
