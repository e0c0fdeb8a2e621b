// The raw value of a SMART attribute in the byte order of a named format.
#include <stdio.h>
#include <string.h>

#include "smart_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("smart_attrib_raw_value_format");

namespace {

// Most significant first: '0'-'5' raw bytes, 'r' reserved, 'v' current, 'w' worst.
const char *ByteOrder(const char *szFormat) {
    if (strcmp(szFormat, "msec24hour32") == 0) {
        return "r543210";
    }
    if (strcmp(szFormat, "raw64") == 0 || strcmp(szFormat, "hex64") == 0) {
        return "543210wv";
    }
    return "543210";
}

uint8_t ByteOf(const SMART_ATTRIBUTE &attr, char c) {
    switch (c) {
    case 'r': return attr.reserved;
    case 'v': return attr.current;
    case 'w': return attr.worst;
    }
    return c >= '0' && c <= '5' ? attr.raw[c - '0'] : 0;
}

}  // namespace

extern "C" int64_t SmartAttribRawValueFormat(char *szBuf, const SMART_ATTRIBUTE *pAttr, const char *szFormat) {
    if (!szBuf || !pAttr || !szFormat) {
        VLIBC_LOG(LOG_ERR, "Invalid input !");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    uint64_t value = 0;
    for (const char *c = ByteOrder(szFormat); *c; ++c) {
        value = value << 8 | ByteOf(*pAttr, *c);
    }
    switch (pAttr->id) {
    case 3:    // spin-up time
    case 5:    // reallocated sectors
    case 196:  // reallocation events
        value &= 0xFFFF;
        snprintf(szBuf, SMART_RAW_TEXT_SIZE, "%d", int(value));
        break;
    case 9:  // power-on hours
        value &= 0xFFFFFFFF;
        snprintf(szBuf, SMART_RAW_TEXT_SIZE, "%lld", static_cast<long long>(value));
        break;
    case 190:
    case 194:
        value = pAttr->raw[0];
        snprintf(szBuf, SMART_RAW_TEXT_SIZE, "%d", int(value));
        break;
    default:
        snprintf(szBuf, SMART_RAW_TEXT_SIZE, "%lld", static_cast<long long>(value));
    }
    return int64_t(value);
}
