/*
 * Appends blocks of up to 4096 bytes until read gives 0, going on after an interrupted call.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform_internal.h"

namespace platform::internal {

bool ReadWholeFile(const std::string &path, std::string *out) {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // path-ok: the caller's path (/proc and /sys)
    if (fd < 0) {
        return false;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            out->append(buf, static_cast<size_t>(n));
        }
    }
    // close may change errno, so the value read left is put back for the caller.
    int err = errno;
    close(fd);
    errno = err;
    return n == 0;
}

}  // namespace platform::internal
