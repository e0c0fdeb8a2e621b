// Reading the super block of a disk.
#include <string.h>

#include "space_block_internal.h"
#include "space_field_io.h"

VLIBC_UNIT("space_disk_block_get");

namespace {

using vexoblock::kIntWidth;
using vexoblock::kMagicWidth;
using vexoblock::kUuidWidth;

// Reads one group of fields (n bytes) in place; a short read is logged as one of texts or of
// integers.
bool ReadPart(int fd, uint8_t *pBuf, size_t n, bool text) {
    return vexospace::FieldRead(fd, pBuf, n, text ? vexospace::FieldKind::kString : vexospace::FieldKind::kInt);
}

}  // namespace

namespace vexoblock {

int ReadBlock(int fd, const char *szDisk, VEXO_BLOCK *pBlock) {
    // The whole room in front of partition 1: no block is larger.
    std::vector<uint8_t> buf(vexoblock::kRoom);
    uint8_t *b = buf.data();
    if (!ReadPart(fd, b, kMagicWidth, true)) {
        VLIBC_LOG(LOG_ERR, "failed to read vexoblock into %s", szDisk);
        return -1;
    }
    if (!vexoblock::MagicMatches(b)) {
        return 0;
    }
    if (!ReadPart(fd, b + kMagicWidth, kIntWidth, false)) {
        VLIBC_LOG(LOG_ERR, "failed to write vexoblock into %s", szDisk);
        return -1;
    }
    const int32_t version = vexoblock::DecodeVersion(b + kMagicWidth);
    if (version == 0) {
        return 0;
    }
    const vexoblock::Layout *pl = version > 0 ? vexoblock::LayoutOf(version) : nullptr;
    if (!pl) {
        VLIBC_LOG(LOG_ERR, "bad vexoblock version %d of %s", version, szDisk);
        return -1;
    }
    const vexoblock::Layout &l = *pl;
    // Each failed group of fields is named, then the disk.
    enum Group { kSpace, kLvm, kCount };
    auto failed = [&](Group g) {
        switch (g) {
        case kSpace: VLIBC_LOG(LOG_ERR, "failed to read space info from disk vexoblock"); break;
        case kLvm: VLIBC_LOG(LOG_ERR, "failed to read LVM info into disk vexoblock"); break;
        case kCount: VLIBC_LOG(LOG_ERR, "failed to read RAID Count from disk vexoblock"); break;
        }
        VLIBC_LOG(LOG_ERR, "failed to read vexoblock from %s", szDisk);
        return -1;
    };
    const size_t spaceStart = vexoblock::kHeaderSize;
    const size_t lvmStart = size_t(l.lvm);
    const size_t lvmEnd = size_t(l.pvCount) + kIntWidth;
    if (!ReadPart(fd, b + spaceStart, lvmStart - spaceStart, true)) {
        return failed(kSpace);
    }
    if (!ReadPart(fd, b + lvmStart, lvmEnd - lvmStart, true)) {
        return failed(kLvm);
    }
    if (l.count >= 0 && !ReadPart(fd, b + l.count, kIntWidth, false)) {
        return failed(kCount);
    }
    uint32_t count = 0;
    vexoblock::DecodeFixed(b, version, pBlock, &count);
    // A count that would run the block into partition 1 is a damaged block, not a list of
    // fields to be read until the disk ends.
    if (!vexoblock::CountFits(l, count)) {
        VLIBC_LOG(LOG_ERR, "bad RAID UUID count %u of %s", count, szDisk);
        return failed(kCount);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *field = b + l.uuids + i * kUuidWidth;
        if (!ReadPart(fd, field, kUuidWidth, true) || !vexoblock::DecodeUuid(field, pBlock)) {
            return failed(kCount);
        }
    }
    memcpy(pBlock->szMagic, b, kMagicWidth - 1);
    pBlock->version = version;
    return 1;
}

}  // namespace vexoblock

extern "C" int VEXOSpaceDiskBlockGet(const char *szDiskPath, VEXO_BLOCK *pBlock) {
    if (!szDiskPath || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VEXOSpaceBlockReset(pBlock);
    char disk[128];
    vlibc::UniqueFd fd = vexoblock::OpenDiskBlock(szDiskPath, vexoblock::Access::kRead, disk, sizeof disk);
    if (!fd) {
        return -1;
    }
    try {
        return vexoblock::ReadBlock(fd.get(), disk, pBlock);
    }
    VLIBC_CATCH_ALL(-1)
}
