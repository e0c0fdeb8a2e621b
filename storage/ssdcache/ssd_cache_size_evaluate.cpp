// How much SSD cache the memory still allows.
#include "ssdcache_internal.h"
#include "vexo/patch.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/conf.h"

VLIBC_UNIT("ssd_cache_size_evaluate");

namespace {

constexpr uint64_t kDefaultMemFactor = 4;
constexpr uint64_t kDefaultThresholdFactor = 10;
constexpr uint64_t kDefaultMinBytes = 10737418240ULL;  // 10 GiB
constexpr int kCacheBlock = 4096;

// The setting, or dflt when it is absent, unreadable (logged) or 0.
uint64_t Setting(const char *szKey, uint64_t dflt) {
    uint64_t v = 0;
    const int rc = vexossd::SettingGet(VLIBC_INFO_CONF, szKey, &v);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get [%s] from [%s]", szKey, VLIBC_INFO_CONF);
    }
    return rc == 1 && v != 0 ? v : dflt;
}

}  // namespace

extern "C" int VEXOSSDCacheSizeEvaluate(uint64_t *pullSize, int *pOk) try {
    if (!pullSize || !pOk) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const uint64_t factor = Setting("mem_for_cache_factor", kDefaultMemFactor);
    unsigned long mem[4] = {};
    if (VEXOSystemMemInfoGet(mem) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get system momory info");
        return -1;
    }
    const uint64_t total = static_cast<uint64_t>(mem[VEXO_MEMINFO_TOTAL]) * 1024;
    vexossd::Lib lib;
    auto countByMem = FLASHCACHE_SYM(lib, VEXOFlashCacheCountByMemSize);
    if (!countByMem) {
        return -1;
    }
    uint64_t supported = 0;
    if (countByMem(total / factor, kCacheBlock, 0, 0, &supported) < 0) {
        VLIBC_LOG(LOG_ERR, "VEXOFlashCacheCountByMemSize fail");
        return -1;
    }
    auto sizeGet = FLASHCACHE_SYM(lib, VEXOFlashCacheCacheSizeGet);
    if (!sizeGet) {
        return -1;
    }
    uint64_t used = 0;
    if (sizeGet(0, &used) < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get total cache size");
        return -1;
    }
    *pullSize = 0;
    *pOk = 0;
    // Caches that already take more than the budget leave nothing (never a wrapped-around size).
    const uint64_t size = supported > used ? supported - used : 0;
    if (size == 0) {
        return 0;
    }
    const uint64_t threshold = Setting("free_mem_threshold_factor", kDefaultThresholdFactor);
    const uint64_t freeBytes =
        (static_cast<uint64_t>(mem[VEXO_MEMINFO_FREE]) + mem[VEXO_MEMINFO_BUFFERS] + mem[VEXO_MEMINFO_CACHED]) * 1024;
    if (freeBytes < total / threshold) {
        return 0;
    }
    // The setting is compared with the size in bytes as it stands.
    if (size >= Setting("min_cache_size_gb", kDefaultMinBytes)) {
        *pullSize = size;
        *pOk = 1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
