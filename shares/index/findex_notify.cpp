// One request to the file-index daemon over its local socket.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "vexo/index.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"

// Sends the file-index daemon one fixed-size request, an operation number followed by a share
// name, over a new connection for each call, and reduces its 4-byte answer to 0 or -1.
VLIBC_UNIT("findex_notify");

namespace {

constexpr size_t kNameField = 493;  // the name and its NUL, at offset 4

}  // namespace

extern "C" int VEXOFindexNotify(const char *szShareName, int op) {
    if (!VEXOFindexIsSupported()) {
        VLIBC_ERR(VEXO_E_FINDEX_UNSUPPORTED);
        return -1;
    }
    // Zeroed first, so that the bytes after the name go out as zeros, not as leftover stack
    // contents.
    unsigned char request[VEXO_FINDEX_REQUEST_SIZE] = {};
    const int32_t op32 = op;
    memcpy(request, &op32, sizeof op32);
    // A name over 492 characters is cut, not refused.
    snprintf(reinterpret_cast<char *>(request + 4), kNameField, "%s", szShareName ? szShareName : "");
    vlibc::UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, VEXO_FINDEX_SOCKET);
    const socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + strlen(addr.sun_path));
    if (connect(sock.get(), reinterpret_cast<const struct sockaddr *>(&addr), len) != 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // With MSG_NOSIGNAL a daemon that has hung up gives an error here; a SIGPIPE could end the
    // calling process.
    if (send(sock.get(), request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    int32_t answer = 0;
    if (vlibc::ReadFull(sock.get(), &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    // A negative answer sets no error code here, unlike the failures above; an answer of 5 counts
    // as success.
    return answer < 0 ? -1 : 0;
}
