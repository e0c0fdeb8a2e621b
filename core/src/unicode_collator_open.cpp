// The process's one collator, opened on first use and kept open.
#include <unicode/ucol.h>

#include "vlibc/unicode.h"
#include "vlibc_internal.h"

// Opens an ICU collator for the current locale and hands the same one to later callers, who must
// not close it. A failure stores nothing, so the next call tries again.
VLIBC_UNIT("unicode_collator_open");

namespace {
UCollator *g_pCollator = nullptr;
}

extern "C" UCollator *VLIBCUnicodeCollatorOpen(void) {
    if (g_pCollator) {
        return g_pCollator;
    }
    const char *szLocale = nullptr;
    if (VLIBCUnicodeLocaleGet(0, &szLocale) != 1) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollator *pCollator = ucol_open(szLocale, &status);
    // ICU's fallback warnings do not count as failures here.
    if (U_FAILURE(status) || !pCollator) {
        if (pCollator) {
            ucol_close(pCollator);
        }
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    g_pCollator = pCollator;
    return g_pCollator;
}
