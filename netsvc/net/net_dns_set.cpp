// One static name server.
#include "vexo/net.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Wraps the server in a one-item list for VLIBNetDNSListSet, so the call sets the complete list
// rather than adding to it.
VLIBC_UNIT("net_dns_set");

extern "C" int VLIBNetDNSSet(const char *szServer) {
    if (!szServer || !*szServer || VLIBNetGetIPFamily(szServer) == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    if (!list) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Captured by reference because the push takes &list and can change the pointer.
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
    if (VLIBCSzListPush(&list, szServer) < 0) {
        return -1;
    }
    return VLIBNetDNSListSet(list);
}
