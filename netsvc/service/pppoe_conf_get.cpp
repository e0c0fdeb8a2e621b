// Reading the PPPoE account back from pppoe.conf and pap-secrets.
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "pppoe_internal.h"
#include "vexo/service.h"
#include "vlibc/file.h"

// The interface and user name are read from pppoe.conf first, because the decoded name is the key
// that picks the password line in pap-secrets. The structure is zeroed before anything can fail,
// so fields that are not reached read as empty strings. A missing interface is an error, while a
// missing or empty name ends the call early with 0.
VLIBC_UNIT("pppoe_conf_get");

namespace {

constexpr char kGetFunc[] = "VEXOPPPoEConfGet";
// Room for a field in its quoted form: four bytes for every quote in it.
constexpr int kEthStored = 4 * 16 + 2;
// ShellQuote writes four bytes for a quote and adds two outer ones, so 256 quotes need 4 * 256 + 2
// = 1026.
constexpr int kUserStored = 4 * 256 + 2;

template <size_t N>
void CopyCut(char (&field)[N], const std::string &text) {
    // Longer text is cut to N - 1 bytes, which leaves room for the terminator.
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

extern "C" int VEXOPPPoEConfGet(VEXO_PPPOE_CONF *pConf) try {
    VLIBC_CHECK_ARG(((void *)0) != pConf, -1);
    memset(pConf, 0, sizeof *pConf);
    char stored[kUserStored];
    if (VLIBCFileGetKeyValue(VEXO_PPPOE_CONF_PATH, "ETH", stored, kEthStored, 0) <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get PPPoE ETH setting." VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    CopyCut(pConf->interface, netsvc::PppoeConfValue(stored));
    const int n = VLIBCFileGetKeyValue(VEXO_PPPOE_CONF_PATH, "USER", stored, sizeof stored, 0);
    if (n < 0) {
        return -1;
    }
    const std::string user = n > 0 ? netsvc::PppoeConfValue(stored) : std::string();
    if (user.empty()) {
        return 0;
    }
    std::string data;
    if (!vlibc::ReadFileImage(kUnit, VEXO_PAP_SECRETS_PATH, data)) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s", kGetFunc, __LINE__, VEXO_PAP_SECRETS_PATH);
        return -1;
    }
    bool found = false;
    vlibc::ForEachLine(data, [&](std::string_view line) {
        std::optional<netsvc::SecretsLine> parsed = netsvc::ParseSecretsLine(vlibc::StripNewline(line));
        // The two files quote differently, so the names are compared in decoded form.
        if (parsed && parsed->client == user) {
            CopyCut(pConf->user, user);
            CopyCut(pConf->password, parsed->secret);
            found = true;
        }
        return !found;
    });
    return 0;
} VLIBC_CATCH_ALL(-1)
