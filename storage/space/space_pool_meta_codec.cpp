// The byte layout of the pool metadata area.
#include <string.h>

#include "space_field_io.h"
#include "space_pool_meta_internal.h"

namespace vexopool {

// Converts the header and text fields of the metadata area between memory and their fixed-width
// bytes, without I/O. Callers check a text with TextFits before storing it, since EncodeText cuts
// what is too long.
bool TextFits(std::string_view text) { return text.size() <= kMaxText; }

// At least one zero byte always ends the field: 5 characters in a 1024-byte field are followed by
// 1019 zeros, and a text of 1024 or more keeps its first 1023.
void EncodeText(std::string_view text, uint8_t *field, size_t width) {
    const size_t n = text.size() < width ? text.size() : width - 1;
    if (n > 0) {  // an empty view may have no data at all
        memcpy(field, text.data(), n);
    }
    memset(field + n, 0, width - n);
}

// The view points into field and copies nothing, so it must not outlive those bytes.
std::string_view DecodeText(const uint8_t *field, size_t width) {
    const void *nul = memchr(field, 0, width);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - field) : width;
    return std::string_view(reinterpret_cast<const char *>(field), n);
}

void EncodeHeader(const POOL_META_HEADER &header, uint8_t out[kHeaderSize]) {
    EncodeText(DecodeText(reinterpret_cast<const uint8_t *>(header.szMagic), sizeof header.szMagic), out,
               kMagicSize);
    // The version takes bytes 64 to 67 and the count bytes 68 to 71, both big-endian.
    vexospace::PutBe32(out + kMagicSize, header.version);
    vexospace::PutBe32(out + kMagicSize + kIntSize, header.count);
}

void DecodeHeader(const uint8_t in[kHeaderSize], POOL_META_HEADER *header) {
    // In memory the magic keeps its terminator: at most 63 characters.
    EncodeText(DecodeText(in, kMagicSize), reinterpret_cast<uint8_t *>(header->szMagic), sizeof header->szMagic);
    header->version = vexospace::GetBe32(in + kMagicSize);
    header->count = vexospace::GetBe32(in + kMagicSize + kIntSize);
}

bool MagicOk(const POOL_META_HEADER &header) { return strcmp(header.szMagic, POOL_META_MAGIC) == 0; }

}  // namespace vexopool
