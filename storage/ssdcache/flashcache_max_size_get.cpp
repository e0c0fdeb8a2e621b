// The largest cache a new SSD cache may have.
#include <utility>

#include "ssdcache_internal.h"
#include "vexo/space.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/conf.h"

// Works out the largest allowed cache in KiB: the smallest of the configured cap, the cached
// device, the SSD and the allowance of VEXOSSDCacheSizeEvaluate. CacheCreate takes a result of 0
// as a failure.
VLIBC_UNIT("flashcache_max_size_get");

namespace {

constexpr uint64_t kKiBPerGiB = 1048576;

}  // namespace

extern "C" uint64_t FlashCache_MaxSizeGet(const char *szSsdPath, const char *szDevPath) {
    uint64_t ssdBytes = 0;
    uint64_t devBytes = 0;
    for (auto [path, bytes] : {std::pair{szSsdPath, &ssdBytes}, std::pair{szDevPath, &devBytes}}) {
        if (!path || VEXOSpaceDeviceSizeGet(path, bytes) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get size of [%s] [0x%04X %s:%d]", path ? path : "", VLIBC_ERR_ARGS);
            return 0;
        }
    }
    uint64_t gib = 0;
    // An absent or zero setting means no cap. A cap of 10 gives 10485760 KiB, which an SSD of 8
    // GiB then lowers to 8388608.
    uint64_t limit = vexossd::SettingGet(VLIBC_INFO_DEFAULTS_CONF, "max_cache_gb", &gib) == 1 ? gib * kKiBPerGiB : 0;
    for (uint64_t kib : {devBytes / 1024, ssdBytes / 1024}) {
        if (limit == 0 || limit > kib) {
            limit = kib;
        }
    }
    uint64_t allowed = 0;
    int ok = 0;
    // A failed evaluation is only logged and keeps the limit found so far, while an ok of 0
    // forbids the cache.
    if (VEXOSSDCacheSizeEvaluate(&allowed, &ok) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to evaluate cache size");
    } else if (!ok) {
        limit = 0;
    } else if (allowed < limit * 1024) {
        limit = allowed / 1024;
    }
    return limit;
}
