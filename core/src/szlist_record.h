// Field offsets and 32-bit little-endian access for the packed list record.
#ifndef VLIBC_SZLIST_RECORD_H
#define VLIBC_SZLIST_RECORD_H

#include <stdint.h>

namespace vlibc::szlist {

// Six 32-bit fields fill the first 24 bytes; the slot of item i follows at 24 + 4 * i, so item 2
// is at byte 32.
constexpr int64_t kRecAlloc = 0;
constexpr int64_t kRecCount = 4;
constexpr int64_t kRecFree = 8;
constexpr int64_t kRecFlags = 12;
constexpr int64_t kRecTop = 16;
constexpr int64_t kRecEmpty = 20;
constexpr int64_t kRecHeader = 24;
constexpr int64_t kRecSlot = 4;

inline void Put32(unsigned char *p, int64_t v) {
    auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}

inline int32_t Get32(const unsigned char *p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the int sign bit; four
    // 0xFF bytes read as -1.
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace vlibc::szlist

#endif
