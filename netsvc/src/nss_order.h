// The order of the winbind and LDAP sources on the account lines of
// /etc/nsswitch.conf.
#ifndef NETSVC_NSS_ORDER_H
#define NETSVC_NSS_ORDER_H

#include "vexo/ldap.h"

namespace netsvc {

// On the passwd, shadow and group lines: removes second, sets first with the
// mode on, and with on 1 adds second again behind it.  Stops at the first
// failing edit: 0 or -1.
inline int NssSetOrder(const char *first, const char *second, int on) {
    static constexpr const char *kDatabases[] = {"passwd", "shadow", "group"};
    for (const char *db : kDatabases) {
        if (VEXOLdapNssSet(db, second, 0) != 0 || VEXOLdapNssSet(db, first, on) != 0) {
            return -1;
        }
    }
    if (on == 1) {
        for (const char *db : kDatabases) {
            if (VEXOLdapNssSet(db, second, 1) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace netsvc

#endif
