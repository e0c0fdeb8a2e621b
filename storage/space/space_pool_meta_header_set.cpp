// Writing the header of an open pool metadata area.
#include <string>

#include "space_field_io.h"
#include "space_pool_meta_internal.h"
#include "vlibc/impl/unit.h"

// Encodes the whole header first and then writes it as three fields in file order. It does not
// seek, so the caller must have moved the descriptor to 0, as StoreCount does.
VLIBC_UNIT("space_pool_meta_header_set");

using vexospace::FieldWrite;

extern "C" int PoolMetaHeaderSet(POOL_META *pMeta) {
    VLIBC_CHECK_ARG(pMeta && pMeta->fd >= 0, -1);
    uint8_t bytes[vexopool::kHeaderSize];
    vexopool::EncodeHeader(pMeta->header, bytes);
    if (!FieldWrite(pMeta->fd, bytes, vexopool::kMagicSize)) {
        // The decoded view need not end in a zero byte, so it is copied into a string before "%s"
        // prints it.
        const std::string magic(vexopool::DecodeText(bytes, vexopool::kMagicSize));
        VLIBC_LOG(LOG_ERR, "failed to write magic (%s)", magic.c_str());
        return -1;
    }
    if (!FieldWrite(pMeta->fd, bytes + vexopool::kMagicSize, vexopool::kIntSize)) {
        VLIBC_LOG(LOG_ERR, "failed to write version (%u)", pMeta->header.version);
        return -1;
    }
    if (!FieldWrite(pMeta->fd, bytes + vexopool::kMagicSize + vexopool::kIntSize, vexopool::kIntSize)) {
        VLIBC_LOG(LOG_ERR, "failed to write counts (%u)", pMeta->header.count);
        return -1;
    }
    return 0;
}
