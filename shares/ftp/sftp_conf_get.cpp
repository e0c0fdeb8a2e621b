// The SFTP settings: the SFTP keys and what SFTP shares with FTP.
#include <string.h>
#include <syslog.h>

#include "file_service_internal.h"
#include "vexo/file_service.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("sftp_conf_get");

namespace {

constexpr int kSshPort = 22;
constexpr int kSftpListSize = 1024;

bool ReadSettings(VEXO_SFTP_CONF *conf) {
    VEXO_FTP_CONF ftp;
    // The shared settings come through VEXOFtpConfGet, so a failed FTP read fails the SFTP read
    // too.
    if (VEXOFtpConfGet(&ftp) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get ftp config. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    char port[64];
    const int n = shares::ReadKey(VLIBC_INFO_CONF, "sftpPort", port, sizeof port);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get sftpPort of vexoinfo.conf. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    char enabled[64];
    // Unlike sftpPort above, a read error here counts as disabled and does not fail the call.
    conf->bEnabled = shares::ReadKey(VLIBC_INFO_CONF, "runsftp", enabled, sizeof enabled) == 1 &&
                     shares::IsYes(enabled);
    conf->bUserChroot = ftp.bUserChroot;
    conf->bAnonymousLogin = ftp.bAnonymousLogin;
    conf->bAnonymousChroot = ftp.bAnonymousChroot;
    conf->bXferLog = ftp.bXferLog;
    conf->iPort = n == 1 ? shares::DecimalOf(port) : 0;
    if (conf->iPort == 0) {
        conf->iPort = kSshPort;
    }
    // ftp is a local record, so the path is copied to the heap, and VEXOSftpConfFree releases it.
    // Without a path the pointer stays NULL.
    if (ftp.szAnonymousRoot[0] && !(conf->szAnonymousRoot = strdup(ftp.szAnonymousRoot))) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return false;
    }
    return true;
}

// The chroot users, or NULL (logged) when they cannot be had.
VLIBC_SZLIST *ChrootUsers() {
    VLIBC_SZLIST *list = VLIBCSzListAlloc(kSftpListSize);
    if (!list) {
        VLIBC_LOG(LOG_ERR, "Failed to malloc for list. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return nullptr;
    }
    if (VEXOFtpChrootUserEnum(&list) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get chroot user list. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        VLIBCSzListFree(list);
        return nullptr;
    }
    return list;
}

}  // namespace

// flags choose the parts to fill; the others stay zero. The record is overwritten without being
// freed, so a filled one must go through VEXOSftpConfFree first.
extern "C" int VEXOSftpConfGet(int flags, VEXO_SFTP_CONF *pConf) {
    if (!pConf) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(pConf, 0, sizeof *pConf);
    if ((flags & VEXO_SFTP_CONF_SETTINGS) && !ReadSettings(pConf)) {
        VEXOSftpConfFree(pConf);
        return -1;
    }
    if (flags & VEXO_SFTP_CONF_CHROOT_USERS) {
        // A failed user list does not fail the call: pChrootUsers is NULL and the return is still
        // 0, so callers must test the pointer.
        pConf->pChrootUsers = ChrootUsers();
    }
    return 0;
}

extern "C" void VEXOSftpConfFree(VEXO_SFTP_CONF *pConf) {
    if (!pConf) {
        return;
    }
    free(pConf->szAnonymousRoot);
    VLIBCSzListFree(pConf->pChrootUsers);
    // Clearing the record drops the freed pointers, so a second call does not free them again.
    memset(pConf, 0, sizeof *pConf);
}
