// The SSD-cache library's records as the operations hold them, and the
// settings that size a cache.
#include <stdlib.h>
#include <string.h>

#include "ssdcache_internal.h"
#include "vlibc/file.h"

// Frees the records handed out by the SSD-cache library through that library's own entry points,
// looked up at run time, and reads numeric settings; a Stat or ConfList keeps a reference to its
// Lib, so the Lib must outlive it.
VLIBC_UNIT("ssd_cache_lib");

namespace vexossd {

Stat::~Stat() {
    // With no record held there is nothing to look up, so an unused Stat does not open the
    // library.
    if (!p_) {
        return;
    }
    if (auto fn = lib_.Find<decltype(&VEXOFlashCacheStatFree)>("VEXOFlashCacheStatFree")) {
        fn(&p_);
    } else {
        syslog(LOG_ERR, "%s:%d Failed to dlopen [%s] of [%s]", unit_, line_, "VEXOFlashCacheStatFree",
               VEXO_FLASHCACHE_LIB);
    }
}

int Stat::Get(const char *szCacheDev) {
    auto fn = lib_.Get<decltype(&VEXOFlashCacheStatGet)>("VEXOFlashCacheStatGet", unit_, line_);
    if (!fn) {
        return -1;
    }
    FLASHCACHE_KEY key{};
    key.kind = FLASHCACHE_KEY_CACHE_DEV;
    key.szMatch = szCacheDev;
    return fn(&key, &p_);
}

ConfList::~ConfList() {
    if (!p_) {
        return;
    }
    if (auto fn = FLASHCACHE_SYM(lib_, VEXOFlashCacheConfigFree)) {
        fn(p_);
    }
}

bool ReplaceText(char **pszField, const char *szValue) {
    char *copy = strdup(szValue);
    if (!copy) {
        VLIBC_LOG(LOG_ERR, "failed to strdup [%s], errno=%m", szValue);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    // Freed only once the copy exists: a failed strdup keeps the old text, and szValue may point
    // into it.
    free(*pszField);
    *pszField = copy;
    return true;
}

int SettingGet(const char *szFile, const char *szKey, uint64_t *pValue) {
    char value[64] = "";
    // path-ok: root's own settings files in /etc and /etc.defaults
    const int rc = VLIBCFileGetKeyValue(szFile, szKey, value, sizeof value, 0);
    if (rc <= 0) {
        return rc;
    }
    // Parsing stops at the first non-digit: "12abc" gives 12, while "abc" and "-5" end up as 0.
    const long long v = strtoll(value, nullptr, 10);
    *pValue = v > 0 ? static_cast<uint64_t>(v) : 0;
    return 1;
}

}  // namespace vexossd
