// The helpers of the share encryption: names in paths, the crypt setting, the
// passphrase tools, the record an action works on.
#include <crypt.h>
#include <string.h>

#include <memory>
#include <vector>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "share_enc_internal.h"
#include "vexo/fs.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/text.h"

// Gives the share encryption actions their common steps. A wrapping passphrase is the share name
// hashed by crypt with the configured setting, and RunKeyTool feeds such secrets to a key tool's
// input, not its arguments. GetRecord and PutRecord bracket an action's work on a share, so that
// only a record fetched here is written back.
VLIBC_UNIT("share_enc_util");

namespace vexoenc {

void Secret::Wipe() {
    // The bytes are zeroed first because clear() only resets the length and would leave them in
    // memory.
    if (!s_.empty()) {
        explicit_bzero(s_.data(), s_.size());
    }
    s_.clear();
}

bool NameIsComponent(const char *szName) {
    if (!szName || !*szName || strchr(szName, '/') || strcmp(szName, ".") == 0 || strcmp(szName, "..") == 0) {
        VLIBC_LOG(LOG_ERR, "[%s] is not a share name", szName ? szName : "(null)");
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    return true;
}

std::string KeyFileOf(const char *szName) { return std::string(VEXO_SHARE_ENC_KEY_DIR) + "/" + szName; }

void DefaultKeyFile(SHARE_ENC_REQUEST *pReq) {
    if (!pReq->szKeyFile[0]) {
        snprintf(pReq->szKeyFile, sizeof pReq->szKeyFile, "%s/%s", VEXO_SHARE_ENC_KEY_DIR, pReq->szName);
    }
}

bool CryptSetting(Secret *pSetting) {
    char buf[64];
    const int n = VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, VEXO_SHARE_ENC_SETTING_KEY, buf, sizeof buf, 0);
    // "$1$" and a salt of 8 characters.
    const bool ok = n > 0 && strncmp(buf, "$1$", 3) == 0 && strlen(buf) == 11 && !strchr(buf + 3, '$');
    if (ok) {
        pSetting->str().assign(buf);
    } else {
        VLIBC_LOG(LOG_ERR, "Failed to get the setting %s from %s", VEXO_SHARE_ENC_SETTING_KEY,
                  VLIBC_INFO_DEFAULTS_CONF);
        VLIBC_ERR(VLIBC_E_SYSTEM2);
    }
    explicit_bzero(buf, sizeof buf);
    return ok;
}

bool Md5Crypt(const char *szText, const char *szSetting, Secret *pOut) {
    auto data = std::make_unique<struct crypt_data>();
    const char *result = crypt_r(szText, szSetting, data.get());
    // crypt_r can report failure with a string starting with '*' instead of null, so a real hash
    // is recognised by its leading '$'.
    const bool ok = result && result[0] == '$';
    if (ok) {
        pOut->str().assign(result);
    } else {
        VLIBC_LOG(LOG_ERR, "Failed to crypt");
        VLIBC_ERR(VLIBC_E_SYSTEM);
    }
    // The work area may hold traces of the text, so it is wiped on success and failure alike.
    explicit_bzero(data.get(), sizeof *data);
    return ok;
}

// The same name and setting give the same passphrase again, so it need not be stored; a new share
// name means the key file must be rewrapped.
bool WrapPassphrase(const char *szName, Secret *pOut) {
    Secret setting;
    return CryptSetting(&setting) && Md5Crypt(szName, setting.c_str(), pOut);
}

int RunKeyTool(const char *szTool, const char *szArg, std::initializer_list<const char *> lines, Secret *pOut) {
    // The tools take no "--" before the file, and read one value per line.
    if (vlibc::IsOptionText(szArg)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // A break inside a value would shift those after it: "a\nb" and "c" would reach the tool as
    // three values.
    for (const char *line : lines) {
        if (vlibc::HasLineBreak(line)) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    Secret input;
    for (const char *line : lines) {
        input.str().append(line);
        input.str().push_back('\n');
    }
    const char *argv[] = {szTool, szArg, nullptr};
    // path-ok: the key tool and a key file in root's 0700 key folder or the administrator's upload
    const int wait = vlibc::ProcFeed(argv, input.str(), pOut ? &pOut->str() : nullptr);
    if (wait == -1) {
        return -1;
    }
    // Exit code 127, by convention a command that could not be run, becomes 255, which Unwrap
    // treats like a negative status.
    return WIFEXITED(wait) && WEXITSTATUS(wait) == 127 ? 255 : vlibc::ProcExitStatus(wait);
}

int Run(std::initializer_list<std::string_view> words, bool *pStarted) {
    // path-ok: the callers' words: root's key files or the administrator's upload, mount points in a volume's root
    const int wait = vlibc::ProcSpawnWords(words, vlibc::kRedirectQuiet);
    const bool started = wait != -1 && !(WIFEXITED(wait) && WEXITSTATUS(wait) == 127);
    if (pStarted) {
        *pStarted = started;
    }
    return vlibc::ProcExitStatus(wait);
}

bool GetRecord(SHARE_ENC_REQUEST *pReq, RecordOf *pRecord, const char *unit, int line) {
    if (pReq->pShare) {
        pRecord->p = pReq->pShare;
        return true;
    }
    if (VEXOShareGet(pReq->szName, &pRecord->p) != 0) {
        syslog(LOG_ERR, "%s:%d VEXOShareGet(%s) failed, vexoerr=0x%04X", unit, line, pReq->szName, VLIBCErrGet());
        return false;
    }
    // Set only after a successful fetch, so a record the request brought stays the caller's.
    pRecord->owned = true;
    return true;
}

int PutRecord(const RecordOf &record, const char *unit, int line) {
    // Changes to a caller's record stay in memory; storing them is left to the caller.
    if (!record.owned) {
        return 0;
    }
    if (VEXOShareSet(record.p->szName, record.p, nullptr) != 0) {
        syslog(LOG_ERR, "%s:%d VEXOShareSet(%s) failed, vexoerr=0x%04X", unit, line, record.p->szName, VLIBCErrGet());
        return -1;
    }
    return 0;
}

int IsMountPoint(const char *szPath) {
    FS_INFO *info = nullptr;
    const int n = FSInfoGet(szPath, &info);
    FSInfoFree(info);
    // Callers test for != 0, so a failed lookup (-1) counts as still mounted and keeps them from
    // moving or removing folders.
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

}  // namespace vexoenc
