/*
 * Reads the FTP timeout and falls back to 300 for a missing, empty, unreadable or out-of-range
 * value, so callers get no error return.
 */
#include <syslog.h>

#include "file_service_internal.h"
#include "vexo/file_service.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ftp_timeout_get");

namespace {

constexpr int kDefaultTimeout = 300;
constexpr int kMaxTimeout = 7200;

}  // namespace

extern "C" int VEXOFtpTimeoutGet(void) {
    char value[64];
    if (shares::ReadKey(VLIBC_INFO_CONF, "ftptimeout", value, sizeof value) != 1 || !value[0]) {
        return kDefaultTimeout;
    }
    const int timeout = shares::DecimalOf(value);
    // Both ends are accepted: 1 and 7200 pass, while 0 and 7201 are logged and become 300.
    if (timeout < 1 || timeout > kMaxTimeout) {
        VLIBC_LOG(LOG_ERR, "FTP timeout setting %d is out of range, set it to default value to run ftpd.", timeout);
        return kDefaultTimeout;
    }
    return timeout;
}
