// The addresses of a host text, with the NetBIOS lookup for plain names.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "net_internal.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/net.h"

// Turns a host text into address records, first through getaddrinfo and, when that yields nothing
// for a text without a dot or colon, through the nmblookup program. Both paths fill the caller's
// array up to its capacity with address text and family, and share one counting rule: with
// countAll they go on counting past the capacity without storing. The C entry point is the same
// lookup with no port.
VLIBC_UNIT("net_resolve_host");

namespace {

constexpr char kNmbLookup[] = "/usr/vexo/bin/nmblookup";

void Store(VEXO_NET_HOST_ADDR &rec, const char *text, int family) {
    netsvc::CopyCut(rec.szAddr, text);
    rec.family = family;
}

bool ArgsOk(const char *host, const VEXO_NET_HOST_ADDR *addrs, int capacity) {
    return host && capacity >= 0 && (addrs || capacity == 0);
}

}  // namespace

namespace netsvc {

// Returns the number of matching lines of nmblookup's output. Bad arguments, an empty host or a
// program that cannot be started give 0, not an error. A host that begins with '-' is refused
// because the program would read it as an option.
int NetBiosLookup(const char *host, VEXO_NET_HOST_ADDR *addrs, int capacity, bool countAll) {
    if (!ArgsOk(host, addrs, capacity) || !*host || *host == '-') {
        return 0;
    }
    // The host text is one argument of its own: it comes from join requests
    // and domain files, and no shell ever reads it.
    char *argv[] = {const_cast<char *>(kNmbLookup), const_cast<char *>(host), nullptr};
    vlibc::ProcReader nmb;
    if (!nmb.Open(kNmbLookup, argv) || !nmb.get()) {
        return 0;
    }
    // Two characters beyond the host: one for '<' and one for the NUL.
    std::string pattern(strlen(host) + 2, '\0');
    snprintf(pattern.data(), pattern.size(), "%s<", host);
    int count = 0;
    char line[1024];
    while (fgets(line, sizeof line, nmb.get())) {
        if (!strstr(line, pattern.c_str())) {
            continue;
        }
        if (count < capacity) {
            line[strcspn(line, " \t\r\n")] = '\0';
            Store(addrs[count], line, AF_INET);
        } else if (!countAll) {
            break;
        }
        ++count;
    }
    return count;
}

int NetResolveHostPort(const char *host, int port, VEXO_NET_HOST_ADDR *addrs, int capacity, bool countAll) {
    if (!ArgsOk(host, addrs, capacity)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once for each type, and the
    // count would be too high.
    hints.ai_socktype = SOCK_STREAM;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    struct addrinfo *res = nullptr;
    int count = 0;
    // A negative port passes no service at all. A failed lookup is not an error here: count stays
    // 0 and the NetBIOS step may still run.
    if (getaddrinfo(host, port >= 0 ? service : nullptr, &hints, &res) == 0) {
        for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
            const void *where = nullptr;
            if (ai->ai_family == AF_INET) {
                where = &reinterpret_cast<const struct sockaddr_in *>(ai->ai_addr)->sin_addr;
            } else if (ai->ai_family == AF_INET6) {
                where = &reinterpret_cast<const struct sockaddr_in6 *>(ai->ai_addr)->sin6_addr;
            } else {
                continue;
            }
            if (count < capacity) {
                char text[INET6_ADDRSTRLEN];
                if (inet_ntop(ai->ai_family, where, text, sizeof text)) {
                    Store(addrs[count], text, ai->ai_family);
                }
            } else if (!countAll) {
                break;
            }
            ++count;
        }
        freeaddrinfo(res);
    }
    // A dot or colon marks a domain name or a literal address, which NetBIOS is not asked about.
    if (count == 0 && !strpbrk(host, ".:")) {
        count = NetBiosLookup(host, addrs, capacity, countAll);
    }
    return count;
}

}  // namespace netsvc

// With bCountAll the result may be larger than cAddr, and only the first cAddr records are then
// filled.
extern "C" int VLIBNetResolveHost(const char *szHost, VEXO_NET_HOST_ADDR *pAddr, int cAddr, int bCountAll) try {
    return netsvc::NetResolveHostPort(szHost, -1, pAddr, cAddr, bCountAll != 0);
}
VLIBC_CATCH_ALL(-1)
