// UTF-8 names compared, upper-cased and counted through ICU.
#ifndef VLIBC_UNICODE_H
#define VLIBC_UNICODE_H

#include <unicode/umachine.h>

#ifdef __cplusplus
extern "C" {
#endif

struct UCollator;

// -1 a before b, 0 equal, 1 a after b, -2 error.
int VLIBCUnicodeUTF8StrCaseCmp(const char *szA, const char *szB);
// Length of the upper-case UTF-8 text, or -1.  The text is copied only when it
// fits with its NUL (else szDst becomes ""); cbDst 0 asks for the length only.
int VLIBCUnicodeUTF8StrUpper(const char *szSrc, char *szDst, int cbDst);
int VLIBCUnicodeUTF8StrCountChar(const char *sz);
// Upper-cases into *ppDst (malloc'ed, capacity cchDst units, not NULL), growing
// it when the result and its NUL do not fit.  Length in units, or -1.
int VLIBCUnicodeUTF16StrUpper(const UChar *pSrc, UChar **ppDst, int cchDst);
int VLIBCUnicodeLocaleGet(int fForce, const char **pszLocale);
struct UCollator *VLIBCUnicodeCollatorOpen(void);

#ifdef __cplusplus
}
#endif

#endif
