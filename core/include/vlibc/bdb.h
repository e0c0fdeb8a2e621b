// Key/value database files: B-tree files opened through the db 1.85 interface.
//
// Every value is scrambled on its way into the file and unscrambled on its way
// out (the database table set of the scrambler); keys are stored as given.
// Keys that begin with '#' belong to the library: sync times, the deprecation
// flag and stored string lists.  A cursor read can be told to skip them.
//
// Buffers filled by get and cursor reads are the caller's heap buffers: pass
// the address of a buffer pointer (NULL or a malloc() block) and the address
// of its size.  The buffer is grown to at least the stored length and the size
// comes back as the number of bytes delivered.  After an empty field (size 0)
// the next read into the same buffer puts a fresh block in its place.
// VLIBCBdbDataFree frees one.
#ifndef VLIBC_BDB_H
#define VLIBC_BDB_H

#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct __db;  // the db 1.85 handle (DB of <db_185.h>)

typedef struct VLIBC_BDB {
    struct __db *db;  // the B-tree handle
    int cursorType;   // step of the next cursor read, VLIBC_BDB_CURSOR_*
} VLIBC_BDB;

// Cursor steps.
enum {
    VLIBC_BDB_CURSOR_CURRENT = 1,  // the first record at or after the key in the caller's key buffer
    VLIBC_BDB_CURSOR_FIRST = 2,
    VLIBC_BDB_CURSOR_LAST = 3,
    VLIBC_BDB_CURSOR_NEXT = 4,     // the step after opening
    VLIBC_BDB_CURSOR_PREV = 5,
};

// Error codes of the database files.
enum {
    VLIBC_E_BDB_NOSPACE = 0x2900,   // no space left on the device
    VLIBC_E_BDB_IO = 0x6C00,        // an I/O error
    VLIBC_E_BDB_READONLY = 0x8400,  // a read-only file system
    VLIBC_E_BDB_INTR = 0xA700,      // interrupted
    VLIBC_E_BDB_FORMAT = 0xB100,    // not a valid database file, or damaged pages
    VLIBC_E_BDB_GET = 0xB200,       // a lookup or cursor step failed
    VLIBC_E_BDB_PUT = 0xB300,       // storing a record failed
    VLIBC_E_BDB_DEL = 0xB400,       // deleting a record failed
    VLIBC_E_BDB_END = 0xB500,       // the cursor has no further record
};

// Opens (flags as for open(2); new files get mode 0666 before the umask) a
// B-tree file; a nonzero fDup allows duplicate keys.  A file that the db
// library refuses as no valid database is removed and reported with
// VLIBC_E_BDB_FORMAT: opening again with O_CREAT then makes a fresh one.  A
// file whose pages look damaged is never read (reading it could crash the
// process); as another handle's writer may be flushing it page by page, it is
// left in place and reported with VLIBC_E_BDB_FORMAT too.  A caller that
// rebuilds such a table opens it with O_TRUNC.
VLIBC_BDB *VLIBCBdbOpen(const char *szPath, int flags, int fDup);
// Flushes and closes the file and frees the handle in every case; -1 (with the
// code of the failure) when the flush or the close failed.
int VLIBCBdbClose(VLIBC_BDB *pBdb);
// Writes what the handle holds in its cache to the file, so that other handles
// of the file (in this process too) read it as this one does; the file is not
// synced to the disk.  0, or -1 with the code of the failure.
int VLIBCBdbFlush(VLIBC_BDB *pBdb);
// The value stored under the key; VLIBC_E_NOTFOUND when there is none (the
// buffer is then left alone).  With duplicates, the first of them.
int VLIBCBdbGet(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, void **ppData, size_t *pcbData);
// As VLIBCBdbGet, for a caller that needs only the start of the value: at most
// cbBuf of its first bytes are unscrambled into the caller's buffer (cbBuf 0:
// none, the key's presence alone), and *pcbValue is set to the whole value's
// length.  The rest of the value is not unscrambled.
int VLIBCBdbGetHead(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, void *pBuf, size_t cbBuf, size_t *pcbValue);
// Stores the pair.  A key beginning with '#' replaces all records of that key;
// other keys are added, so with duplicates allowed they may repeat.
int VLIBCBdbSet(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pData, size_t cbData);
// Stores the pair only when no record of the key is there: 0 stored, 1 when
// the key is there already (nothing changed, no code set), -1 on failure.  The
// test and the store are one step of the db library.
int VLIBCBdbAdd(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pData, size_t cbData);
// Deletes all records of the key; VLIBC_E_NOTFOUND when there is none.
int VLIBCBdbDelete(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey);
int VLIBCBdbCursorSetType(VLIBC_BDB *pBdb, int type);
// Steps the cursor as the handle's cursorType says and delivers the record's
// key and value; VLIBC_E_BDB_END past the last (or before the first) record.
// A delivered record leaves cursorType as it was.  With a nonzero
// fSkipSpecial, records whose key begins with '#' are stepped over, and a
// first, last or current step turns into next, previous and next in the handle.
int VLIBCBdbCursorGet(VLIBC_BDB *pBdb, int fSkipSpecial, void **ppKey, size_t *pcbKey, void **ppData,
                      size_t *pcbData);
