// A device path without its partition number.
#include <string.h>

#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_partition_num_remove");

extern "C" int VEXODiskPartitionNumRemove(const char *szPath, char *szBuf, int cbBuf) {
    if (!szPath || !szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    // The part before the first digit must fit with its NUL.
    const size_t keep = strcspn(szPath, "0123456789");
    if (static_cast<size_t>(cbBuf) < strlen(szPath) || keep >= static_cast<size_t>(cbBuf)) {
        VLIBC_LOG(LOG_ERR, "buffer size of szDiskPath should be longer than string length of szPartPath");
        return -1;
    }
    memcpy(szBuf, szPath, keep);
    szBuf[keep] = '\0';
    return 0;
}
