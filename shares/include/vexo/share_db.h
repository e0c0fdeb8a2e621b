// The share database: a cache of smb.conf in one key/value database file,
// /tmp/.db.vexoshare.3827, root's, mode 0644.
//
// Keys: a share's name upper-cased (UTF-8, locale-aware) with its NUL, so two
// names that differ only in case share a key; "#GLOBAL", "#HOME" and
// "#PRINTERS" for the reserved sections (a packed string list: the section
// name as read, then its lines); the library's own "#VEXO@DEPRECATED" and
// "#VEXO@SYNC@TIME" (smb.conf's modification time that the file mirrors).
//
// A share's value is its record as the 32-bit appliance stored it, all words
// 32-bit little-endian: 0; the offsets (counted from byte 4) of the name,
// comment, path, deny, write and read lists; fType, fBrowseable, fFtpDisable,
// status; the value's length; the image's length (the value's less 4, its
// header counted as 52 bytes); lenEncKey; from byte 56 the strings read list,
// write list, deny list, path, comment, name, each with its NUL (an empty
// string's offset is that of the name's NUL, the last byte).
//
// Readers open the file, and rebuild it from smb.conf when it is missing,
// 8191 bytes or less, not root's alone, or mirrors another modification time
// of smb.conf: into "/tmp/.db.vexoshare.tmp.<pid>", created exclusively and
// renamed over it; the replaced file is flagged deprecated, so that a process
// still holding it reopens at its next check.  The callers hold the smb lock:
// shared to read, exclusive to change shares and write smb.conf.  A process
// of another user, which may not open root's lock files, reads without it:
// root's changes reach the file as a changed copy renamed over it, and such
// a reader reads a copy of its own of the file.
#ifndef VEXO_SHARE_DB_H
#define VEXO_SHARE_DB_H

#include <stdio.h>

#include "vexo/share.h"
#include "vlibc/bdb.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_SHARE_DB_PATH "/tmp/.db.vexoshare.3827"
#define VEXO_SHARE_DB_WORK_PATH "/tmp/.db.vexoshare.tmp"
#define VEXO_SHARE_SMB_CONF "/usr/vexo/etc/smb.conf"
#define VEXO_SHARE_SMB_CONF_TMP "/usr/vexo/etc/smb.conf.tmp"

// The byte size of a stored share value's fixed part, and of the record
// header it counts.
#define VEXO_SHARE_DB_VALUE_HEADER 56
#define VEXO_SHARE_DB_IMAGE_HEADER 52

// An open share database.
typedef struct VEXO_SHARE_DB {
    VLIBC_BDB *pBdb;
} VEXO_SHARE_DB;

// Section types of smb.conf.
enum {
    VEXO_SHARE_SECTION_SHARE = 0,
    VEXO_SHARE_SECTION_RESERVED = 1,  // global, home, printers (any case)
};

// Opens the database at szPath into *ppDb (closing what it held): 0 an
// existing file, 1 a new file created and filled from smb.conf (never at the
// default path, which is rebuilt and opened instead), -1.
int VEXOShareDBOpen(VEXO_SHARE_DB **ppDb, const char *szPath);
// The default database, checked (and rebuilt or reopened) when it was opened
// as existing, whatever the check gave; NULL when it cannot be opened.
VEXO_SHARE_DB *VEXOShareDBOpenDefault(void);
// 0 current, 1 rebuilt or reopened (*ppDb replaced), -1.
int VEXOShareDBCheckAndRebuild(VEXO_SHARE_DB **ppDb);
// Builds a fresh database at the work path and renames it over the default
// file.  0, or -1 (0x0900, 0x0300, 0x2800).
int VEXOShareDBRebuild(void);
// Fills an open database from smb.conf and stores the stream's modification
// time as the sync time; sections that cannot be stored are logged and left
// out.  0, or -1.
int VEXOShareDBBuild(FILE *fp, VEXO_SHARE_DB *pDb);
// Stores one parsed section: a reserved section's list, or a share made from
// the pairs.  0, or -1 (an empty section; 0x2200 for another type).
int ShareDBSetOne(VEXO_SHARE_DB *pDb, VLIBC_SZLIST *pReserved, VLIBC_SZHASH *pShare, const char *szSectionName,
                  int secType);
