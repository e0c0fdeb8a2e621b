// The raw value of a SMART attribute, the short way.
#include <inttypes.h>
#include <stdio.h>

#include "smart_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("smart_attrib_raw_value_parse");

extern "C" int64_t SmartAttribRawValueParse(char *szBuf, const SMART_ATTRIBUTE *pAttr) {
    if (!szBuf || !pAttr) {
        VLIBC_LOG(LOG_ERR, "Invalid input !");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The temperatures keep their limits and history in the higher raw bytes.
    if (pAttr->id == 190 || pAttr->id == 194) {
        snprintf(szBuf, 16, "%d", pAttr->raw[0]);
        return pAttr->raw[0];
    }
    int64_t value = 0;
    for (int i = 5; i >= 0; --i) {
        value = value << 8 | pAttr->raw[i];
    }
    snprintf(szBuf, 16, "%lld", static_cast<long long>(value));
    return value;
}
