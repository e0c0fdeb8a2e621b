// Makes the DNS server of the domain the static name server and drops the
// setting domain_dns.
#include "updater_lib_internal.h"
#include "vexo/net.h"

UPDLIB_UNIT();

extern "C" int UpdateDomainDNS(void) {
    char server[32] = {};
    int result = 0;
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "domain_dns", server, sizeof(server), 0) > 0) {
        result = VLIBNetDNSSet(server);
    }
    VLIBCFileRemoveKey(VLIBC_INFO_CONF, "domain_dns");
    return result;
}
