// Saving a share key: wrapped into the share's key file (or an export file),
// with a backup of the key file beside it.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <string_view>

#include "share_enc_internal.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/text.h"

VLIBC_UNIT("share_enc_key_save");

namespace {

constexpr off_t kCryptBackupSize = 64;

// The key folder as a directory of mode 0700, made anew when something else is there.
bool KeyDirReady() {
    struct stat st {};
    if (lstat(VEXO_SHARE_ENC_KEY_DIR, &st) == 0 && !S_ISDIR(st.st_mode)) {
        unlink(VEXO_SHARE_ENC_KEY_DIR);  // path-ok: in root's own /usr/vexo/etc
    }
    // path-ok: root's own folder in root's own /usr/vexo/etc
    if ((mkdir(VEXO_SHARE_ENC_KEY_DIR, 0700) != 0 && errno != EEXIST) || chmod(VEXO_SHARE_ENC_KEY_DIR, 0700) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create encrypt key dir.");
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    return true;
}

// Wraps the secret into szFile with the passphrase; only a tool that ends with 0 has done it.
bool Wrap(const char *szFile, const char *szSecret, const char *szPass) {
    // path-ok: the request's key file: root's 0700 key folder or the administrator's export, never a share
    if (vexoenc::RunKeyTool(vexoenc::kWrap, szFile, {szSecret, szPass}) != 0) {
        VLIBC_LOG(LOG_ERR, "wrap key failed.");
        VLIBC_ERR(VLIBC_E_CHILD);
        return false;
    }
    return true;
}

// An export file is a fixed name in /tmp: it is wrapped in a folder of its
// own and then put at the name in one step (root's alone, 0600) over whatever
// stands there, another user's folder too, so that no link planted there is
// followed and the name is never left free for another to take.
bool WrapExport(const char *szName, const char *szSecret, const char *szPass) {
    std::string dir = "/tmp/.exportkey.XXXXXX";
    if (!mkdtemp(dir.data())) {
        VLIBC_LOG(LOG_ERR, "wrap key failed.");
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    const std::string file = dir + "/key";
    char target[600];
    snprintf(target, sizeof target, VEXO_SHARE_ENC_EXPORT_FMT, szName);
    bool ok = Wrap(file.c_str(), szSecret, szPass);
    if (ok && !vlibc::PutInPlace(file.c_str(), target, 0600)) {
        VLIBC_LOG(LOG_ERR, "%s cannot be made [%m]", target);
        VLIBC_ERR(VLIBC_E_OPEN);
        ok = false;
    }
    unlink(file.c_str());  // path-ok: in root's own folder made by mkdtemp (0700)
    rmdir(dir.c_str());    // path-ok: root's own folder made by mkdtemp (0700)
    return ok;
}

void Backup(const char *szKeyFile, const char *szName) {
    char backup[4096];
    snprintf(backup, sizeof backup, "%s/%s@%ld", VEXO_SHARE_ENC_KEY_DIR, szName, static_cast<long>(time(nullptr)));
    // path-ok: the caller's key file into root's key folder, "--" before the paths
    vexoenc::Run({"/bin/cp", "-f", "--", szKeyFile, backup});
}

}  // namespace

extern "C" int VEXOShareEncKeySave(SHARE_ENC_REQUEST *pReq) try {
    if (!pReq || !pReq->szName[0] || !vexoenc::NameIsComponent(pReq->szName)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int mode = pReq->keyMode;
    // A key wrapped as it stands is one line of the wrapping tool's input: a
    // line break would end it there and make the rest the passphrase.
    if ((mode == VEXO_SHARE_KEY_MODE_PLAIN || mode == VEXO_SHARE_KEY_MODE_EXPORT) &&
        vlibc::HasLineBreak(std::string_view(pReq->szKey, strnlen(pReq->szKey, sizeof pReq->szKey)))) {
        VLIBC_LOG(LOG_ERR, "key of %s holds a line break", pReq->szName);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoenc::DefaultKeyFile(pReq);
    vexoenc::Secret pass, secret;
    if (!vexoenc::WrapPassphrase(pReq->szName, &pass)) {
        return -1;
    }
    switch (mode) {
    case VEXO_SHARE_KEY_MODE_PLAIN:
    case VEXO_SHARE_KEY_MODE_EXPORT:
        secret.str().assign(pReq->szKey);
        break;
    case VEXO_SHARE_KEY_MODE_READ:
        if (KeyVerify(pReq) != 0) {
            return -1;
        }
        pReq->keyMode = mode;
        [[fallthrough]];
    case VEXO_SHARE_KEY_MODE_CRYPT:
        if (!vexoenc::Md5Crypt(pReq->szKey, pass.c_str(), &secret)) {
            return -1;
        }
        break;
    default:
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!KeyDirReady()) {
        return -1;
    }
    if (mode == VEXO_SHARE_KEY_MODE_EXPORT) {
        vexoenc::Secret exportPass;
        return vexoenc::CryptSetting(&exportPass) && WrapExport(pReq->szName, secret.c_str(), exportPass.c_str())
                   ? 0
                   : -1;
    }
    if (!Wrap(pReq->szKeyFile, secret.c_str(), pass.c_str())) {
        return -1;
    }

    char found[512];
    const int has = VEXOShareEncKeyBackupFind(VEXO_SHARE_ENC_KEY_DIR, pReq->szName, found, sizeof found);
    if (has == 1) {
        const std::string old = std::string(VEXO_SHARE_ENC_KEY_DIR) + "/" + found;
        struct stat st {};
        if (mode == VEXO_SHARE_KEY_MODE_PLAIN ||
            // path-ok: a backup key in root's own 0700 key folder
            (mode == VEXO_SHARE_KEY_MODE_READ && (stat(old.c_str(), &st) != 0 || st.st_size != kCryptBackupSize))) {
            unlink(old.c_str());  // path-ok: in root's own key folder (0700)
            Backup(pReq->szKeyFile, pReq->szName);
            VLIBC_LOG(LOG_ERR, "share[%s] restore key file", pReq->szName);
        }
    } else if (has == 0 && (mode == VEXO_SHARE_KEY_MODE_PLAIN || mode == VEXO_SHARE_KEY_MODE_CRYPT)) {
        Backup(pReq->szKeyFile, pReq->szName);
        VLIBC_LOG(LOG_ERR, "first mount enc share[%s], backup key file[%s]", pReq->szName, pReq->szKeyFile);
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
