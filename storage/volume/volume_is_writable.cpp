// Whether the volume that a path lies on may be written.
#include <syslog.h>

#include "vexo/volume.h"
#include "vlibc/impl/unit.h"

// Reduces the path to its volume root and returns the writable flag of the record found for that
// root. Failures return 0 too, the same value as a read-only volume.
VLIBC_UNIT("volume_is_writable");

extern "C" int VEXOVolumeIsWritable(const char *szPath) {
    if (!szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    VOLUME_PATH_INFO volume;
    if (VEXOVolumePathParse(szPath, &volume) != 0) {
        VLIBC_ERR(VEXO_VOLUME_E_NOT_VOLUME);
        VLIBC_LOG(LOG_ERR, "Fail to parse volume path from [%s]", szPath);
        return 0;
    }
    VEXOVOLINFO info;
    // The path /volume1/a/b is looked up as /volume1.
    if (VEXOMountVolInfoGet(volume.root, &info) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get mount volume info of path [%s]. [0x%04X %s:%d]", volume.root,
                  VLIBC_ERR_ARGS);
        return 0;
    }
    return info.writable;
}
