// Verifying a share key against its key file, or reading it from there.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "share_enc_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("key_verify");

namespace {

// The key the file holds: the second line of the unwrap tool's output.
int Unwrap(const char *szKeyFile, const char *szPass, vexoenc::Secret *pKey) {
    vexoenc::Secret out;
    // path-ok: the request's key file: root's 0700 key folder or the administrator's upload, never a share
    const int status = vexoenc::RunKeyTool(vexoenc::kUnwrap, szKeyFile, {szPass}, &out);
    if (status == 255 || status < 0) {
        VLIBC_LOG(LOG_ERR, "popen failed.");
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    const std::string &text = out.str();
    const size_t first = text.find('\n');
    if (first == std::string::npos || first + 1 >= text.size()) {
        errno = ENODATA;
        VLIBC_ERR(VEXO_E_SHARE_KEY);
        VLIBC_LOG(LOG_ERR, "output error [%s]. error=[%d/%m]", szKeyFile, errno);
        return -1;
    }
    const size_t end = text.find('\n', first + 1);
    pKey->str().assign(text, first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
    return 0;
}

void CopyKey(const vexoenc::Secret &key, SHARE_ENC_REQUEST *pReq) {
    explicit_bzero(pReq->szKey, sizeof pReq->szKey);
    snprintf(pReq->szKey, sizeof pReq->szKey, "%s", key.c_str());
}

}  // namespace

extern "C" int KeyVerify(SHARE_ENC_REQUEST *pReq) try {
    if (!pReq || !pReq->szName[0] || pReq->keyMode < VEXO_SHARE_KEY_MODE_SHARE ||
        pReq->keyMode > VEXO_SHARE_KEY_MODE_EXPORT || !vexoenc::NameIsComponent(pReq->szName)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoenc::DefaultKeyFile(pReq);
    if (pReq->keyMode == VEXO_SHARE_KEY_MODE_SHARE) {
        vlibc::UniqueMalloc<VEXO_SHARE> share;
        if (VEXOShareGet(pReq->szName, share.addr()) != 0) {
            VLIBC_LOG(LOG_ERR, "ShareGet(%s) failed, vexoerr=0x%04X", pReq->szName, VLIBCErrGet());
            return -1;
        }
        pReq->keyMode = (share.get()->status & VEXO_SHARE_STATUS_AUTODECRYPT) ? VEXO_SHARE_KEY_MODE_PLAIN
                                                                               : VEXO_SHARE_KEY_MODE_CRYPT;
    }
    vexoenc::Secret pass;
    if (pReq->keyMode == VEXO_SHARE_KEY_MODE_EXPORT ? !vexoenc::CryptSetting(&pass)
                                                     : !vexoenc::WrapPassphrase(pReq->szName, &pass)) {
        return -1;
    }

    struct stat st {};
    // path-ok: the request's key file: root's 0700 key folder or the administrator's upload, never a share
    if (stat(pReq->szKeyFile, &st) != 0) {
        if (pReq->keyMode == VEXO_SHARE_KEY_MODE_READ) {
            VLIBC_LOG(LOG_ERR, "%s not found", pReq->szKeyFile);
            VLIBC_ERR(VEXO_E_SHARE_KEY_MISSING);
            return -1;
        }
        if (pReq->keyMode == VEXO_SHARE_KEY_MODE_PLAIN || pReq->keyMode == VEXO_SHARE_KEY_MODE_CRYPT) {
            // The first use of the key makes its key file.
            VLIBC_LOG(LOG_ERR, "%s not found!", pReq->szKeyFile);
            return VEXOShareEncKeySave(pReq) == 0 ? 0 : -1;
        }
    }

    vexoenc::Secret key;
    if (Unwrap(pReq->szKeyFile, pass.c_str(), &key) != 0) {
        return -1;
    }
    switch (pReq->keyMode) {
    case VEXO_SHARE_KEY_MODE_PLAIN:
    case VEXO_SHARE_KEY_MODE_CRYPT: {
        vexoenc::Secret expected;
        if (pReq->keyMode == VEXO_SHARE_KEY_MODE_PLAIN) {
            expected.str().assign(pReq->szKey);
        } else if (!vexoenc::Md5Crypt(pReq->szKey, pass.c_str(), &expected)) {
            return -1;
        }
        if (key.str() != expected.str()) {
            VLIBC_ERR(VEXO_E_SHARE_KEY);
            return -1;
        }
        VLIBCErrCodeSet(0);
        return 0;
    }
    case VEXO_SHARE_KEY_MODE_READ:
        CopyKey(key, pReq);
        return 0;
    default:  // an exported key: taken in, then checked against the share's own key file
        CopyKey(key, pReq);
        // path-ok: the caller's key file, taken in: unlink removes the entry, never what a link names
        unlink(pReq->szKeyFile);
        pReq->szKeyFile[0] = '\0';
        pReq->keyMode = VEXO_SHARE_KEY_MODE_SHARE;
        return KeyVerify(pReq);
    }
}
VLIBC_CATCH_ALL(-1)
