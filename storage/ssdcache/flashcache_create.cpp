// Creating the cache of the FCACHE layer.
#include <string.h>

#include "ssdcache_internal.h"
#include "vexo/space_ssd_cache.h"

// Creates a cache device over the layer below and then stores its configuration. FlashCache_Create
// checks the input and leaves the work to CacheCreate, which sizes the cache with
// FlashCache_MaxSizeGet and calls the library. FlashCache_Load uses the same helper, with the SSD
// path it has just looked up.
VLIBC_UNIT("flashcache_create");

namespace vexossd {

bool CacheCreate(Lib &lib, const FLASHCACHE_CONF &conf, const char *szSsdPath, const char *szUnderPath, char *szDev) {
    const uint64_t maxKiB = FlashCache_MaxSizeGet(szSsdPath, conf.szDevPath);
    if (maxKiB == 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get max cache size");
        return false;
    }
    auto create = FLASHCACHE_SYM(lib, VEXOFlashCacheCreate);
    if (!create) {
        return false;
    }
    FLASHCACHE_CREATE_PARAM param{};
    param.szSsdPath = szSsdPath;
    param.szDevPath = szUnderPath;
    param.ullMaxKiB = maxKiB;
    memcpy(param.params, conf.params, sizeof param.params);
    return create(&param, szDev, FLASHCACHE_DEV_PATH_SIZE) >= 0;
}

}  // namespace vexossd

extern "C" int FlashCache_Create(const VSPACE_LAYER_INPUT *pInput, char *szOut) {
    if (!pInput || !pInput->pSpaceInfo || !pInput->szUnderPath || !szOut) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto *conf = static_cast<FLASHCACHE_CONF *>(pInput->pConf);
    if (!conf) {
        VLIBC_LOG(LOG_DEBUG, "No configuration specified [%s]", "FlashCache_Create");
        // A space without a configuration gets no cache: this is a success, and szOut stays as the
        // caller set it.
        return 0;
    }
    vexossd::Lib lib;
    char dev[FLASHCACHE_DEV_PATH_SIZE] = "";
    if (!vexossd::CacheCreate(lib, *conf, conf->szSsdPath, pInput->szUnderPath, dev)) {
        return -1;
    }
    auto set = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigSet);
    if (!set || set(conf) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove cache config %s", conf->szDevPath);
        return -1;
    }
    // Copies the whole buffer, so szOut must hold FLASHCACHE_DEV_PATH_SIZE bytes; it is written
    // only once the configuration is stored.
    memcpy(szOut, dev, sizeof dev);
    return 0;
}
