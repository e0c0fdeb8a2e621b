// Which address family an address text belongs to.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "vexo/net.h"

extern "C" int VLIBNetGetIPFamily(const char *szAddr) {
    if (!szAddr) {
        return 0;
    }
    unsigned char buf[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, szAddr, buf) == 1) {
        return AF_INET;
    }
    if (inet_pton(AF_INET6, szAddr, buf) == 1) {
        return AF_INET6;
    }
    return 0;
}
