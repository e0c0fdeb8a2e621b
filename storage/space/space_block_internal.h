// Shared by the units of the space super block: the block's byte form per
// version (record to bytes and back), and finding the block on a disk.
#ifndef VEXO_SPACE_BLOCK_INTERNAL_H
#define VEXO_SPACE_BLOCK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "space_internal.h"
#include "vexo/space_block.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexoblock {

// Widths of the fields on disk; the record's arrays have the same widths.
inline constexpr size_t kMagicWidth = 64;
inline constexpr size_t kIntWidth = 4;
inline constexpr size_t kUuidWidth = 64;
// The magic and the version come first in every version.
inline constexpr size_t kHeaderSize = kMagicWidth + kIntWidth;
// The room a block may fill before partition 1 at its earliest.
inline constexpr size_t kRoom = VEXO_BLOCK_END - VEXO_BLOCK_OFFSET;

// Where the fields of one version lie, from the start of the block; -1 for a
// field the version does not have.  The space type (68) and the space path
// (72) lie alike in every version.
struct Layout {
    int reuseId, extra, cross, cacheMode, cacheUuid;  // the rest of the space information
    int lvm, vgPath, vgUuid, pvCount;                  // the LVM information
    int count;                                         // the RAID UUID count
    int uuids;                                         // the first UUID
    // The bytes in front of the UUIDs: the end of the PV count, or of the UUID count.
    size_t FixedSize() const { return size_t(count >= 0 ? uuids : pvCount + int(kIntWidth)); }
};

// The layout of a version, 1 to 5; a block of version 0 (a cleared one) is
// written in the version-4 layout.  Null for any other version.
const Layout *LayoutOf(int version);

// Whether a 64-byte magic field holds VEXO_BLOCK_MAGIC.
bool MagicMatches(const uint8_t *pMagic);
// The version field, read tolerantly as every integer of a version-1 block:
// a value whose first byte is not zero was stored little-endian.
int32_t DecodeVersion(const uint8_t *pField);
// The fields in front of the UUIDs (layout.FixedSize() bytes from the start of
// the block) into the record; its texts are terminated within their width.
// The UUID count (0 for version 1) into *pCount.
void DecodeFixed(const uint8_t *pBytes, int version, VEXO_BLOCK *pBlock, uint32_t *pCount);
// Whether count UUIDs behind the fixed fields of the layout stay in front of
// partition 1.
bool CountFits(const Layout &layout, uint64_t count);
// One 64-byte UUID field, cut to 63 characters, appended to the record's list
// (made when the record has none).
bool DecodeUuid(const uint8_t *pField, VEXO_BLOCK *pBlock);

// The on-disk form of a block: its bytes, and where the groups of fields end, for the
// writer's messages: the magic and version, the space information, then the
// LVM information with the UUIDs.
struct DISK_SUPER_BLOCK {
    std::vector<uint8_t> bytes;
    size_t spaceEnd = 0;
};
// The bytes of the block in the layout of its version.  False for a version
// without a layout, a null UUID list where the layout carries UUIDs, or more
// UUIDs than fit in front of partition 1.
bool Encode(const VEXO_BLOCK &block, DISK_SUPER_BLOCK *pOut);

using vexospace::BlockPtr;
using vexospace::ListPtr;

// The disks of a space in a new list; null (logged when the list cannot be
// had) when the space has none or they cannot be listed, with the count of
// the listing in *pCount when given.
ListPtr SpaceDisks(const SPACE_INFO *pSpace, int *pCount = nullptr);
// The cross flag of a block: 1 when the disks lie in more than one enclosure,
// else 0 (also when that cannot be told, logged).
int32_t CrossFlag(const VLIBC_SZLIST *pDisks);

// Reads a block from fd's position into pBlock: 1 read, 0 no block there (no
// magic, or version 0), -1 damaged or cut short (logged with the disk's name).
int ReadBlock(int fd, const char *szDisk, VEXO_BLOCK *pBlock);

// How a disk's block is reached.
enum class Access { kRead, kWrite };
// The disk of a path (cut at its first digit) opened for reading or writing
// and positioned at the block.  A path of unknown port kind or a boot device
// is refused.  An empty descriptor on failure (logged).
vlibc::UniqueFd OpenDiskBlock(const char *szPath, Access access, char *szDisk, size_t cbDisk);

}  // namespace vexoblock

#endif
