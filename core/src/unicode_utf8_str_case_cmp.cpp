// Caseless comparison of two UTF-8 names: both upper-cased, then ordered by the
// process's collator.
#include <unicode/ucol.h>

#include "unicode_internal.h"
#include "vlibc/unicode.h"
#include "vlibc_internal.h"

VLIBC_UNIT("unicode_utf8_str_case_cmp");

using vlibc::unicode::UBuf;

namespace {

// Upper-case UTF-16 form of a UTF-8 text; 0 or an error code.
int UpperForm(const char *sz, UBuf &tmp, UBuf &out) {
    int rc = vlibc::unicode::ToUtf16(sz, tmp);
    if (rc == 0) {
        rc = vlibc::unicode::ToUpper(tmp.data(), tmp.len, out);
    }
    return rc;
}

}  // namespace

extern "C" int VLIBCUnicodeUTF8StrCaseCmp(const char *szA, const char *szB) {
    if (!szA || !szB) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -2;
    }
    UCollator *pCollator = VLIBCUnicodeCollatorOpen();
    if (!pCollator) {
        return -2;
    }
    UBuf tmp, upperA, upperB;
    int rc = UpperForm(szA, tmp, upperA);
    if (rc == 0) {
        rc = UpperForm(szB, tmp, upperB);
    }
    if (rc != 0) {
        VLIBC_ERR(rc == VLIBC_E_NOMEM ? VLIBC_E_NOMEM : VLIBC_E_SYSTEM);
        return -2;
    }
    switch (ucol_strcoll(pCollator, upperA.data(), upperA.len, upperB.data(), upperB.len)) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}
