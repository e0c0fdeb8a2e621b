// File-system kinds by name.
#include <string.h>
#include <syslog.h>

#include "fs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/unit.h"

// Converts between file-system names and numbers through one table, whose order fixes both the ids
// and the mask bits, so reordering it changes both. Names must match exactly, including case.
VLIBC_UNIT("fs_get_fs_id_by_name");

namespace {

// The position of a name is its FS_TYPE.
constexpr char kFSNames[9][10] = {
    "reiserfs", "vfat", "ext3", "ext4", "ntfs", "cifs", "hfsplus", "iso9660", "udf",
};

int FindName(const char *szName) {
    if (!szName) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(sizeof(kFSNames) / sizeof(kFSNames[0])); ++i) {
        if (strcmp(szName, kFSNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

namespace vexofs {

const char *FSTypeName(int fsType) {
    // The range test lets the -1 of a failed lookup be passed in and come back as nullptr.
    return fsType >= 0 && fsType < static_cast<int>(sizeof(kFSNames) / sizeof(kFSNames[0])) ? kFSNames[fsType]
                                                                                          : nullptr;
}

}  // namespace vexofs

extern "C" int VEXOFSGetFSIdByName(const char *szName) {
    int id = FindName(szName);
    if (id < 0) {
        VLIBC_LOG(LOG_ERR, "%s is not valid file system name.", szName ? szName : "(null)");
    }
    return id;
}

extern "C" int VEXOFSNameToMask(const char *szName) {
    int id = FindName(szName);
    // ext4 stands at position 3 and gives 1 << 3 = 8. An unknown name gives 0 without a log line,
    // which suits VEXOFSIsoRemoteUnmount, as it asks for each mount entry.
    return id < 0 ? 0 : 1 << id;
}
