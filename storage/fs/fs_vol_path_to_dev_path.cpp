// The device that holds a volume path.
#include <limits.h>
#include <mntent.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// A path that starts with "/dev/" is copied out as it stands. Any other path is resolved and then
// matched against the mount table, and the source of the first fitting entry is the answer.
VLIBC_UNIT("fs_vol_path_to_dev_path");

namespace {

constexpr std::string_view kVolumePrefix = "/volume";

}  // namespace

extern "C" int VEXOFSVolPathToDevPath(const char *szFSPath, char *szDev, int cbDev) {
    if (!szFSPath || !szDev || cbDev <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (strncmp(szFSPath, "/dev/", 5) == 0) {
        if (!vlibc::CopyOut(szFSPath, szDev, cbDev)) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            return -1;
        }
        return 0;
    }
    char real[PATH_MAX];
    // Resolving follows symbolic links and fails for a path that does not exist, so the comparison
    // below sees the real absolute path.
    if (!realpath(szFSPath, real)) {  // path-ok: the caller's volume path: only its mount point is looked up
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    vexofs::MountTable table;
    if (!table) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    while (struct mntent *ent = table.Next()) {
        const std::string_view dir(ent->mnt_dir);
        // The mount point has to start with "/volume", so a root mount at "/" cannot claim the
        // path. With /dev/md2 mounted on /volume1, "/volume1/photo" gives /dev/md2.
        if (dir.substr(0, kVolumePrefix.size()) != kVolumePrefix || ent->mnt_type == vexofs::kUnionFsType ||
            !vexofs::AtOrUnder(real, dir)) {
            continue;
        }
        if (!vlibc::CopyOut(ent->mnt_fsname, szDev, cbDev)) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            return -1;
        }
        return 0;
    }
    return -1;
}