// The name of a header line: the text after the first "[" cut at its last
// "]" (or its last character dropped when it has none), cut to cbBuf.  0, or
// -1 with 0x0D00.
int VEXOShareParseSectionName(const char *szLine, char *szBuf, int cbBuf);
// VEXO_SHARE_SECTION_*, -1 for NULL.
int VEXOShareSectionTypeGet(const char *szSectionName);
// 0, or -1 (0x0D00 for NULL; the close's code).
int VEXOShareDBClose(VEXO_SHARE_DB *pDb);

// The share of that name in any case into *ppShare (allocated or grown).
// 0, or -1 with 0x1400 when there is none.
int VEXOShareDBGet(VEXO_SHARE_DB *pDb, const char *szName, VEXO_SHARE **ppShare);
// Stores a record (checked again as VEXOShareAlloc checks it) under its
// name; with szOldName the old key goes (a rename), without it an existing
// key fails with 0x1300.  0, or -1.
int VEXOShareDBSet(VEXO_SHARE_DB *pDb, const char *szOldName, const VEXO_SHARE *pShare);
// 0, or -1 (0x2000 when the key is absent).
int VEXOShareDBDelete(VEXO_SHARE_DB *pDb, const char *szName);
// 1 when the key (upper-cased; cbKey counts its NUL) exists, 0 with 0x1400.
int VEXOShareDBCheckExists(VEXO_SHARE_DB *pDb, const char *szUpperKey, int cbKey);

// The stored value of a record (see above): a malloc() block whose length is
// its 32-bit word at byte 44.  NULL with 0x0D00 or 0x0200.
void *VEXOShareDBPack(const VEXO_SHARE *pShare);
// The record of a stored value of cbValue bytes into *ppShare (allocated, or
// the caller's grown when too small).  -1 with 0x4000 for a value shorter
// than 56 bytes, whose length word differs from cbValue, with an offset
// outside its strings or without a final NUL; 0x0200 (*ppShare is then
// freed and cleared).
int VEXOShareDBUnPack(const void *pValue, int cbValue, VEXO_SHARE **ppShare);

// The next share record of the cursor walk (a fresh handle starts at the
// first): 0, or -1 at the end (0xB500) or on failure.
int VEXOShareDBCursorGet(VEXO_SHARE_DB *pDb, VEXO_SHARE **ppShare);

// A filter of the enumeration: begin and end both present or both absent.
typedef struct VEXO_SHARE_ENUM_FILTER VEXO_SHARE_ENUM_FILTER;
struct VEXO_SHARE_ENUM_FILTER {
    // Nonzero ends the enumeration with -1.
    int (*begin)(VEXO_SHARE_ENUM_FILTER *pFilter, void *pArg);
    // 0 when the share is accepted.
    int (*match)(VEXO_SHARE_ENUM_FILTER *pFilter, const VEXO_SHARE *pShare, int flags);
    void (*end)(VEXO_SHARE_ENUM_FILTER *pFilter);
};
// Pushes the names of the accepted shares to *ppList in key order, from the
// first key: their count, or -1.
int VEXOShareDBEnumInternal(VEXO_SHARE_DB *pDb, VLIBC_SZLIST **ppList, VEXO_SHARE_ENUM_FILTER *pFilter, void *pArg,
                            int flags);
// VEXOShareGetByAttrStr on an open database.
int VEXOShareDBGetByAttrStr(VEXO_SHARE_DB *pDb, const char *szAttr, int attrKind, VEXO_SHARE **ppShare);

// Writes smb.conf from the database: the reserved sections, then one section
// per share, through smb.conf.tmp and a rename; then stores the written
// file's modification time as the sync time.  The caller holds the smb lock
// exclusively.  0, or -1 (smb.conf unchanged, unless only storing the sync
// time failed).
int VEXOShareDBDump(VEXO_SHARE_DB *pDb);
// Refuses a share to everybody while its data is rebuilt: sets the forbidden
// bit in the record, stores it under szCurName, rewrites smb.conf, waits one
// second and reloads the file services.  The caller holds the smb lock
// exclusively.  0, or -1 when storing or rewriting fails.
int VEXOShareBlock(VEXO_SHARE_DB *pDb, VEXO_SHARE *pShare, const char *szCurName);
// Rewrites a comma-separated list in its own buffer without repeated names:
// 1 done, 0 an empty list, -1 (0x0D00, 0x0200).
int RemoveSameUsers(char *szUserList);

#ifdef __cplusplus
}
#endif

#endif
