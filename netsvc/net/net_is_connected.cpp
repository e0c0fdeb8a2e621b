// Whether a TCP port of a host can be reached within a time limit.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <syslog.h>

#include "net_internal.h"
#include "vexo/net.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Tries the host through getaddrinfo first and, when no address connects, through the IPv4
// addresses NetBiosLookup returns for the same name. Each address gets its own socket and its own
// full time limit, so the total wait can be several times timeoutSeconds. Name lookups are not
// covered by that limit.
VLIBC_UNIT("net_is_connected");

namespace {

constexpr int kNetBiosRecords = 32;

// One connection attempt, non-blocking, waited for up to the limit.
bool TryConnect(int family, int type, int protocol, const struct sockaddr *sa, socklen_t len, int seconds) {
    vlibc::UniqueFd sock(socket(family, type | SOCK_CLOEXEC, protocol));
    if (!sock) {
        return false;
    }
    const int fl = fcntl(sock.get(), F_GETFL);
    if (fl < 0 || fcntl(sock.get(), F_SETFL, fl | O_NONBLOCK) != 0) {
        return false;
    }
    // An immediate success returns here without the one-byte send that follows a waited connect.
    if (connect(sock.get(), sa, len) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    // poll rather than select: the descriptor may lie past what an fd_set holds.
    struct pollfd pfd = {sock.get(), POLLIN | POLLOUT | POLLPRI, 0};
    int rc;
    do {
        // A limit of 3 becomes 3000 ms; zero or less polls without waiting. A signal restarts the
        // full wait.
        rc = poll(&pfd, 1, seconds > 0 ? seconds * 1000 : 0);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        return false;
    }
    // poll also wakes for a refused connection, so SO_ERROR decides: 0 means the connection was
    // made.
    int err = -1;
    socklen_t errLen = sizeof err;
    if (getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) {
        return false;
    }
    // A peer that has already reset must not raise SIGPIPE in the caller.
    const char byte = 0;
    (void)send(sock.get(), &byte, 1, MSG_NOSIGNAL);
    return true;
}

bool TryHost(const char *host, const char *service, int seconds) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0) {
        return false;
    }
    bool connected = false;
    // The first address that connects ends the walk; with three silent addresses and a limit of 5,
    // it takes about 15 seconds.
    for (struct addrinfo *ai = res; ai && !connected; ai = ai->ai_next) {
        connected = TryConnect(ai->ai_family, ai->ai_socktype, ai->ai_protocol, ai->ai_addr, ai->ai_addrlen, seconds);
    }
    freeaddrinfo(res);
    return connected;
}

}  // namespace

extern "C" int VLIBNetIsConnected(const char *szHost, int port, int timeoutSeconds) try {
    if (!szHost) {
        VLIBC_LOG(LOG_ERR, "bad parameter, szHost is NULL");
        return 0;
    }
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    if (TryHost(szHost, service, timeoutSeconds)) {
        return 1;
    }
    VEXO_NET_HOST_ADDR addrs[kNetBiosRecords] = {};
    const int n = netsvc::NetBiosLookup(szHost, addrs, kNetBiosRecords, false);
    // The second bound keeps the index inside addrs if n exceeds its size; a negative n skips the
    // loop.
    for (int i = 0; i < n && i < kNetBiosRecords; ++i) {
        if (addrs[i].family == AF_INET && TryHost(addrs[i].szAddr, service, timeoutSeconds)) {
            return 1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(0)
