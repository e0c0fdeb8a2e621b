// Shared by the network units: the resolver with a port, the NetBIOS lookup
// and the address text of the interface listing.
#ifndef NETSVC_NET_INTERNAL_H
#define NETSVC_NET_INTERNAL_H

#include <string.h>

#include <string>
#include <string_view>

#include "vexo/net.h"

namespace netsvc {

// Name resolution with a port (-1 for none): the addresses of the host text,
// then, when none was found and the text holds neither "." nor ":", those
// the NetBIOS lookup gives.  The count, -1 with 0x0D00 for bad arguments.
int NetResolveHostPort(const char *host, int port, VEXO_NET_HOST_ADDR *addrs, int capacity, bool countAll);

// Runs nmblookup with the host text as its one argument and turns every
// output line holding "<host><" into an IPv4 record of its first word.  At
// most capacity records are stored; past them lines are counted only with
// countAll.  A host text that is empty or could be read as an option is
// looked up nowhere (0).
int NetBiosLookup(const char *host, VEXO_NET_HOST_ADDR *addrs, int capacity, bool countAll);

// "/etc/sysconfig/network-scripts/ifcfg-<interface>".
inline std::string IfcfgPath(const char *ifname) { return std::string(VEXO_IFCFG_PREFIX) + ifname; }

// A text member of a record, up to its NUL or the member's end.
template <size_t N>
std::string_view Member(const char (&text)[N]) {
    return std::string_view(text, strnlen(text, N));
}
// A member that holds its NUL.
template <size_t N>
bool Terminated(const char (&text)[N]) {
    return strnlen(text, N) < N;
}

// Copies a text into a char array, cut to fit with its NUL.
template <size_t N>
void CopyCut(char (&dst)[N], std::string_view src) {
    const size_t n = src.size() < N - 1 ? src.size() : N - 1;
    if (n > 0) {  // an empty view may have no data at all
        memcpy(dst, src.data(), n);
    }
    dst[n] = '\0';
}

}  // namespace netsvc

#endif
