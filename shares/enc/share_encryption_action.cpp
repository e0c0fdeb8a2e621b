// The share encryption dispatcher, with the actions that have no unit of
// their own: mount, export, rename of the key, and the removal of the
// encryption (keeping the data, or before the share is deleted).
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "share_enc_internal.h"
#include "vlibc/plugin.h"

VLIBC_UNIT("share_encryption_action");

namespace vexoenc {

namespace {

// A folder that must exist: anything else at its place is removed first.
bool FolderReady(const char *szPath, mode_t mode) {
    const int state = VEXOShareCheckFolderState(szPath);
    if (state == 1) {
        return true;
    }
    if (state == 0) {
        // path-ok: the share's folder in its volume's root (root's alone), or its encrypted one
        Run({"/bin/rm", "-f", szPath});
        // path-ok: the share's folder in its volume's root (root's alone), or its encrypted one
        if (mkdir(szPath, mode) == 0 && chmod(szPath, mode) == 0) {
            return true;
        }
    }
    VLIBC_LOG(LOG_ERR, "Failed to mkdir(%s)", szPath);
    return false;
}

// The passphrase file of one mount: made by mkostemp in the root-only key
// folder (its path holds no ',', which would end the mount option), mode
// 0600, and removed when the mount is over, whatever its outcome.
class PassFile {
public:
    bool Create(const char *szKey) {
        struct stat st {};
        // path-ok: root's own /usr/vexo/etc; what is there is then checked as root's alone
        if ((mkdir(VEXO_SHARE_ENC_KEY_DIR, 0700) != 0 && errno != EEXIST) || lstat(VEXO_SHARE_ENC_KEY_DIR, &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            return false;
        }
        path_ = std::string(VEXO_SHARE_ENC_KEY_DIR) + "/.mount.XXXXXX";
        vlibc::UniqueFd fd(mkostemp(path_.data(), O_CLOEXEC));
        if (!fd) {
            path_.clear();
            return false;
        }
        Secret text("passphrase_passwd=");
        text.str().append(szKey);
        return fchmod(fd.get(), 0600) == 0 && write(fd.get(), text.c_str(), text.str().size()) ==
                                                   static_cast<ssize_t>(text.str().size());
    }
    const std::string &path() const { return path_; }
    ~PassFile() {
        if (!path_.empty()) {
            unlink(path_.c_str());  // path-ok: the file mkstemp made in root's own key folder
        }
    }

private:
    std::string path_;
};

bool MountLower(SHARE_ENC_REQUEST *pReq, const char *szLower, const char *szShare, int keyLen) {
    PassFile pass;
    if (!pass.Create(pReq->szKey)) {
        VLIBC_LOG(LOG_ERR, "decrypt(%s) failed.", pReq->szName);
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    const std::string options = "key=passphrase:passphrase_passwd_file=" + pass.path() +
                                ",ecryptfs_cipher=aes,ecryptfs_key_bytes=" + std::to_string(keyLen) +
                                ",ecryptfs_passthrough=n,no_sig_cache,ecryptfs_enable_filename_crypto";
    // path-ok: the share's lower folder and mount point, both in its volume's root (root's alone)
    if (Run({kMount, szLower, szShare, "-o", options}) != 0) {
        VLIBC_LOG(LOG_ERR, "decrypt(%s) failed.", pReq->szName);
        VLIBC_ERR(VLIBC_E_CHILD);
        return false;
    }
    return true;
}

// The lower folder of the record, into the request.
bool EncPathOf(SHARE_ENC_REQUEST *pReq, VEXO_SHARE *pShare) {
    VEXO_SHARE *given = pReq->pShare;
    pReq->pShare = pShare;
    const bool ok = VEXOShareEncPathGet(pReq) == 0;
    pReq->pShare = given;
    return ok;
}

}  // namespace

int EncMount(SHARE_ENC_REQUEST *pReq) {
    RecordOf record;
    if (!GetRecord(pReq, &record, kUnit, __LINE__)) {
        return -1;
    }
    VEXO_SHARE *pShare = record.p;
    if (!record.owned) {
        pShare->lenEncKey = pReq->keyLen;
    }
    if ((pShare->status & 3) != (VEXO_SHARE_STATUS_ENCRYPTED | VEXO_SHARE_STATUS_LOCKED)) {
        VLIBC_LOG(LOG_INFO, "[%s] is not an encrypted share.", pReq->szName);
        return 0;
    }
    if (KeyVerify(pReq) != 0) {
        VLIBC_LOG(LOG_DEBUG, "KeyVerify failed.");
        return -1;
    }
    if (!EncPathOf(pReq, pShare)) {
        VLIBC_LOG(LOG_ERR, "get EncPath failed.");
        return -1;
    }
    const char *path = vexoshare::Str(pShare->szPath);
    if (!FolderReady(pReq->szEncPath, 0700) || !FolderReady(path, 0777)) {
        return -1;
    }
    const int keyLen = pShare->lenEncKey == 16 ? 16 : 32;
    if (!MountLower(pReq, pReq->szEncPath, path, keyLen)) {
        return -1;
    }
    pShare->status &= ~VEXO_SHARE_STATUS_LOCKED;
    return PutRecord(record, kUnit, __LINE__);
}

int EncExport(SHARE_ENC_REQUEST *pReq) {
    if (!NameIsComponent(pReq->szName)) {
        return -1;
    }
    char path[600];
    snprintf(path, sizeof path, VEXO_SHARE_ENC_EXPORT_FMT, pReq->szName);
    // path-ok: a name directly in sticky /tmp: unlink removes that entry only, never what a link names
    vlibc::ScopeExit remove([&] { unlink(path); });
    vlibc::UniqueFd fd = vlibc::OpenFixedName(path, O_RDONLY, vlibc::FixedName::kExisting);
    if (!fd) {
        VLIBC_ERR(VLIBC_E_MISSING);
        VLIBC_LOG(LOG_DEBUG, "%s open failed.", path);
        return -1;
    }
    printf("Content-Type:application/octet-stream\n");
    printf("Content-Disposition:inline; filename=\"%s.key\"\n\n", pReq->szName);
    char block[64];
    for (;;) {
        const ssize_t n = vlibc::ReadFull(fd.get(), block, sizeof block);
        if (n <= 0) {
            break;
        }
        if (fwrite(block, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
            VLIBC_LOG(LOG_ERR, "after write");
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
    }
    if (fflush(stdout) != 0) {
        VLIBC_LOG(LOG_ERR, "after write");
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    return 0;
}

int EncRename(SHARE_ENC_REQUEST *pReq) {
    if (!pReq->pShare || !pReq->pShare->szName || !pReq->szName[0]) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *oldName = pReq->pShare->szName;
    if (strcmp(oldName, pReq->szName) == 0) {
        return 0;
    }
    if (!NameIsComponent(oldName) || !NameIsComponent(pReq->szName)) {
        return -1;
    }
    Secret oldPass, newPass;
    if (!WrapPassphrase(oldName, &oldPass) || !WrapPassphrase(pReq->szName, &newPass)) {
        return -1;
    }
    const std::string oldFile = KeyFileOf(oldName), newFile = KeyFileOf(pReq->szName);
    // Only a key file the tool re-wrapped in full takes the new name.
    // path-ok: a key file in root's own 0700 key folder
    if (RunKeyTool(kRewrap, oldFile.c_str(), {oldPass.c_str(), newPass.c_str()}) != 0) {
        VLIBC_LOG(LOG_ERR, "rewrap key failed.");
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    if (rename(oldFile.c_str(), newFile.c_str()) != 0) {  // path-ok: the share's key files in root's own /usr/vexo/etc
        VLIBC_LOG(LOG_ERR, "Rename [%s] to [%s] failed, errno=%d/%m", oldFile.c_str(), newFile.c_str(), errno);
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    return 0;
}

int EncRemove(SHARE_ENC_REQUEST *pReq, bool fDelete) {
    if (!pReq->pShare || !pReq->pShare->szPath || !pReq->szName[0]) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!NameIsComponent(pReq->szName)) {
        return -1;
    }
    VEXO_SHARE *pShare = pReq->pShare;
    DefaultKeyFile(pReq);
    if (!EncPathOf(pReq, pShare)) {
        return -1;
    }
    // Nothing is removed or moved through a mount that is still there.
    if (VEXOShareEncLock(pReq) != 0 && VLIBCErrGet() == VEXO_E_SHARE_UMOUNT) {
        return -1;
    }
    const char *path = pShare->szPath;
    if (IsMountPoint(path) != 0) {
        VLIBC_LOG(LOG_ERR, "[%s] is still mounted on %s", pReq->szName, path);
        VLIBC_ERR(VEXO_E_SHARE_UMOUNT);
        return -1;
    }
    char backup[512];
    if (VEXOShareEncKeyBackupFind(VEXO_SHARE_ENC_KEY_DIR, pReq->szName, backup, sizeof backup) == 1) {
        // path-ok: root's own key folder in /usr/vexo/etc
        unlink((std::string(VEXO_SHARE_ENC_KEY_DIR) + "/" + backup).c_str());
    }
    if (fDelete) {
        // path-ok: the share's folder in its volume's root (root's alone); rm follows no link in it
        if (Run({"/bin/rm", "-rf", path}) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to remove dir");
        }
    } else if (VEXOShareEncStaleMountClean(path, pReq) != 0) {
        VLIBC_LOG(LOG_ERR, "remove %s of share %s failed", path, pReq->szName);
        return -1;
    }
    unlink(pReq->szKeyFile);  // path-ok: the caller's key file: unlink removes the entry, never what a link names
    // path-ok: the share's folder in its volume's root (root's alone) and its encrypted folder beside it
    if (rename(pReq->szEncPath, path) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        VLIBC_LOG(LOG_ERR, "failed to rename %s - %s [%m][0x%04X %s:%d]", pReq->szEncPath, path, VLIBC_ERR_ARGS);
    }
    return 0;
}

}  // namespace vexoenc

namespace {

// Actions 1 and 2 run between the "share_encryption_action" plug-ins.
int WithPlugins(int action, SHARE_ENC_REQUEST *pReq, int (*run)(SHARE_ENC_REQUEST *)) {
    std::string path;
    if (pReq->pShare) {
        path = vexoshare::Str(pReq->pShare->szPath);
    } else {
        vlibc::UniqueMalloc<VEXO_SHARE> share;
        if (VEXOShareGet(pReq->szName, share.addr()) != 0) {
            VLIBC_LOG(LOG_ERR, "VEXOShareGet(%s) failed, vexoerr=0x%04X", pReq->szName, VLIBCErrGet());
            return -1;
        }
        path = vexoshare::Str(share.get()->szPath);
    }
    VLIBC_PLUGIN plugin{};
    if (VLIBCPluginInit("share", "share_encryption_action", &plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to do plugin init[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        VLIBCPluginExit(&plugin);
        return -1;
    }
    VLIBCPluginSetArg(&plugin, "SHARE_NAME", pReq->szName);
    VLIBCPluginSetArg(&plugin, "SHARE_PATH", path.c_str());
    VLIBCPluginSetArg(&plugin, "ENC_ACTION", action == VEXO_SHARE_ENC_LOCK ? "encrypt" : "decrypt");
    VLIBCPluginSetIntArg(&plugin, "RESULT", 0);
    if (VLIBCPluginAction(VLIBC_PLUGIN_PRE, &plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute share plugin (PRE)");
    }
    const int result = run(pReq);
    VLIBC_KEEP_ERR_CODE_ALWAYS();
    VLIBCPluginSetIntArg(&plugin, "RESULT", result);
    if (VLIBCPluginAction(VLIBC_PLUGIN_POST, &plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute share plugin (POST)");
    }
    if (VLIBCPluginExit(&plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to do plugin exit[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    return result;
}

}  // namespace

extern "C" int VEXOShareEncryptionAction(int action, SHARE_ENC_REQUEST *pReq) try {
    VLIBCErrCodeSet(0);
    if (!pReq) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (action != VEXO_SHARE_ENC_PATH_GET && action != VEXO_SHARE_ENC_KEY_RENAME && !pReq->szName[0]) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    switch (action) {
    case VEXO_SHARE_ENC_LOCK:
        return WithPlugins(action, pReq, VEXOShareEncLock);
    case VEXO_SHARE_ENC_MOUNT:
        return WithPlugins(action, pReq, vexoenc::EncMount);
    case VEXO_SHARE_ENC_KEY_SAVE:
        return VEXOShareEncKeySave(pReq);
    case VEXO_SHARE_ENC_KEY_VERIFY:
        return KeyVerify(pReq);
    case VEXO_SHARE_ENC_KEY_EXPORT:
        return vexoenc::EncExport(pReq);
    case VEXO_SHARE_ENC_PATH_GET:
        return VEXOShareEncPathGet(pReq);
    case VEXO_SHARE_ENC_KEY_RENAME:
        return vexoenc::EncRename(pReq);
    case VEXO_SHARE_ENC_REMOVE:
        return vexoenc::EncRemove(pReq, false);
    case VEXO_SHARE_ENC_CLEANUP:
        return vexoenc::EncRemove(pReq, true);
    default:
        VLIBC_LOG(LOG_ERR, "Unknown action: %d", action);
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
}
VLIBC_CATCH_ALL(-1)
