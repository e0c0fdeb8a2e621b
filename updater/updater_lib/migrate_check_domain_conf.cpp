// Leaves the Windows domain on a model that does not support domains.
#include "updater_lib_internal.h"
#include "vexo/wins.h"
#include "vlibc/lock.h"

UPDLIB_UNIT();

namespace {

// The settings lock is not waited for longer than this; when it stays busy
// the user-home setting is left as it is.
constexpr int kSettingsLockSeconds = 5;

}  // namespace

extern "C" int MigrateCheckDomainConf(void) {
    constexpr char kName[] = "MigrateCheckDomainConf";
    if (IsDomainSupported() == 1 || IsDomainEnabled() == 0) {
        UPDLIB_LOG("[%s] Skip removing domain config (is_support: %d, is_enabled: %d)", kName, IsDomainSupported(),
                   IsDomainEnabled());
        return 0;
    }

    // A leave to a workgroup that keeps the SMB service stopped: services
    // start later in the boot.
    char workgroup[] = "WorkGroup";
    char user[] = "";
    char password[] = "";
    VEXO_WIN_JOIN_INFO info;
    memset(&info, 0, sizeof(info));
    info.bJoin = 0;
    info.bKeepSMBStopped = 1;
    info.szDomain = workgroup;
    info.szUser = user;
    info.szPassword = password;

    int result = 0;
    if (VEXOWinJoin1(&info) < 0) {
        UPDLIB_LOG("Failed to clear domain info, errno=[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        result = -1;
    } else {
        if (VEXOWinDomainJoinedSet(info.bJoin) < 0) {
            UPDLIB_LOG("set domain config fail, errno=[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
        if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, kSettingsLockSeconds) == 0) {
            VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "enableduserhome", "no", UPDLIB_QUOTED_FORMAT);
            VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO);
        }
    }
    UPDLIB_LOG("[%s] %s to removing config of domain", kName, result == 0 ? "Success" : "Failed");
    return result;
}
