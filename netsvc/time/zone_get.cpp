// The configured time zone, read under the settings lock.
#include <string.h>

#include <string>

#include "vexo/timezone.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("zone_get");

namespace {

// The setting is read whole, so the length of a long one can be reported.
constexpr size_t kFirstRead = 256;
constexpr size_t kLongestRead = 65536;

// The key reader's result for "timezone", the value in value.
int ReadZone(std::string &value) {
    value.assign(kFirstRead, '\0');
    for (;;) {
        int rc = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "timezone", value.data(), static_cast<int>(value.size()), 0);
        if (rc < 0 && VLIBCErrGet() == VLIBC_E_BUFFER && value.size() < kLongestRead) {
            value.assign(value.size() * 4, '\0');
            continue;
        }
        return rc;
    }
}

}  // namespace

extern "C" int VEXOZoneGet(char *szBuf, int cbBuffer, int *pLen) try {
    VLIBC_CHECK_ARG(NULL != pLen, -1);
    VLIBC_CHECK_ARG(0 <= cbBuffer, -1);
    VLIBC_CHECK_ARG(NULL != szBuf || 0 == cbBuffer, -1);
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_SH, 5) != 0) {
        return -1;
    }
    std::string value;
    int rc = ReadZone(value);
    *pLen = rc;
    int result = 0;
    if (rc <= 0) {
        result = -1;  // absent (0x2000) or unreadable
    } else if (szBuf) {
        if (cbBuffer < rc) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            result = -1;
        } else {
            memcpy(szBuf, value.c_str(), static_cast<size_t>(rc));
        }
    }
    if (VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO) != 0) {
        VLIBC_ERR(VLIBC_E_UNLOCK);
        result = -1;
    }
    return result;
} VLIBC_CATCH_ALL(-1)