void VLIBCBdbDataFree(void *pData);

// The configuration sync time, a 32-bit little-endian value.
int VLIBCBdbConfSyncTimeSet(VLIBC_BDB *pBdb, time_t t);
// Reads it into a new heap buffer (*ppData must be NULL on entry).
int VLIBCBdbConfSyncTimeGet(VLIBC_BDB *pBdb, void **ppData);
// 1 when the stored sync time differs from t, 0 when it is t, -1 when there is
// none or it cannot be read.
int VLIBCBdbIsNeedToRebuild(VLIBC_BDB *pBdb, time_t t);
// Records the modification time of szFile under "#VEXO@SYNC@TIME@" + szFile.
int VLIBCBdbFileSyncTimeSet(VLIBC_BDB *pBdb, const char *szFile);
int VLIBCBdbDeprecatedSet(VLIBC_BDB *pBdb, int flag);
// The stored flag, or -1 when there is none or it cannot be read.
int VLIBCBdbDeprecatedGet(VLIBC_BDB *pBdb);

// VLIBCBdbOpen for files whose mode the caller decides: a file that this call
// creates gets exactly mode (the umask does not apply); an existing file keeps
// its mode and change time.  With O_CREAT | O_EXCL the call creates the file
// or fails with 0x0900: an entry already at the path (a file or a link) is
// never opened.
VLIBC_BDB *VLIBCBdbOpenMode(const char *szPath, int flags, int fDup, mode_t mode);

// A second handle, read-only, of the file that pBdb has open (opened from
// szPath, fDup as for it), for a run of lookups: the db library maps a file
// it reads alone into memory, where a read-write handle copies each page
// through its own cache.  The file is not checked again, being the one pBdb
// opened and checked; what pBdb has changed and not yet flushed is not seen.
// NULL (0x0900) when szPath no longer names that file or does not open.
// VLIBCBdbClose closes it.
VLIBC_BDB *VLIBCBdbOpenReader(VLIBC_BDB *pBdb, const char *szPath, int fDup);

// Between VLIBCBdbScratchBegin and VLIBCBdbScratchEnd (the pairs nest) the db
// library does not sync files to the disk, for files that are rebuilt from
// their sources whenever they are found missing, stale or damaged, and that
// other processes come to see by a rename, not through the disk: caches built
// under a work name.  Their writes still reach the files, and a failed write
// still fails the call that made it.
void VLIBCBdbScratchBegin(void);
void VLIBCBdbScratchEnd(void);

// The file at szPath was just written and closed by this process: the next
// open of the file, while it is still as it is now (same file, size and time
// stamps), takes it as sound without reading it through.  0, or -1 when the
// file cannot be stat'ed.
int VLIBCBdbTrustOnce(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
