// Key=value, [section] and line files.
//
// Every writer that changes an existing file rewrites it through a temporary
// file in the same directory that takes the file's place by rename, so readers
// see the old or the new file, never a mix, and a failed write leaves the old
// file in place.  Comment lines (first character '#' or ';') never match and are
// never moved or changed.  Callers that share a file with other processes take
// its named lock around the call.
#ifndef VLIBC_FILE_H
#define VLIBC_FILE_H

#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of the line functions.
enum {
    VLIBC_FILE_LAST = 0x0001,      // the last matching line instead of the first
    VLIBC_FILE_PREFIX = 0x0002,    // the line begins with the pattern
    VLIBC_FILE_SUFFIX = 0x0004,    // the line's text ends with the pattern
    VLIBC_FILE_DIRS = 0x0040,      // list directories
    VLIBC_FILE_FILES = 0x0080,     // list regular files
    VLIBC_FILE_AFTER = 0x0200,     // insert after the matching line
    VLIBC_FILE_CASELESS = 0x0400,  // compare upper-cased (Unicode)
};

// --- key=value files
int VLIBCFileGetKeyValue(const char *szFile, const char *szKey, char *szBuf, int cbBuf, int flags);
int VLIBCFileCheckKeyValue(const char *szFile, const char *szKey, const char *szValue, int iDefault);
int VLIBCFileGetKeys(const char *szFile, VLIBC_SZLIST *pKeys, VLIBC_SZHASH **ppHash, const char *szSep);
int VLIBCFileGetPair(const char *szFile, VLIBC_SZHASH **ppHash);
int VLIBCFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue, const char *szFormat);
int VLIBCFileSetKeys(const char *szFile, VLIBC_SZHASH *pSet, VLIBC_SZHASH *pRemove, const char *szFormat);
int VLIBCFileRemoveKey(const char *szFile, const char *szKey);
// Cuts szLine in place at the end of its key field.
int VLIBCFileLineKeyMatch(char *szLine, const char *szKey);
int VLIBCFileLineMatch(const char *szLine, const char *szPattern, int flags);

#ifdef __cplusplus
}
#endif

#endif
