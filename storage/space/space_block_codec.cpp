// The byte form of a space super block, per version: the record to bytes and back.
#include <string.h>

#include "space_block_internal.h"
#include "space_field_io.h"
#include "vlibc/szlist.h"

// Converts a super block record to its bytes and back, with integers written big-endian. The table
// of offsets drives both directions, and an offset of -1 makes the helpers skip a field, so
// versions need hardly any branches. Decoding goes in steps: the version selects the layout, the
// fixed fields yield the UUID count, and each UUID is then appended on its own. Encode builds the
// whole block in one buffer.
VLIBC_UNIT("space_block_codec");

namespace vexoblock {

namespace {

constexpr int kSpaceType = 68;
constexpr int kSpacePath = 72;

// Indexed by version; version 0 is written as version 4.
constexpr Layout kLayouts[] = {
    /* 0 */ {328, 456, 968, -1, -1, 972, 976, 1104, 1360, 1364, 1368},
    /* 1 */ {-1, -1, -1, -1, -1, 328, 332, 460, 716, -1, -1},
    /* 2 */ {-1, -1, -1, -1, -1, 328, 332, 460, 716, 720, 724},
    /* 3 */ {-1, -1, 328, -1, -1, 332, 336, 464, 720, 724, 728},
    /* 4 */ {328, 456, 968, -1, -1, 972, 976, 1104, 1360, 1364, 1368},
    /* 5 */ {328, 456, 968, 972, 976, 1232, 1236, 1364, 1620, 1624, 1628},
};

// A value whose first byte is not zero was stored little-endian.
uint32_t GetTolerant(const uint8_t *p) {
    // Small values have a zero high byte, which tells the orders apart: 5 is 00 00 00 05
    // big-endian and 05 00 00 00 little-endian, and both decode to 5.
    return p[0] != 0 ? uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]) : vexospace::GetBe32(p);
}

// A text field into a record's array of the same width, always terminated.
template <size_t N>
void GetText(const uint8_t *pBytes, int offset, char (&field)[N]) {
    if (offset < 0) {
        return;
    }
    memcpy(field, pBytes + offset, N - 1);
    field[N - 1] = '\0';
}

// A text cut to one byte less than the width, zero bytes after it.
void PutText(uint8_t *pBytes, int offset, const char *text, size_t width) {
    if (offset >= 0) {
        // Writes no terminator: the buffer must already be zeroed, as Encode does.
        memcpy(pBytes + offset, text, strnlen(text, width - 1));
    }
}

void PutInt(uint8_t *pBytes, int offset, int32_t v) {
    if (offset >= 0) {
        vexospace::PutBe32(pBytes + offset, uint32_t(v));
    }
}

}  // namespace

const Layout *LayoutOf(int version) {
    return version >= 0 && version <= VEXO_BLOCK_VERSION ? &kLayouts[version] : nullptr;
}

bool MagicMatches(const uint8_t *pMagic) {
    static_assert(sizeof VEXO_BLOCK_MAGIC <= kMagicWidth);
    return memcmp(pMagic, VEXO_BLOCK_MAGIC, sizeof VEXO_BLOCK_MAGIC) == 0;
}

int32_t DecodeVersion(const uint8_t *pField) { return int32_t(GetTolerant(pField)); }

// The version must have a layout, since the result of LayoutOf is used without a null check.
void DecodeFixed(const uint8_t *pBytes, int version, VEXO_BLOCK *pBlock, uint32_t *pCount) {
    const Layout &l = *LayoutOf(version);
    // Only version 1 wrote its integers in the byte order of the machine.
    auto getInt = [&](int offset) -> int32_t {
        if (offset < 0) {
            return 0;
        }
        return int32_t(version == 1 ? GetTolerant(pBytes + offset) : vexospace::GetBe32(pBytes + offset));
    };
    pBlock->spaceType = getInt(kSpaceType);
    GetText(pBytes, kSpacePath, pBlock->szSpacePath);
    GetText(pBytes, l.reuseId, pBlock->szReuseSpaceId);
    GetText(pBytes, l.extra, pBlock->szExtra);
    // Tested here because getInt gives 0 for an absent field. Versions without a cross flag or
    // cache mode keep what the record already holds, such as the VEXO_BLOCK_CACHE_NONE set by a
    // reset.
    if (l.cross >= 0) {
        pBlock->isCross = getInt(l.cross);
    }
    if (l.cacheMode >= 0) {
        pBlock->cacheMode = getInt(l.cacheMode);
    }
    GetText(pBytes, l.cacheUuid, pBlock->szCacheUuid);
    pBlock->isLvm = getInt(l.lvm);
    GetText(pBytes, l.vgPath, pBlock->szVgPath);
    GetText(pBytes, l.vgUuid, pBlock->szVgUuid);
    pBlock->pvCount = getInt(l.pvCount);
    *pCount = l.count >= 0 ? uint32_t(getInt(l.count)) : 0;
}

