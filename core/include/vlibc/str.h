// String helpers and base64.
//
// Bounded operations take a destination and its size and refuse (0x0100)
// rather than truncate, except where said otherwise.
#ifndef VLIBC_STR_H
#define VLIBC_STR_H

#include <stddef.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// ASCII lower case; szDst NULL or equal to szSrc works in place (szSrc must then be writable).
char *VLIBCStrCaseLower(const char *szSrc, char *szDst, int cbDst);
// Trims tab, LF, CR and blank and one pair of enclosing double quotes; szDst NULL: in place.
int VLIBCStrTrimSpace(char *szSrc, char *szDst);
int VLIBCStrDecodeColon(const char *szSrc, char *szDst, int cbDst);
int VLIBCStrBackslashEscape(const char *szSrc, char *szDst, int cbDst);
// Replaces the first occurrence; szDst NULL: in place in szSrc (cbDst its buffer size).
// 1 replaced, 0 pattern absent (nothing written), -1.
int VLIBCStrReplace(char *szSrc, const char *szPattern, const char *szReplace, char *szDst, int cbDst);
int VLIBCStrDelete(char *szSrc, const char *szPattern, char *szDst, int cbDst);
int VLIBCStrSep(const char *szSrc, const char *szDelim, VLIBC_SZLIST **ppList);
int VLIBCStrTok(const char *szSrc, const char *szDelim, VLIBC_SZLIST **ppList);
char *VLIBCStrTokNext(char **ppszCursor, const char *szDelim);
int VLIBCStrSepPair(const char *szText, VLIBC_SZLIST **ppList);
int VLIBCStrCat(char **pszStr, int *pcbAlloc, const char *szText);
char *VLIBCStrGet(const char *szFormat, ...) __attribute__((format(printf, 1, 2)));
char *VLIBCStrSet(char *szBuf, int *pcbAlloc, int *pcchLen, const char *szFormat, ...)
    __attribute__((format(printf, 4, 5)));
void VLIBCStrFree(char *sz);
int VLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed);
void *VLIBCReallocOrFree(void *p, size_t cb);

// 1 when all of the data (with fStopAtNul: up to a group that begins with a NUL
// byte) is encoded; 0 for a NULL argument or when szDst cannot hold the whole
// text and its NUL.  szDst is zero-filled and always NUL-terminated.
int VEXOEncodingBase64Encode(const void *pData, int cbData, char *szDst, int cbDst, int fStopAtNul);
// 1 when every character was decoded, else 0 (bad character, short destination,
// a single character left over); *pcbDst goes in as the room, comes back as the
// bytes written.
int VEXOEncodingBase64Decode(const char *szText, int cchText, void *pDst, int *pcbDst);
// Both encode into one static 3072-byte buffer that the next call overwrites;
// NULL when the text would not fit in it.
const char *VEXOEncodingBase64EncodeStr(const void *pData, int cbData);
const char *VEXOEncodingBase64EncodeBuf(const void *pData, int cbData);

#ifdef __cplusplus
}
#endif

#endif
