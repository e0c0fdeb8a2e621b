// Moves the host name from /etc/sysconfig/network into /etc/hostname and sets it.
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vlibc/proc.h"
#include "vlibc/impl/file_image.h"

UPDLIB_UNIT();

namespace {

constexpr char kNetworkConf[] = "/etc/sysconfig/network";
constexpr char kHostnameFile[] = "/etc/hostname";

bool WriteHostnameFile(const char *name) {
    return vlibc::ReplaceFile(kUnit, kHostnameFile, std::string(name) + "\n", 0644) == 1;
}

}  // namespace

extern "C" int UpdateHostname(void) {
    char name[128] = {};
    if (VLIBCFileGetKeyValue(kNetworkConf, "HOSTNAME", name, sizeof(name), 0) <= 0) {
        UPDLIB_LOG("failed to get HOSTNAME from %s[0x%04X %s:%d]", kNetworkConf, VLIBC_ERR_ARGS);
        return -1;
    }
    if (!WriteHostnameFile(name)) {
        UPDLIB_LOG("failed to write /etc/hostname [%m]");
        return -1;
    }
    // hostname would take a name beginning with '-' for an option (-F reads
    // the name from a file): no such name is set.
    if (name[0] == '-') {
        VLIBC_ERR(VLIBC_E_ARG);
        UPDLIB_LOG("failed to exec /bin/hostname %s[0x%04X %s:%d]", name, VLIBC_ERR_ARGS);
        return -1;
    }
    // path-ok: a host name, no path (one that looks like an option is refused above)
    if (VLIBCExec("/bin/hostname", name, nullptr) < 0) {
        UPDLIB_LOG("failed to exec /bin/hostname %s[0x%04X %s:%d]", name, VLIBC_ERR_ARGS);
        return -1;
    }
    // The log daemon takes the new name on a reload.
    if (access("/sbin/initctl", X_OK) == 0 && access("/usr/sbin/syslog-ng", X_OK) == 0) {
        VLIBCExec("/sbin/initctl", "reload", "syslog-ng", nullptr);
    }
    return 0;
}
