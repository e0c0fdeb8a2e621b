// Encrypts the stored passwords of the DDNS provider sections.
#include "updater_lib_internal.h"
#include "vexo/ddns.h"
#include "vlibc/crypt.h"

UPDLIB_UNIT();

extern "C" int UpdateDDNSPasswdCrypt(void) {
    VEXO_DDNS_SECTION *list = nullptr;
    if (VEXODDNSEnumSection(VEXO_DDNS_CONF_PATH, &list) <= 0) {
        return 0;
    }
    vlibc::ScopeExit freeList([&list] { VEXODDNSSectionListFree(list); });
    for (const VEXO_DDNS_SECTION *s = list; s; s = s->pNext) {
        updlib::SecretBuf<173> plain;
        if (VLIBCFileGetSectionValue(VEXO_DDNS_CONF_PATH, s->szName, "passwd", plain.data, plain.size()) != 0) {
            continue;
        }
        // A password whose encrypted form does not fit stays as it is.
        updlib::SecretBuf<173> encrypted;
        if (VLIBCryptSzEncrypt(plain.data, encrypted.data, encrypted.size())) {
            VLIBCFileSetSectionValue(VEXO_DDNS_CONF_PATH, s->szName, "passwd", encrypted.data, "\t%s=%s\n");
        }
    }
    return 0;
}
