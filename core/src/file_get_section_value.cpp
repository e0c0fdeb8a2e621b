/*
 * Looks up one key of one section: the section is read into a temporary hash, and the value found
 * there is copied into the caller's buffer.
 */
#include <stdio.h>

#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_get_section_value");

extern "C" int VLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey, char *szValue,
                                        int cbValue) {
    VLIBC_CHECK_ARG(((void *)0) != szFile, -1);
    VLIBC_CHECK_ARG(((void *)0) != szSection, -1);
    VLIBC_CHECK_ARG(((void *)0) != szKey, -1);
    VLIBC_CHECK_ARG(((void *)0) != szValue, -1);
    VLIBC_CHECK_ARG(0 < cbValue, -1);

    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Set before the read and capturing by reference, so it frees whatever hash points to after
    // VLIBCFileGetSection, which is given its address.
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    // path-ok: the caller's file: every caller of the file calls is checked
    if (VLIBCFileGetSection(szFile, szSection, &hash) <= 0) {
        VLIBC_ERR(VLIBC_E_NOSECTION);
        return -1;
    }
    const char *value = VLIBCSzHashGetValue(hash, szKey);
    if (!value) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    // Cuts a long value silently: with cbValue 4, "hello" becomes "hel" and the result is still 0.
    snprintf(szValue, static_cast<size_t>(cbValue), "%s", value);
    return 0;
}
