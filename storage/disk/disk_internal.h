// Shared by the units of the disk layer.
#ifndef VEXO_DISK_INTERNAL_H
#define VEXO_DISK_INTERNAL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

namespace vexodisk {

// The text after the last '/' of a path (the whole text when it has none).
inline const char *BaseName(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A device path: the path itself when it starts with "/dev", else "/dev/" and the path.
inline std::string DevPath(std::string_view path) {
    return path.substr(0, 4) == "/dev" ? std::string(path) : "/dev/" + std::string(path);
}

using vlibc::CopyOut;

// The device of a system role: szMdPath on units that support RAID, else
// szDiskPath (a partition of the first disk).  0, or -1 with 0x0D00 (no
// buffer) or 0x0100 (too small) at the caller's unit.
inline int RoleDevicePathGet(const char *unit, const char *szMdPath, const char *szDiskPath, char *buf, int cb) {
    if (!buf || cb <= 0) {
        VLIBCErrSet(VLIBC_E_ARG, unit, __LINE__);
        return -1;
    }
    if (!CopyOut(VLIBCConfSupportRaid() ? szMdPath : szDiskPath, buf, cb)) {
        VLIBCErrSet(VLIBC_E_BUFFER, unit, __LINE__);
        return -1;
    }
    return 0;
}

// The answer of a size request to a block device.
enum class DevSize {
    kOk,
    kAbsent,  // the node names no device (ENXIO)
    kFailed,  // it cannot be opened or asked
};
// Opens a device read-only and asks its size in bytes (BLKGETSIZE64).  With
// log, failures other than ENXIO are logged at the caller's unit:
// "Failed to open %s, errno=%m" and "Failed to ioctl %s, errno=%m".
DevSize DeviceBytesGet(const char *unit, const char *path, uint64_t *pBytes, bool log);

// The settings key of the swap-array disks.
inline constexpr char kSwapKey[] = "swap_disks";

// The progress file of a running dd copy of the device: "/tmp/vexodd.<name>.<pid>".
// Matches are tried in sorted order; files of processes that are gone are
// deleted on the way.  0 with the file and its pid, -1 when no copy runs.
int DiskDDStatusFileFind(const char *szDevPath, std::string *pFile, int *pPid);

}  // namespace vexodisk

#endif
