// Writing the PPPoE account: the interface and name into pppoe.conf, the name
// and password into pap-secrets.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"
#include "pppoe_internal.h"
#include "vexo/service.h"
#include "vlibc/file.h"

VLIBC_UNIT("pppoe_conf_set");

namespace {

constexpr char kSetFunc[] = "VEXOPPPoEConfSet";

// A field ends inside its array and holds no line end: a CR or LF would start
// a line of its own in either file.
template <size_t N>
bool IsOneLine(const char (&field)[N]) {
    const void *nul = memchr(field, '\0', N);
    return nul && std::string_view(field, static_cast<size_t>(static_cast<const char *>(nul) - field))
                          .find_first_of("\r\n") == std::string_view::npos;
}

bool SetConfKey(const char *key, const char *text) {
    const std::string word = netsvc::ShellQuote(text);
    if (VLIBCFileSetKeyValue(VEXO_PPPOE_CONF_PATH, key, word.c_str(), "%s=%s\n") != 1) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", kSetFunc, __LINE__, VEXO_PPPOE_CONF_PATH);
        return false;
    }
    return true;
}

// pap-secrets is replaced whole through a temporary file that nobody but its
// owner can read from the moment it exists; an older temporary file (perhaps
// readable by others) goes first, and the new one is never opened through a
// link.
bool WriteSecrets(const char *user, const char *password) {
    if (unlink(netsvc::kPapSecretsTmp) != 0 && errno != ENOENT) {  // path-ok: root's own /etc
        syslog(LOG_ERR, "%s (%d) Failed to open tmp file to write PPPoE setting (%s)", kSetFunc, __LINE__,
               strerror(errno));
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    // path-ok: a new file (O_EXCL, no link)
    vlibc::UniqueFd fd(open(netsvc::kPapSecretsTmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        syslog(LOG_ERR, "%s (%d) Failed to open tmp file to write PPPoE setting (%s)", kSetFunc, __LINE__,
               strerror(errno));
        VLIBC_ERR(VLIBC_E_OPEN);
        return false;
    }
    vlibc::ScopeExit dropTemp([] { unlink(netsvc::kPapSecretsTmp); });  // path-ok: root's own /etc
    const std::string line = netsvc::SecretsWord(user) + "\t*\t" + netsvc::SecretsWord(password) + "\n";
    if (fchmod(fd.get(), 0600) != 0 || !vlibc::WriteAll(fd.get(), line)) {
        syslog(LOG_ERR, "%s (%d) Failed to write PPPoE setting (%s)", kSetFunc, __LINE__, strerror(errno));
        VLIBC_ERR(VLIBC_E_WRITE);
        return false;
    }
    if (fsync(fd.get()) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to fflush PPPoE setting.(%s)", kSetFunc, __LINE__, strerror(errno));
        VLIBC_ERR(VLIBC_E_WRITE);
        return false;
    }
    if (fd.reset() != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to write PPPoE setting (%s)", kSetFunc, __LINE__, strerror(errno));
        VLIBC_ERR(VLIBC_E_WRITE);
        return false;
    }
    if (rename(netsvc::kPapSecretsTmp, VEXO_PAP_SECRETS_PATH) != 0) {  // path-ok: root's own /etc
        syslog(LOG_ERR, "%s (%d) Failed to rename %s to %s (%s)", kSetFunc, __LINE__, netsvc::kPapSecretsTmp,
               VEXO_PAP_SECRETS_PATH, strerror(errno));
        VLIBC_ERR(VLIBC_E_RENAME);
        return false;
    }
    dropTemp.dismiss();
    if (!vlibc::SyncParentDir(VEXO_PAP_SECRETS_PATH)) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOPPPoEConfSet(const VEXO_PPPOE_CONF *pConf) try {
    VLIBC_CHECK_ARG(((void *)0) != pConf, -1);
    VLIBC_CHECK_ARG(IsOneLine(pConf->interface), -1);
    VLIBC_CHECK_ARG(IsOneLine(pConf->user), -1);
    VLIBC_CHECK_ARG(IsOneLine(pConf->password), -1);
    if (!SetConfKey("ETH", pConf->interface) || !SetConfKey("USER", pConf->user)) {
        return -1;
    }
    return WriteSecrets(pConf->user, pConf->password) ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
