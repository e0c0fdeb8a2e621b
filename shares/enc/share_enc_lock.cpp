// Locking an encrypted share: its lower folder is unmounted and its key
// leaves the kernel's keyring.
#include "share_enc_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_enc_lock");

extern "C" int VEXOShareEncLock(SHARE_ENC_REQUEST *pReq) try {
    if (!pReq || !pReq->szName[0]) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoenc::RecordOf record;
    if (!vexoenc::GetRecord(pReq, &record, kUnit, __LINE__)) {
        return -1;
    }
    VEXO_SHARE *pShare = record.p;
    if ((pShare->status & 3) != VEXO_SHARE_STATUS_ENCRYPTED) {
        VLIBC_LOG(LOG_INFO, "[%s] is not a decrypted share.", pReq->szName);
        return 0;
    }
    const char *path = vexoshare::Str(pShare->szPath);
    bool started = false;
    // path-ok: the share's mount point in its volume's root folder, which only root writes
    vexoenc::Run({vexoenc::kUmount, "-fk", path}, &started);
    if (!started) {
        VLIBC_LOG(LOG_ERR, "umount(%s) failed. errno=%d/%m", path, errno);
    }
    vexoenc::Run({vexoenc::kKeyctl, "clear", "@u"}, &started);
    if (!started) {
        VLIBC_LOG(LOG_ERR, "encrypt(%s) failed. errno=%d/%m", pReq->szName, errno);
    }
    // Locked means unmounted: a folder still mounted keeps its state.
    if (vexoenc::IsMountPoint(path) != 0) {
        VLIBC_LOG(LOG_ERR, "[%s] is still mounted on %s", pReq->szName, path);
        VLIBC_ERR(VEXO_E_SHARE_UMOUNT);
        return -1;
    }
    VEXOShareEncStaleMountClean(path, pReq);
    pShare->status |= VEXO_SHARE_STATUS_LOCKED;
    return vexoenc::PutRecord(record, kUnit, __LINE__);
}
VLIBC_CATCH_ALL(-1)
