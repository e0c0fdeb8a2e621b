// The cache configurations of the FCACHE layer.
#include "ssdcache_internal.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/conf.h"

// Reads, searches and frees the cache configurations through functions looked up in the flashcache
// library, and answers whether the layer is supported and its input acceptable. A list from
// FlashCache_ConfGet can be searched with FlashCache_ConfSearch and goes back through
// FlashCache_ConfFree.
VLIBC_UNIT("flashcache_conf");

extern "C" void *FlashCache_ConfGet(void) {
    vexossd::Lib lib;
    auto get = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigGet);
    if (!get) {
        return nullptr;
    }
    FLASHCACHE_CONF *list = nullptr;
    if (get(0, &list) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get cache config");
        // The failed call may have left a partial list behind; FlashCache_ConfFree ignores a null
        // one.
        FlashCache_ConfFree(list);
        return nullptr;
    }
    return list;
}

extern "C" int FlashCache_ConfSearch(const VSPACE_LAYER_SEARCH_INPUT *pInput, void **ppConf) {
    if (!pInput || !pInput->pSpaceInfo || !ppConf) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    if (!pInput->pConfList) {
        return 0;
    }
    vexossd::Lib lib;
    auto search = FLASHCACHE_SYM(lib, VEXOFlashCacheConfSearch);
    if (!search) {
        return 0;
    }
    const char *ref = pInput->pSpaceInfo->szReferencePath;
    FLASHCACHE_KEY key{};
    key.kind = FLASHCACHE_KEY_REFERENCE;
    key.szReferencePath = ref;
    FLASHCACHE_CONF *found = nullptr;
    // Only exactly 1 is a match. Errors and misses both return 0 and leave *ppConf untouched, so
    // the caller has to initialise it.
    if (search(&key, static_cast<FLASHCACHE_CONF *>(pInput->pConfList), &found, ref) != 1) {
        return 0;
    }
    *ppConf = found;
    return 1;
}

extern "C" void FlashCache_ConfFree(void *pConfList) {
    if (!pConfList) {
        return;
    }
    vexossd::Lib lib;
    if (auto free = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigFree)) {
        free(static_cast<FLASHCACHE_CONF *>(pConfList));
    }
}

extern "C" int FlashCache_IsSupport(void) { return VLIBCConfSupportCheck("support_ssd_cache"); }

extern "C" int FlashCache_ParamCheck(const VSPACE_LAYER_CHECK_INPUT *pInput) {
    if (!pInput) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    if (pInput->spaceType != SPACE_TYPE_VOLUME && pInput->spaceType != SPACE_TYPE_ISCSI) {
        return 0;
    }
    // Creating, loading and following a reference change need the space's configuration.
    const bool needsConf = pInput->action == 0 || pInput->action == 2 || pInput->action == 4;
    // Bit 0 of flags waives the configuration: action 2 with a null pConf gives 0, but 1 when
    // flags is 1. Action 1 passes either way.
    return (pInput->flags & 1) || !needsConf || pInput->pConf;
}
