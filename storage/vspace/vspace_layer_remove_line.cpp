// Removes the line of one space from the layer status file.
#include <sys/stat.h>

#include "vlibc/file.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_remove_line");

int vexovspace::RemoveLine(const char *szKey) {
    struct stat st;
    if (stat(VSPACE_LAYER_STATUS_FILE, &st) != 0 && errno == ENOENT) {
        return 0;
    }
    // The key=value reader takes the quoted entry of a line of the empty key
    // for its key: that line is the one that begins with '="'.
    const int rc = *szKey ? VLIBCFileRemoveKey(VSPACE_LAYER_STATUS_FILE, szKey)
                          : VLIBCFileSetLine(VSPACE_LAYER_STATUS_FILE, "=\"", nullptr, VLIBC_FILE_PREFIX);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove key (%s) of %s. ret = %d [0x%04X %s:%d]", szKey,
                  VSPACE_LAYER_STATUS_FILE, rc, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
