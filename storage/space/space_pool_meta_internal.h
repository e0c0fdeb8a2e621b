// The pool metadata area inside the library: the byte layout (the codec, no
// I/O) and the operations of version 1.
#ifndef VEXO_SPACE_POOL_META_INTERNAL_H
#define VEXO_SPACE_POOL_META_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "vexo/space_pool_meta.h"

namespace vexopool {

inline constexpr size_t kMagicSize = 64;
inline constexpr size_t kIntSize = 4;
inline constexpr size_t kHeaderSize = kMagicSize + 2 * kIntSize;  // 72
inline constexpr size_t kFieldSize = 1024;
inline constexpr size_t kRecordSize = 2 * kFieldSize;
inline constexpr size_t kMaxText = kFieldSize - 1;

// A text field of the area: the text followed by zero bytes.  A text longer than
// kMaxText does not fit (its terminator would be lost) and is never encoded.
bool TextFits(std::string_view text);
void EncodeText(std::string_view text, uint8_t *field, size_t width);
// The text of a field: up to its first zero byte, or the whole width when it has none.
std::string_view DecodeText(const uint8_t *field, size_t width);

// The header's 72 bytes.
void EncodeHeader(const POOL_META_HEADER &header, uint8_t out[kHeaderSize]);
void DecodeHeader(const uint8_t in[kHeaderSize], POOL_META_HEADER *header);
// Whether a header is one of the area at all (the magic) and of version 1.
bool MagicOk(const POOL_META_HEADER &header);

// One record's 2048 bytes, and the texts of one.
struct Record {
    uint8_t bytes[kRecordSize];
    std::string_view key() const { return DecodeText(bytes, kFieldSize); }
    std::string_view value() const { return DecodeText(bytes + kFieldSize, kFieldSize); }
    bool free() const { return key() == POOL_META_FREE_KEY; }
};

// The operations of version 1 in slot order.
const POOL_META_OPS &OpsV1();

}  // namespace vexopool

#endif
