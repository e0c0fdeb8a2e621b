// Key=value, [section] and line files.
//
// Every writer that changes an existing file rewrites it through a temporary
// file in the same directory that takes the file's place by rename, so readers
// see the old or the new file, never a mix, and a failed write leaves the old
// file in place; the folder is synced after the rename, so a change reported
// done survives a power loss (a failed folder sync is reported as 0x0B00,
// though the file is changed).  A writer that creates a missing file makes it
// the same way, so a failure leaves no file behind; the in-place append of
// VLIBCFileAddLine cuts a failed append off again.  Readers read a file to its
// end, also where it comes in pieces (/proc, /sys).  Comment lines (first character '#' or ';') never match and are
// never moved or changed.  Callers that share a file with other processes take
// its named lock around the call.
#ifndef VLIBC_FILE_H
#define VLIBC_FILE_H

#include <stdio.h>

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

// --- [section] files
// Checks a line format for key=value pairs: NULL is valid (1); otherwise "%s",
// then "=", then "%s", then a newline, and no conversion but these two "%s"
// (and "%%"): 1, else 0 with 0x4000.
int VLIBCFileCheckFormat(const char *szFormat);
// A header line begins with '[' and its last character that is not white space
// is a ']' other than that first '['.
int VLIBCFileLineIsSection(const char *szLine, int cbLine);
// 1 when the line is "[" szSection "]" followed by white space only; -1 with
// 0x0D00 for a NULL argument.
int VLIBCFileMatchSection(const char *szLine, int cbLine, const char *szSection);
int VLIBCFileEnumSection(const char *szFile, VLIBC_SZLIST **ppList);
// The pairs of the first section of that name; comment lines are skipped.
int VLIBCFileGetSection(const char *szFile, const char *szSection, VLIBC_SZHASH **ppHash);
int VLIBCFileGetSectionValue(const char *szFile, const char *szSection, const char *szKey, char *szValue,
                             int cbValue);
int VLIBCFileAddSection(const char *szFile, const char *szSection, VLIBC_SZHASH *pHash, const char *szFormat);
// Every section of that name is replaced by the hash's pairs (in slot order)
// under the header szNewName (szSection when NULL), or removed without
// bWrite; comment lines of the bodies stay.
int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName, VLIBC_SZHASH *pHash,
                           int bWrite, const char *szFormat);
int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName, VLIBC_SZHASH *pHash,
                        const char *szFormat);
int VLIBCFileSetSectionValue(const char *szFile, const char *szSection, const char *szKey, const char *szValue,
                             const char *szFormat);
int VLIBCFileRemoveSection(const char *szFile, const char *szSection);

// --- line files and file helpers
// A line is written as the caller's text followed by "\n"; the text is data,
// never a format.
int VLIBCFileAddLine(const char *szFile, const char *szPattern, const char *szLine, int flags);
// szLine NULL deletes the matching line.
int VLIBCFileSetLine(const char *szFile, const char *szPattern, const char *szLine, int flags);
int VLIBCFileGetLine(const char *szFile, const char *szPattern, char *szBuf, int cbBuf, int flags);
// Pushes the file in pieces of at most 1023 bytes, each with its newline.
int VLIBCFileReadLines(const char *szFile, VLIBC_SZLIST **ppList);
int VLIBCFileEnumDir(const char *szDir, const char *szPattern, VLIBC_SZLIST **ppList, int flags);
int VLIBCFileExist(const char *szPath);
int VLIBCFileCheckDir(const char *szPath);
int VLIBCFileTouch(const char *szPath);
// szTemplate ends in "XXXXXX" and is changed in place.
FILE *VLIBCFileTempfileOpen(char *szTemplate);
// Thin wrappers: the system call's result; errno tells why, the error state is left alone.
int VLIBCFileRemove(const char *szPath);
int VLIBCFileRename(const char *szOld, const char *szNew);
int VLIBCFileUnlink(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
