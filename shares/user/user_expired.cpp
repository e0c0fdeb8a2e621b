// Account expiry: an account expires at the end of its expiry day in the
// appliance's time zone.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "user_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("user_expired");

namespace {

constexpr char kZoneFile[] = "/etc/TZ";
constexpr size_t kZoneMax = 128;

// The zone of /etc/TZ into the environment; the current zone stays when the
// file cannot be read or does not hold one line.
void ZoneFromFile() {
    char buf[kZoneMax];
    ssize_t n = -1;
    vlibc::UniqueFd fd = vlibc::OpenRegular(kZoneFile);
    if (fd) {
        n = read(fd.get(), buf, sizeof buf);
    }
    if (n <= 0 || buf[n - 1] != '\n' || setenv("TZ", std::string(buf, static_cast<size_t>(n - 1)).c_str(), 1) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set environment variable: TZ");
    }
    tzset();
}

}  // namespace

extern "C" int VEXOUserCheckExpired(int expireDay) try {
    if (expireDay < 0) {
        return 0;
    }
    ZoneFromFile();
    const time_t now = time(nullptr);
    struct tm local;
    const bool summer = localtime_r(&now, &local) && local.tm_isdst > 0;
    // The day ends at local midnight: UTC midnight moved by the zone's offset.
    const long long end = (static_cast<long long>(expireDay) + 1) * 86400 + timezone - (summer ? 3600 : 0);
    return static_cast<long long>(now) >= end;
} VLIBC_CATCH_ALL(1)

extern "C" int VEXOUserIsExpired(const char *szUserName) {
    VEXO_USER *pUser = nullptr;
    if (VEXOUserGet(szUserName, &pUser) != 0) {
        return -1;
    }
    int expired = VEXOUserCheckExpired(pUser->expireDay);
    VEXOUserFree(pUser);
    return expired;
}
