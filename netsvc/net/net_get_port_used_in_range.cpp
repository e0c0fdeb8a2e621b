// The local ports in use within a range, from the kernel's socket tables.
#include <errno.h>
#include <stdio.h>
#include <syslog.h>

#include <bitset>

#include "vexo/net.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_get_port_used_in_range");

namespace {

// The ports met so far, each listed once, in the order first met.
using Seen = std::bitset<65536>;

void Scan(const char *path, int *ports, int capacity, int &count, int low, int high, Seen &seen) {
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
        if (p >= low && p <= high && count < capacity && p < static_cast<int>(seen.size()) && !seen[static_cast<size_t>(p)]) {
            seen.set(static_cast<size_t>(p));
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
    Seen seen;
    const bool tcp = protocol == VEXO_NET_PROTO_TCP;
    for (const char *path : {tcp ? "/proc/net/tcp" : "/proc/net/udp", tcp ? "/proc/net/tcp6" : "/proc/net/udp6"}) {
        Scan(path, pPorts, capacity, count, low, high, seen);
    }
    *pCount = count;
    return 0;
}
