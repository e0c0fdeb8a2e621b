// Reading the header of a pool metadata area.
#include "space_field_io.h"
#include "space_pool_meta_internal.h"
#include "vlibc/impl/unit.h"

// Reads the magic, version and count in file order from the current position, which must be the
// start of the area. Success leaves the descriptor at byte 72, where the records begin and the
// operations start walking.
VLIBC_UNIT("space_pool_meta_header_read");

using vexospace::FieldKind;
using vexospace::FieldRead;

extern "C" int ReadHeader(int fd, POOL_META_HEADER *pHeader) {
    VLIBC_CHECK_ARG(pHeader, -1);
    uint8_t bytes[vexopool::kHeaderSize] = {};
    int rc = 0;
    if (!FieldRead(fd, bytes, vexopool::kMagicSize, FieldKind::kString)) {
        VLIBC_LOG(LOG_ERR, "failed to read magic");
        rc = -1;
    } else if (!FieldRead(fd, bytes + vexopool::kMagicSize, vexopool::kIntSize, FieldKind::kInt)) {
        VLIBC_LOG(LOG_ERR, "failed to read version");
        rc = -1;
    } else if (!FieldRead(fd, bytes + vexopool::kMagicSize + vexopool::kIntSize, vexopool::kIntSize,
                          FieldKind::kInt)) {
        VLIBC_LOG(LOG_ERR, "failed to read counts");
        rc = -1;
    }
    // Runs after a failed read too; bytes was zeroed at the start, so fields that were not reached
    // decode as zero or empty.
    vexopool::DecodeHeader(bytes, pHeader);
    return rc;
}
