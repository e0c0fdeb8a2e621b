// The appliance kernel's DOS attribute commands: the archive, hidden and
// system bits of a file, set through fcntl on an open file and through the
// kernel's DOS-attribute call by path.
//
// Here the bits live in the same user extended attribute that the extended
// stat reads (kDosAttrXattr of platform/xstat.h, a 32-bit little-endian word),
// so that a bit set here reads back through the stat functions.  The command
// numbers are the appliance's names for the operations; none is ever passed to
// the kernel.  A file system without user extended attributes fails the call
// (ENOTSUP), as the appliance's kernel fails it where it has no such bits.
#ifndef PLATFORM_DOSATTR_H
#define PLATFORM_DOSATTR_H

namespace platform {

// The commands.
inline constexpr int kDosArchiveClear = 513;  // clears the archive bit
inline constexpr int kDosArchiveSet = 514;    // F_SETSMB_ARCHIVE
inline constexpr int kDosHiddenSet = 515;     // F_SETSMB_HIDDEN
inline constexpr int kDosSystemSet = 516;     // F_SETSMB_SYSTEM
inline constexpr int kDosHiddenClear = 518;   // for a file that is not to be hidden

// The command applied to an open file: 0, or -1 with errno (EINVAL for an
// unknown command).
int DosAttrFcntl(int fd, int cmd);
// The same by path, following a final symbolic link.
int DosAttrPathSet(const char *path, int cmd);

}  // namespace platform

#endif
