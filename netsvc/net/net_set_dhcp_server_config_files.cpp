// The two files of the DHCP server of one interface: whether it serves, and
// the scope it serves.
#include <stdio.h>
#include <syslog.h>

#include <string>
#include <string_view>

#include "vlibc/impl/file_image.h"
#include "net_internal.h"
#include "vexo/net.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_set_dhcp_server_config_files");

namespace {

constexpr char kDir[] = "/etc/dhcpd";

// Every text member holds its NUL and stays one line: the DHCP daemon reads
// each line as an option of its own, and some options start programs.
template <size_t N>
bool OneLine(const char (&text)[N]) {
    return netsvc::Terminated(text) && netsvc::Member(text).find_first_of("\r\n") == std::string_view::npos;
}

bool Acceptable(const VEXO_NET_DHCP_SERVER_CONF &c) {
    return OneLine(c.szRangeStart) && OneLine(c.szRangeEnd) && OneLine(c.szInterface) && OneLine(c.szDomainSearch) &&
           OneLine(c.szDNS1) && OneLine(c.szDNS2) && OneLine(c.szMask) && OneLine(c.szRouter) && OneLine(c.szTag) &&
           // The interface and the tag are parts of the file names.
           !strchr(c.szInterface, '/') && !strchr(c.szTag, '/');
}

bool WriteScope(FILE *fp, const VEXO_NET_DHCP_SERVER_CONF &c) {
    bool ok = fprintf(fp, "%s=%s\n", "interface", c.szInterface) > 0;
    ok = fprintf(fp, "dhcp-range=set:%s,%s,%s,%s,%d\n", c.szTag, c.szRangeStart, c.szRangeEnd, c.szMask,
                 c.leaseSeconds) > 0 && ok;
    ok = fprintf(fp, "dhcp-option=tag:%s,%s,%s\n", c.szTag, "option:router", c.szRouter) > 0 && ok;
    if (*c.szDomainSearch) {
        ok = fprintf(fp, "dhcp-option=tag:%s,%s,%s\n", c.szTag, "option:domain-search", c.szDomainSearch) > 0 && ok;
    }
    if (*c.szDNS2) {
        ok = fprintf(fp, "dhcp-option=tag:%s,%s,%s,%s\n", c.szTag, "option:dns-server", c.szDNS1, c.szDNS2) > 0 && ok;
    } else {
        ok = fprintf(fp, "dhcp-option=tag:%s,%s,%s\n", c.szTag, "option:dns-server", c.szDNS1) > 0 && ok;
    }
    return ok;
}

}  // namespace

extern "C" int VLIBNetSetDHCPServerConfigFiles(const VEXO_NET_DHCP_SERVER_CONF *pConf, int bEnable) try {
    if (!pConf) {
        VLIBC_LOG(LOG_ERR, "Bad parameters.");
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (!Acceptable(*pConf)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters.");
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (VLIBCExec("/bin/mkdir", "-p", kDir, nullptr) != 0) {  // path-ok: root's own /etc
        VLIBC_LOG(LOG_ERR, "Failed to mkdir [%s]", kDir);
        return 0;
    }
    char info[128];
    snprintf(info, sizeof info, "%s-%s-%s.info", "/etc/dhcpd/dhcpd", pConf->szInterface, pConf->szTag);
    // Each file is made beside its name and renamed over it: nothing found there is written into.
    const std::string enable = std::string("enable=\"") + (bEnable ? "yes" : "no") + "\"\n";
    if (vlibc::ReplaceFile(kUnit, info, enable, vlibc::CreationMode()) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to open file [%s].", info);
        return 0;
    }
    if (!bEnable) {
        return 1;
    }
    char conf[128];
    snprintf(conf, sizeof conf, "%s-%s-%s.conf", "/etc/dhcpd/dhcpd", pConf->szInterface, pConf->szTag);
    char *buf = nullptr;
    size_t len = 0;
    vlibc::UniqueFile fp(open_memstream(&buf, &len));
    if (!fp) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return 0;
    }
    const bool written = WriteScope(fp.get(), *pConf);
    const bool closed = fp.reset() == 0;
    vlibc::UniqueMalloc<char> text(buf);
    if (!written || !closed) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return 0;
    }
    if (vlibc::ReplaceFile(kUnit, conf, std::string_view(buf, len), vlibc::CreationMode()) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to open file [%s].", conf);
        VLIBC_LOG(LOG_ERR, "Failed to set config file of dhcp server [%s].", pConf->szInterface);
        return 0;
    }
    return 1;
}
VLIBC_CATCH_ALL(0)
