// The mount points of the mount table, filtered by prefix and mount mode.
#include <mntent.h>
#include <string.h>
#include <syslog.h>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/unit.h"

// Walks the mount table once and pushes onto the caller's list the directory of each entry that is
// not a union filesystem and passes the filter. The list must exist before the call; when a push
// fails, the directories pushed earlier are not taken off here.
VLIBC_UNIT("fs_path_enum");

namespace {

bool Passes(const struct mntent *ent, const FS_PATH_FILTER *pFilter) {
    if (!pFilter) {
        return true;
    }
    // A plain text comparison, not one by path component: "/volume1" also lets "/volume10"
    // through.
    if (pFilter->szPrefix && strncmp(ent->mnt_dir, pFilter->szPrefix, strlen(pFilter->szPrefix)) != 0) {
        return false;
    }
    // Zero flags skip the mode test. With only FS_PATH_FILTER_RO set, a read-write mount is
    // dropped by the second test.
    if (pFilter->flags) {
        if (vexofs::OptionsReadOnly(ent->mnt_opts) && !(pFilter->flags & FS_PATH_FILTER_RO)) {
            return false;
        }
        if (vexofs::OptionsReadWrite(ent->mnt_opts) && !(pFilter->flags & FS_PATH_FILTER_RW)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int VEXOFSPathEnum(VLIBC_SZLIST **ppList, const FS_PATH_FILTER *pFilter) {
    if (!ppList || !*ppList) {
        VLIBC_LOG(LOG_DEBUG, "bad parameter");
        return -1;
    }
    vexofs::MountTable table;
    if (!table) {
        VLIBC_LOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    while (struct mntent *ent = table.Next()) {
        if (ent->mnt_type == vexofs::kUnionFsType || !Passes(ent, pFilter)) {
            continue;
        }
        if (VLIBCSzListPush(ppList, ent->mnt_dir) < 0) {
            return -1;
        }
    }
    return 0;
}
