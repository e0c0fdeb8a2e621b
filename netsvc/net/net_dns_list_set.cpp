// The static name servers: the staging file, then the static DNS mode.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "vexo/net.h"
#include "vlibc/file.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_dns_list_set");

extern "C" int VLIBNetDNSListSet(const VLIBC_SZLIST *pServers) try {
    if (!pServers || pServers->nItem < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    for (int i = 0; i < pServers->nItem; ++i) {
        const char *server = VLIBCSzListGet(pServers, i);
        if (!server || !*server || VLIBNetGetIPFamily(server) == 0) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    std::string temp = std::string(VEXO_RESOLV_CONF_STATIC) + ".XXXXXX";
    // path-ok: the new file's temporary name beside root's own resolver file
    vlibc::UniqueFile fp(VLIBCFileTempfileOpen(temp.data()));
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    vlibc::ScopeExit removeTemp([&] { unlink(temp.c_str()); });  // path-ok: the file mkstemp made in root's own /etc
    bool written = true;
    for (int i = 0; i < pServers->nItem; ++i) {
        written = fprintf(fp.get(), "nameserver\t%s\n", VLIBCSzListGet(pServers, i)) > 0 && written;
    }
    if (fp.reset() != 0 || !written) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    // path-ok: the file mkstemp made onto a fixed name in root's own /etc
    if (rename(temp.c_str(), VEXO_RESOLV_CONF_STATIC) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    return VLIBNetDNSModeSet("static") == 0 ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
