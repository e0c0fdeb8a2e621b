// Shared by the units of the partition layer.
#ifndef VEXO_PARTITION_INTERNAL_H
#define VEXO_PARTITION_INTERNAL_H

#include <stdint.h>

#include <string>
#include <string_view>

#include "vlibc/impl/child.h"
#include "vlibc/conf.h"

namespace vexopart {

// A disk the caller names, handed to sfdisk as one argument: never one that sfdisk
// would read as an option.
inline bool DiskArgOk(const char *szDisk) { return szDisk && szDisk[0] && szDisk[0] != '-'; }

// 1 when the unit has built-in storage (factory key "support_buildin_storage").
inline int BuildinStorage() { return VLIBCConfSupportCheck("support_buildin_storage"); }

// The platform's partitioning tool, and the buffer its command lines are built in: a line that
// would not fit is not run.
inline constexpr char kSfdisk[] = "/sbin/sfdisk";
inline constexpr size_t kCmdBuf = 512;

// The sectors in front of the data area of a layout version (the start of partition 1, the
// system and swap partitions and the gap of the layout table), which the extended partition also
// keeps free at the end of the disk.
inline uint64_t LayoutReserve(int version) {
    switch (version) {
    case 2: return 6281415;
    case 6: return 9430155;
    case 1: return 2634660;
    default: return 0x900000;
    }
}

// The disk's name after "/dev/" (the whole path when it has no such prefix).
inline std::string_view DiskName(std::string_view disk) {
    return disk.substr(0, 5) == "/dev/" ? disk.substr(5) : disk;
}

}  // namespace vexopart

#endif
