#include "file_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("file_set_section_value");

extern "C" int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey,
                                        const char *szValue, const char *szFormat) {
    VLIBC_CHECK_ARG(((void *)0) != szFile, -1);
    VLIBC_CHECK_ARG(((void *)0) != szSection, -1);
    VLIBC_CHECK_ARG(((void *)0) != szKey, -1);
    VLIBC_CHECK_ARG(((void *)0) != szValue, -1);
    VLIBC_CHECK_ARG(NULL != szFormat, -1);
    if (!*szKey || !vlibc::IsWritableKey(szKey) || !vlibc::IsWritableValue(szValue)) {
        // The pair must read back as one line of this key.
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }

    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    // The section must exist and hold a pair; the reader has recorded why not.
    // path-ok: the caller's file: every caller of the file calls is checked
    if (VLIBCFileGetSection(szFile, szSection, &hash) <= 0) {
        return -1;
    }
    if (VLIBCSzHashSetValue(&hash, szKey, szValue) < 0) {
        return -1;
    }
    // path-ok: the caller's file: every caller of the file calls is checked
    return VLIBCFileSetSection(szFile, szSection, nullptr, hash, szFormat) == 1 ? 0 : -1;
}
