// The kind of the file system that holds a path, by its statfs() magic number.
#include <errno.h>
#include <sys/vfs.h>
#include <syslog.h>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("fs_get_fs_type");

namespace vexofs {

int FSTypeFromMagic(unsigned long magic) {
    switch (magic) {
    case 0x25521814UL:
        return FS_TYPE_REISERFS;
    case 0x4D44UL:
        return FS_TYPE_VFAT;
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x6969UL:      // NFS
    case 0x01021994UL:  // tmpfs
        return FS_TYPE_EXT3;
    case 0x5346544EUL:  // ntfs
    case 0x65735546UL:  // FUSE
        return FS_TYPE_NTFS;
    case 0xFF534D42UL:
        return FS_TYPE_CIFS;
    case 0x482BUL:
        return FS_TYPE_HFSPLUS;
    case 0x9660UL:
        return FS_TYPE_ISO9660;
    case 0x15013346UL:
        return FS_TYPE_UDF;
    default:
        return -1;
    }
}

}  // namespace vexofs

extern "C" int VEXOGetFSType(const char *szPath, int bUseCwd) {
    struct statfs st;
    // path-ok: the type of the file system the caller names; nothing is changed through it
    if (!szPath || statfs(szPath, &st) != 0) {
        if (!bUseCwd || (szPath && errno != ENOENT)) {
            return -1;
        }
        if (statfs(".", &st) != 0) {
            syslog(LOG_ERR, "%s(%d) statfs failed", "VEXOGetFSType", __LINE__);
            return -1;
        }
    }
    return vexofs::FSTypeFromMagic(static_cast<unsigned long>(st.f_type));
}
