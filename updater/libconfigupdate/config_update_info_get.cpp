// Reads the build upgraded from out of a version file and turns the event
// name into its code.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "config_handlers.h"
#include "vlibc/file.h"

namespace {

struct EventName {
    const char *name;
    int32_t code;
};

// Compared in this order.
constexpr EventName kEvents[] = {
    {"before_service_start", CONFIG_UPDATE_BEFORE_SERVICE_START},
    {"before_network_start", CONFIG_UPDATE_BEFORE_NETWORK_START},
    {"before_space_assemble", CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE},
    {"before_vcemd_start", CONFIG_UPDATE_BEFORE_VCEMD_START},
    {"all", CONFIG_UPDATE_ALL},
};

// Base 10, leading blanks and a sign allowed, stopping at the first
// non-digit; a value beyond 32 bits is held at the nearest limit.
int32_t DecimalValue(const char *text) {
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int VEXOConfigUpdateInfoGet(const char *szVersionFile, const char *szEvent, CONFIG_UPDATE_INFO *pInfo) {
    if (!szVersionFile || !szEvent || !pInfo) {
        CONFIG_UPDATE_LOG("bad parameters");
        return -1;
    }

    const EventName *found = nullptr;
    for (const EventName &e : kEvents) {
        if (strcmp(szEvent, e.name) == 0) {
            found = &e;
            break;
        }
    }
    if (!found) {
        CONFIG_UPDATE_LOG("bad parameters: %s", szEvent);
        return -1;
    }
    pInfo->event = found->code;

    char value[64] = {};
    // path-ok: a VERSION file of root's own (the running system's or the patch's)
    if (VLIBCFileGetKeyValue(szVersionFile, "buildnumber", value, sizeof(value), 0) <= 0) {
        CONFIG_UPDATE_LOG("failed to get buildnumber from %s", szVersionFile);
        return -1;
    }
    pInfo->build = DecimalValue(value);
    if (pInfo->build == 0) {
        CONFIG_UPDATE_LOG("bad original version number: %s, event: %s", value, szEvent);
        return -1;
    }

    char fix[64] = {};
    // path-ok: a VERSION file of root's own (the running system's or the patch's)
    if (VLIBCFileGetKeyValue(szVersionFile, "smallfixnumber", fix, sizeof(fix), 0) <= 0) {
        pInfo->smallfixnumber = -1;
    } else {
        pInfo->smallfixnumber = DecimalValue(fix);
    }

    CONFIG_UPDATE_LOG("Original info before upgrade, kxmversion: %d, smallfixnumber: %d, event: %s", pInfo->build,
                      pInfo->smallfixnumber, szEvent);
    return 0;
}
