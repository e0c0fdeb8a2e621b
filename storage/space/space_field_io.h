// Fixed-width fields of the storage library's on-disk metadata (the pool
// metadata area, the disk super block): exact reads and writes at the current
// position, logged when they move fewer bytes than asked, and 32-bit
// big-endian integers.
#ifndef VEXO_SPACE_FIELD_IO_H
#define VEXO_SPACE_FIELD_IO_H

#include <stdint.h>
#include <stddef.h>

namespace vexospace {

enum class FieldKind { kString, kInt };

// Reads n bytes into buf: true; a short read logs "Failed to vexo-block string" (or int) with
// the bytes read and asked, zeroes buf and gives false.
bool FieldRead(int fd, void *buf, size_t n, FieldKind kind);
// Writes n bytes: true; a short write logs "Failed to write string" and gives false.
bool FieldWrite(int fd, const void *buf, size_t n);

inline uint32_t GetBe32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void PutBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace vexospace

#endif
