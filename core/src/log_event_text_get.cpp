// The text of an event, from the event text files.
#include <stdint.h>

#include "vlibc/file.h"
#include "vlibc/log.h"
#include "vlibc/szhash.h"
#include "vlibc_internal.h"

VLIBC_UNIT("log_event_text_get");

namespace {

// Every pair of every section read so far, by key alone; a key found missing
// is kept with an empty text.
VLIBC_SZHASH *gEventCache = nullptr;

// Reads a section into the cache; false (logged) when that fails or the cache
// is still empty.
bool ReadSection(const char *path, const char *section) {
    // path-ok: root's own event text files of the language asked
    if (VLIBCFileGetSection(path, section, &gEventCache) < 0 || gEventCache->nItem == 0) {
        syslog(LOG_ERR, "section %s not found in %s", section, path);
        return false;
    }
    return true;
}

}  // namespace

extern "C" char *VEXOLogEventTextGet(long lEventCode, const char *szLang, const char *szArg1, const char *szArg2,
                                     const char *szArg3, const char *szArg4) {
    if (!szLang || !szArg1 || !szArg2 || !szArg3 || !szArg4) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    char path[128];
    const int n = snprintf(path, sizeof path, VEXO_LOG_TEXTS_DIR "%s/events", szLang);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        return nullptr;
    }
    // Event codes are 32-bit numbers.
    const uint32_t code = static_cast<uint32_t>(lEventCode);
    char section[16];
    char key[16];
    snprintf(section, sizeof section, "%lX", static_cast<unsigned long>(code & ~UINT32_C(0xFFFFF)));
    snprintf(key, sizeof key, "%lX", static_cast<unsigned long>(code));

    if (!gEventCache) {
        gEventCache = VLIBCSzHashAlloc(2048);
        if (!gEventCache) {
            syslog(LOG_ERR, "malloc event hash failed");
            return nullptr;
        }
        if (!ReadSection(path, section)) {
            return nullptr;
        }
    } else if (!VLIBCSzHashGetValue(gEventCache, key) && !ReadSection(path, section)) {
        return nullptr;
    }
    const char *tmpl = VLIBCSzHashGetValue(gEventCache, key);
    if (!tmpl) {
        VLIBCSzHashSetValue(&gEventCache, key, "");
        syslog(LOG_ERR, "event %s not found in %s", key, section);
        return nullptr;
    }
    if (!*tmpl) {
        return nullptr;
    }

    // @1 to @4 take the strings that are not empty; any other '@' stays.
    const char *args[4] = {szArg1, szArg2, szArg3, szArg4};
    const size_t cb = strlen(tmpl) + strlen(szArg1) + strlen(szArg2) + strlen(szArg3) + strlen(szArg4) + 1;
    char *out = static_cast<char *>(calloc(cb, 1));
    if (!out) {
        return nullptr;
    }
    size_t at = 0;
    for (const char *p = tmpl; *p && at + 1 < cb;) {
        const char *arg = p[0] == '@' && p[1] >= '1' && p[1] <= '4' ? args[p[1] - '1'] : nullptr;
        if (arg && *arg) {
            for (; *arg && at + 1 < cb; ++arg) {
                out[at++] = *arg;
            }
            p += 2;
        } else {
            out[at++] = *p++;
        }
    }
    return out;
}
