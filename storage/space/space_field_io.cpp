// Exact reads and writes of metadata fields.
#include <string.h>

#include "space_field_io.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"

// Moves exactly n bytes or reports failure, so callers need not handle partial transfers
// themselves. After a failed write, part of the field may already be in the file.
VLIBC_UNIT("space_field_io");

namespace vexospace {

bool FieldRead(int fd, void *buf, size_t n, FieldKind kind) {
    const ssize_t got = vlibc::ReadFull(fd, buf, n);
    if (got == static_cast<ssize_t>(n)) {
        return true;
    }
    if (kind == FieldKind::kInt) {
        VLIBC_LOG(LOG_ERR, "Failed to vexo-block int: ret = %d(total should be %d), errno=%m", static_cast<int>(got),
                  static_cast<int>(n));
    } else {
        VLIBC_LOG(LOG_ERR, "Failed to vexo-block string: ret = %d(total should be %d), errno=%m",
                  static_cast<int>(got), static_cast<int>(n));
    }
    // Bytes that did arrive are dropped too, so half a field is not taken for a value.
    memset(buf, 0, n);
    return false;
}

bool FieldWrite(int fd, const void *buf, size_t n) {
    size_t done = 0;
    ssize_t last = 0;
    while (done < n) {
        // write may take less than asked: if 4 of 10 bytes go out, the next round sends the other
        // 6 from offset 4.
        last = write(fd, static_cast<const char *>(buf) + done, n - done);
        if (last < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop like an error; without progress it might never finish.
        if (last <= 0) {
            break;
        }
        done += static_cast<size_t>(last);
    }
    if (done == n) {
        return true;
    }
    VLIBC_LOG(LOG_ERR, "Failed to write string: ret = %d(total should be %d), errno=%m",
              done > 0 ? static_cast<int>(done) : static_cast<int>(last), static_cast<int>(n));
    return false;
}

}  // namespace vexospace