bool CountFits(const Layout &layout, uint64_t count) {
    // The 64-bit count keeps the product from overflowing, even for the largest 32-bit count read
    // from a disk.
    return layout.FixedSize() + count * kUuidWidth <= kRoom;
}

bool DecodeUuid(const uint8_t *pField, VEXO_BLOCK *pBlock) {
    char uuid[kUuidWidth] = {};
    // Only 63 bytes are copied, so the last zero of the array always terminates the text.
    memcpy(uuid, pField, kUuidWidth - 1);
    if (!pBlock->pRaidUuidList && !(pBlock->pRaidUuidList = VLIBCSzListAlloc(128))) {
        return false;
    }
    return VLIBCSzListPush(&pBlock->pRaidUuidList, uuid) >= 0;
}

bool Encode(const VEXO_BLOCK &block, DISK_SUPER_BLOCK *pOut) {
    const Layout *pl = LayoutOf(block.version);
    if (!pl) {
        VLIBC_LOG(LOG_ERR, "bad vexoblock version %d", block.version);
        return false;
    }
    const Layout &l = *pl;
    const int count = l.count >= 0 && block.pRaidUuidList ? block.pRaidUuidList->nItem : 0;
    // Version 1 has no place for UUIDs and may come without a list; the other layouts need one,
    // even if empty.
    if (l.count >= 0 && !block.pRaidUuidList) {
        VLIBC_LOG(LOG_ERR, "bad paramters");
        return false;
    }
    if (!CountFits(l, uint64_t(count))) {
        VLIBC_LOG(LOG_ERR, "%d RAID UUIDs do not fit in front of partition 1", count);
        return false;
    }
    std::vector<uint8_t> &b = pOut->bytes;
    // Zero filling supplies the text terminators and padding. A version-5 block with two UUIDs
    // takes 1628 + 2 * 64 = 1756 bytes.
    b.assign(l.FixedSize() + size_t(count) * kUuidWidth, 0);
    PutText(b.data(), 0, block.szMagic, kMagicWidth);
    // Version 0 is stored as 0, although its fields follow the version-4 layout.
    PutInt(b.data(), int(kMagicWidth), block.version);
    PutInt(b.data(), kSpaceType, block.spaceType);
    PutText(b.data(), kSpacePath, block.szSpacePath, sizeof block.szSpacePath);
    PutText(b.data(), l.reuseId, block.szReuseSpaceId, sizeof block.szReuseSpaceId);
    PutText(b.data(), l.extra, block.szExtra, sizeof block.szExtra);
    PutInt(b.data(), l.cross, block.isCross);
    PutInt(b.data(), l.cacheMode, block.cacheMode);
    PutText(b.data(), l.cacheUuid, block.szCacheUuid, sizeof block.szCacheUuid);
    PutInt(b.data(), l.lvm, block.isLvm);
    PutText(b.data(), l.vgPath, block.szVgPath, sizeof block.szVgPath);
    PutText(b.data(), l.vgUuid, block.szVgUuid, sizeof block.szVgUuid);
    PutInt(b.data(), l.pvCount, block.pvCount);
    PutInt(b.data(), l.count, count);
    for (int i = 0; i < count; ++i) {
        PutText(b.data(), l.uuids + i * int(kUuidWidth), VLIBCSzListGet(block.pRaidUuidList, i), kUuidWidth);
    }
    // The LVM flag is the first field after the space information, so its offset marks the end of
    // that group: 1232 in version 5.
    pOut->spaceEnd = size_t(l.lvm);
    return true;
}

}  // namespace vexoblock
