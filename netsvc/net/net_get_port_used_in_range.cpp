// The local ports in use within a range, from the kernel's socket tables.
#include <errno.h>
#include <stdio.h>
#include <syslog.h>

#include <algorithm>

#include "vexo/net.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_get_port_used_in_range");

namespace {

void Scan(const char *path, int *ports, int capacity, int &count, int low, int high) {
    vlibc::UniqueFile fp(fopen(path, "re"));  // path-ok: /proc
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open [%s], errno=[%d/%m]", path, errno);
        return;
    }
    char line[512];
    while (fgets(line, sizeof line, fp.get())) {
        unsigned port = 0;
        if (sscanf(line, "%*d: %*64[0-9A-Fa-f]:%X", &port) != 1) {
            continue;  // the header line
        }
        const int p = static_cast<int>(port);
        if (p >= low && p <= high && count < capacity && std::find(ports, ports + count, p) == ports + count) {
            ports[count++] = p;
        }
    }
}

}  // namespace

extern "C" int VLIBNetGetPortUsedInRange(int *pPorts, int *pCount, int low, int high, int protocol) {
    if (!pPorts || !pCount || *pCount < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int capacity = *pCount;
    int count = 0;
    const bool tcp = protocol == VEXO_NET_PROTO_TCP;
    for (const char *path : {tcp ? "/proc/net/tcp" : "/proc/net/udp", tcp ? "/proc/net/tcp6" : "/proc/net/udp6"}) {
        Scan(path, pPorts, capacity, count, low, high);
    }
    *pCount = count;
    return 0;
}
