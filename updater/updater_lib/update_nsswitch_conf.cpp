// Turns the ldap or the winbind source on in /etc/nsswitch.conf.
#include "updater_lib_internal.h"
#include "vexo/ldap.h"
#include "vexo/wins.h"

// Acts on at most one of two flags in VLIBC_INFO_CONF; with neither set to yes it changes nothing
// and returns 0.
UPDLIB_UNIT();

extern "C" int UpdateNsswitchConf(void) {
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "ldapbinded", "yes", 0) == 1) {
        if (VEXOLdapNssEnable(1) != 0) {
            UPDLIB_LOG("Failed to set ldap to [%s]", "/etc/nsswitch.conf");
            return -1;
        }
        return 0;
    }
    // Reached only when ldapbinded did not match, so ldap wins if both flags are yes.
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "domainjoined", "yes", 0) == 1) {
        if (VEXOWinNssEnable(1) != 0) {
            UPDLIB_LOG("Failed to set winbind to [%s]", "/etc/nsswitch.conf");
            return -1;
        }
    }
    return 0;
}
