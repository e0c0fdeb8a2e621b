// Whether a chip is in error handling: key error_handle of its info file.
#include <string.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_host_info_error_process_get");

namespace vexoebox {

int EboxHostInfoErrorProcessGet(EBOX_HANDLE *h, int *pInErrorHandling) {
    if (!h || !pInErrorHandling) {
        return 0;
    }
    *pInErrorHandling = 0;
    char value[kErrorHandleSize];
    if (!InfoKeyGet(h->szInfoPath, "error_handle", value, sizeof value)) {
        return 0;
    }
    if (strncmp(value, "no", 2) == 0) {
        return 1;
    }
    if (strncmp(value, "yes", 3) == 0) {
        *pInErrorHandling = 1;
        return 1;
    }
    VLIBC_LOG(LOG_ERR, "value of [%s] is [%s]. Not right", "error_handle", value);
    return 0;
}

}  // namespace vexoebox
