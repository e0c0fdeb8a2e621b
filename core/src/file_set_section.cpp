#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_set_section");

extern "C" int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName,
                                   VLIBC_SZHASH *pHash, const char *szFormat) {
    if (!pHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: the caller's file: every caller of the file calls is checked
    return VLIBCFileModifySection(szFile, szSection, szNewName, pHash, 1, szFormat);
}
