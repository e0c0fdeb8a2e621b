/*
 * Compares a key's value in a file with an expected text, ignoring case; a failed lookup counts as
 * no match, and a key not found gives iDefault.
 */
#include <string.h>
#include <strings.h>

#include "vlibc_internal.h"
#include "vlibc/file.h"

VLIBC_UNIT("file_check_key_value");

extern "C" int VLIBCFileCheckKeyValue(const char *szFile, const char *szKey, const char *szValue, int iDefault) {
    if (!szFile || !szKey || !szValue) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // Holds 511 characters and the NUL; a longer value makes the lookup fail, so the answer is 0.
    char buf[512];
    // path-ok: the caller's file: every caller of the file calls is checked
    int rc = VLIBCFileGetKeyValue(szFile, szKey, buf, sizeof buf, 0);
    if (rc < 0) {
        VLIBC_LOG(LOG_DEBUG, "VLIBCFileGetKeyValue(%s) failed " VLIBC_ERR_FMT, szKey, VLIBC_ERR_ARGS);
        return 0;
    }
    if (rc == 0) {
        return iDefault;
    }
    return strcasecmp(buf, szValue) == 0 ? 1 : 0;
}
