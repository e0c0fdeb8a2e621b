// File-system kinds from the super block of a device, and the reiserfs-variant signature.
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "vexo/disk.h"
#include "vexo/fs.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"

// Tells file systems apart by reading fixed places on the device itself, so nothing has to be
// mounted for the device queries. One 256-byte read at offset 1024 serves both the HFS+ and the
// ext checks. The ext queries narrow that result to ext3 or ext4, and the path variant first
// resolves the path to its device. The Rs2 check is separate and reads a sector of its own.
VLIBC_UNIT("fs_get_ext_type");

namespace {

constexpr off_t kSuperBlockOffset = 1024;
constexpr size_t kSuperBlockBytes = 256;
// The disk holds the bytes 0x48 0x2B, and Le16 puts the second one high, giving 0x2B48.
constexpr uint16_t kHfsPlusSig = 0x2B48;  // "H+"
constexpr uint16_t kHfsxSig = 0x5848;     // "HX"
constexpr size_t kExtMagicAt = 56;
constexpr uint16_t kExtMagic = 0xEF53;
constexpr size_t kExtIncompatAt = 96;
constexpr uint32_t kExtIncompatExtents = 0x40;

constexpr uint64_t kRs2Sector = 128;
constexpr size_t kRs2At = 52;
constexpr char kRs2Magic[] = "VeXoRs2Fs";

uint16_t Le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char *p) {
    // Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed
    // int when shifted by 24.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int FSSuperBlockKindGet(const char *szDevPath) {
    VLIBC_CHECK_ARG(((void *)0) != szDevPath, -1);
    vlibc::UniqueFd fd(open(szDevPath, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (lseek(fd.get(), kSuperBlockOffset, SEEK_SET) != kSuperBlockOffset) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    unsigned char sb[kSuperBlockBytes];
    if (vlibc::ReadFull(fd.get(), sb, sizeof sb) != static_cast<ssize_t>(sizeof sb)) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    const uint16_t sig = Le16(sb);
    if (sig == kHfsPlusSig || sig == kHfsxSig) {
        return FS_TYPE_HFSPLUS;
    }
    if (Le16(sb + kExtMagicAt) == kExtMagic) {
        // The extents bit alone decides: a feature word of 0x2C2 has 0x40 set and means ext4.
        // Without it the answer is ext3, also for ext2, which has the same magic.
        return (Le32(sb + kExtIncompatAt) & kExtIncompatExtents) ? FS_TYPE_EXT4 : FS_TYPE_EXT3;
    }
    VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
    return -1;
}

extern "C" int VEXOFSGetExtTypeByDev(const char *szDev) {
    const int kind = FSSuperBlockKindGet(szDev);
    // HFS+ is a valid kind for FSSuperBlockKindGet but becomes -1 here.
    return kind == FS_TYPE_EXT3 || kind == FS_TYPE_EXT4 ? kind : -1;
}

extern "C" int VEXOFSGetExtType(const char *szFSPath) {
    VLIBC_CHECK_ARG(((void *)0) != szFSPath, -1);
    char dev[64];
    if (VEXOFSVolPathToDevPath(szFSPath, dev, sizeof dev) != 0) {
        return -1;
    }
    return VEXOFSGetExtTypeByDev(dev);
}

extern "C" int VEXOFSHasRs2Magic(const char *szDev) {
    if (!szDev) {
        return 0;
    }
    unsigned char sector[512];
    if (VEXOReadOneSectorFromDev(szDev, kRs2Sector, sector) != 0) {
        // An unreadable sector gives the same 0 as a missing signature.
        return 0;
    }
    // The terminator is left out of the comparison, so the nine bytes from 52 to 60 must match.
    return memcmp(sector + kRs2At, kRs2Magic, sizeof kRs2Magic - 1) == 0 ? 1 : 0;
}
