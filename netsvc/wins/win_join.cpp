// Domain membership as the SMB configuration and the settings tell it.
#include <string.h>
#include <strings.h>

#include "vexo/wins.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/szhash.h"
#include "vlibc_internal.h"

VLIBC_UNIT("win_join");

namespace {

constexpr int kSettingsLockSeconds = 10;

}  // namespace

extern "C" int WINIQuery1(char *szBuf, int cbBuf, int *pInDomain, int *pSambaOn) {
    VLIBC_CHECK_ARG(((void *)0) != szBuf, -1);
    VLIBC_CHECK_ARG(0 < cbBuf, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInDomain, -1);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash || VLIBCFileGetSection(VEXO_SMB_CONF, "global", &hash) < 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCFileGetSection failed [%X]!!", VLIBCErrGet());
        return -1;
    }
    const char *security = VLIBCSzHashGetValue(hash, "security");
    if (!security) {
        VLIBC_LOG(LOG_ERR, "key [security] not found or error!!");
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    const bool ads = strcmp(security, "ads") == 0;
    const char *name = VLIBCSzHashGetValue(hash, ads ? "realm" : "workgroup");
    if (!name) {
        if (ads) {
            VLIBC_LOG(LOG_ERR, "key [realm] not found or error!!");
        } else {
            VLIBC_LOG(LOG_ERR, "key [workgroup] not found or error!!");
        }
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    // Zero-filled and cut one byte short, so the text always ends in the buffer.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    strncpy(szBuf, name, static_cast<size_t>(cbBuf) - 1);
    *pInDomain = ads || strcmp(security, "domain") == 0;
    if (pSambaOn) {
        *pSambaOn = WINIIsSambaEnabled();
    }
    return 0;
}

extern "C" int WINIIsSambaEnabled(void) {
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_SH, kSettingsLockSeconds) != 0) {
        return 0;
    }
    char value[8] = "";
    int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "runsamba", value, sizeof value, 0);
    VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO);
    return n > 0 && strcmp(value, "yes") == 0;
}

extern "C" int WINIIsSecurityAds(void) {
    char security[8] = "";
    return VLIBCFileGetKeyValue(VEXO_SMB_CONF, "security", security, sizeof security, 0) > 0 &&
           strcmp(security, "ads") == 0;
}
