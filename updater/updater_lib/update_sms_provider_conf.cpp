// Drops the SMS provider Orange; a configuration that used it falls back to
// clickatell, switched off and without an account.
#include "updater_lib_internal.h"

// Removes the provider's section first, then looks at which server is selected and rewrites the
// account settings only if it was the removed one.
UPDLIB_UNIT();

extern "C" int UpdateSmsProviderConf(void) {
    constexpr char kSmsConf[] = "/usr/vexo/etc/vexosms.conf";
    // Runs before the selection is known, so the section goes even when another provider is in
    // use.
    if (VLIBCFileRemoveSection(kSmsConf, "Orange") < 0) {
        UPDLIB_LOG("Failed to remove section [%s] from %s[0x%04X %s:%d]", "Orange", kSmsConf, VLIBC_ERR_ARGS);
        return -1;
    }
    char server[64] = {};
    if (VLIBCFileGetSectionValue(kSmsConf, "vexosms", "server", server, sizeof(server)) != 0) {
        UPDLIB_LOG("Failed to get section value [%s] from %s in %s[0x%04X %s:%d]", "server", "vexosms", kSmsConf,
                   VLIBC_ERR_ARGS);
        return -1;
    }
    if (strcmp(server, "Orange") != 0) {
        return 0;
    }
    // Written in this order, stopping at the first failure: if "server" cannot be stored,
    // sms_enable is already "no".
    const char *const kPairs[][2] = {{"sms_enable", "no"}, {"server", "clickatell"}, {"user", ""}, {"passwd", ""}};
    for (const auto &pair : kPairs) {
        if (VLIBCFileSetSectionValue(kSmsConf, "vexosms", pair[0], pair[1], "\t%s=\"%s\"\n") < 0) {
            UPDLIB_LOG("Failed to set section value [%s] from %s in %s[0x%04X %s:%d]", pair[0], "vexosms", kSmsConf,
                       VLIBC_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}
