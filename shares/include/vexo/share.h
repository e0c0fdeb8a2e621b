// Shares: the share record, share names and the share queries.
//
// A share is a shared folder.  Its settings are one section of the SMB
// configuration /usr/vexo/etc/smb.conf and, for fast lookups, one value of
// the share database (vexo/share_db.h); both meet in VEXO_SHARE.  The queries
// here take the smb lock shared (5 s) and read the database, which they
// rebuild from smb.conf when it is stale.
#ifndef VEXO_SHARE_H
#define VEXO_SHARE_H

#include <stdint.h>

#include "vlibc/mresult.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes of the share operations.
enum {
    VEXO_E_SHARE_NAME = 0x1200,          // not a valid share name
    VEXO_E_SHARE_EXISTS = 0x1300,        // a share of that name (in any case) exists
    VEXO_E_SHARE_NOTFOUND = 0x1400,      // no such share
    VEXO_E_SHARE_REMOVE = 0x3900,        // a file could not be removed
    VEXO_E_SHARE_FORMAT = 0x4000,        // a stored share value is malformed
    VEXO_E_SHARE_GUEST_VALUES = 0x8000,  // smb.conf guest values that mean no guest kind
    VEXO_E_SHARE_PATH = 0x9A00,          // a path that is not absolute
    VEXO_E_SHARE_GUEST_KIND = 0xB600,    // a guest kind without any of its bits
    VEXO_E_SHARE_NOT_ON_VOLUME = 0xBE00, // a path that lies on no volume
    VEXO_E_SHARE_NAME_TOO_LONG = 0xC300, // a name in the folder too long for an encrypted share
};

// Status bits of a share (VEXO_SHARE.status).  The two low bits together are
// the encryption state: 0 plain, 2 encrypted and mounted, 3 encrypted and locked.
typedef enum VEXO_SHARE_STATUS {
    VEXO_SHARE_STATUS_LOCKED = 0x1,          // encrypted folder not mounted
    VEXO_SHARE_STATUS_ENCRYPTED = 0x2,
    VEXO_SHARE_STATUS_AUTODECRYPT = 0x4,     // mounted at start-up
    VEXO_SHARE_STATUS_FORBIDDEN = 0x8,       // every member of the users group refused
    VEXO_SHARE_STATUS_SERVICE = 0x10,        // the shared folder of a supported service
    VEXO_SHARE_STATUS_MEDIAINDEX = 0x20,
    VEXO_SHARE_STATUS_FILEINDEX = 0x40,
    VEXO_SHARE_STATUS_EDIT_ACL = 0x80,
    VEXO_SHARE_STATUS_RECYCLE_BIN = 0x100,
    VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY = 0x200,
    VEXO_SHARE_STATUS_HIDE_UNREADABLE = 0x400,
} VEXO_SHARE_STATUS;

// Guest kinds (VEXO_SHARE.fType).
enum {
    VEXO_SHARE_GUEST_READ = 1,   // guests allowed, read-only
    VEXO_SHARE_GUEST_WRITE = 2,  // guests allowed and writable
    VEXO_SHARE_GUEST_NONE = 4,   // no guest access
};

// FTP restrictions (VEXO_SHARE.fFtpDisable).
enum {
    VEXO_SHARE_FTP_NO_LIST = 1,
    VEXO_SHARE_FTP_NO_MODIFY = 2,
    VEXO_SHARE_FTP_NO_DOWNLOAD = 4,
};

// Share kinds of VEXOShareEnum; a share matches when it matches any bit.
enum {
    VEXO_SHARE_KIND_PLAIN = 0x1,    // on no USB or eSATA volume, not encrypted
    VEXO_SHARE_KIND_USB = 0x2,      // a whole USB volume
    VEXO_SHARE_KIND_SATA = 0x4,     // on an eSATA volume
    VEXO_SHARE_KIND_LOCKED = 0x100, // encrypted and locked
    VEXO_SHARE_KIND_MOUNTED = 0x200,// encrypted and mounted
    VEXO_SHARE_KIND_ALL = 0x307,    // 775
};

#define VEXO_SHARE_NAME_MAX_CHARS 32  // code points

// One share: a single heap block, the header followed by the strings.  The
// strings of a record made by VEXOShareAlloc lie at the end of the block in
// the order read list, write list, deny list, path, comment, name, so that the
// name's NUL is the block's last byte; a string that is empty takes no room
// and points at that NUL.  VEXOShareFree releases it.
typedef struct VEXO_SHARE {
    char *szName;       // never empty
    char *szComment;
    char *szPath;       // absolute
    char *szDenyList;   // comma-separated users and "@groups" refused
    char *szWriteList;  // ... with write access
    char *szReadList;   // ... with read-only access
    int32_t fType;        // guest kind, VEXO_SHARE_GUEST_*
    int32_t fBrowseable;  // 1 listed to SMB clients, 0 hidden
    int32_t fFtpDisable;  // VEXO_SHARE_FTP_* bits
    uint32_t status;      // VEXO_SHARE_STATUS bits
    int32_t cbAlloc;      // size of the block as allocated, so that a record is refilled in place
    int32_t cbUsed;       // size of the header and the strings
    int32_t lenEncKey;    // key length of an encrypted share in bytes, 16 or 32
} VEXO_SHARE;

// A new record from a template whose string members point at the caller's
// strings (NULL reads as "": all but name and path may be NULL) and whose
// other members hold the values.  NULL with 0x0D00 (no template, name or
// path; a negative fType, fBrowseable or fFtpDisable; a comment, path or list
// holding a control character other than tab; a path ending in a backslash),
// 0x1200 (the name rule), 0x9A00 (a path not beginning with "/") or 0x0200.
VEXO_SHARE *VEXOShareAlloc(const VEXO_SHARE *pTemplate);
void VEXOShareFree(VEXO_SHARE *pShare);

// 1 for a valid share name: 1 to 32 code points; first byte neither a blank
// nor "-", last byte not a blank; every byte a letter, a digit, ".", "-",
// "_", a blank, or 0x80 and above.  0 otherwise.
int BlVLIBIsShareName(const char *szName);
// The status bits every share of that name carries: 0x80 when the factory
// capability "support_usb_volume" says yes, 0x10 for the shared folder of a
// supported service, 0x20 for photo, video, music and homes (any case).
uint32_t VEXOShareDefaultStatusGet(const char *szName);

// A new record from the key/value pairs of one smb.conf section.  The user
// lists are filtered to the users and groups that exist.  NULL with 0x0D00
// (no name, no pairs, no "path"), 0x0900 (the user or the group database
// cannot be opened) or the codes of VEXOShareAlloc.
VEXO_SHARE *ShareAllocFromConf(const char *szSectionName, VLIBC_SZHASH *pValues);
// The guest kind of the smb.conf values "guest ok" and "writeable": yes/yes 2,
// yes/no 1, no/no 4; -1 with 0x8000 for any other pair, 0x0D00 for NULL.
int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable);
// The two values for a guest kind (bits tested in the order 4, 2, 1).  0, or
// -1 with 0x0D00 (a kind below 1, a missing buffer, a size below 4) or 0xB600.
int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk, int cbWriteable);

// The status as handed to script plug-ins: "normal", "other", "encrypt"
// (locked) or "decrypt" (mounted).  0, or -1 with 0x0D00 or 0x0100.
int VEXOShareStatusTextGet(uint32_t status, char *szBuf, int cbBuf);
// The four low status bits are all clear.
int VEXOShareStatusIsPlain(uint32_t status);
// The four low status bits equal 3.
int VEXOShareStatusIsLocked(uint32_t status);

// --- queries over the share database, under the smb lock (shared, 5 s) ---

// The share of that name in any case into *ppShare (NULL: a new record; else
// the caller's, grown when needed); the caller frees it.  0, or -1 with
// 0x0D00, 0x0400 (lock busy), 0x0900 (database), 0x1400.
int VEXOShareGet(const char *szName, VEXO_SHARE **ppShare);

// The share that the share-right map /usr/vexo/etc/share_right.map keeps for a removable-disk
// volume, by its key (a section of the map; a section with a "guid" value stands for the section
// that value names).  1 with a new record in *ppShare when the share database has no share of
// that name, 2 (0x1300) when it has one: free it with VEXOShareFree.  0 when the map has no such
// entry, -1 on failure (0x0D00 a NULL or empty key or a NULL out pointer; 0x4000 a "guid" that
// names another redirect or its own section: one redirect is followed, never more; the codes
// of the section reader and of the record); *ppShare (NULL, or a record, which is freed) holds
// nothing after a result below 1.
int VEXOShareMapGet(const char *szKey, VEXO_SHARE **ppShare);
// Appends to *ppList the names of the shares of the given kinds
// (VEXO_SHARE_KIND_* bits, 1 to 775) in database key order: their number, or
// -1 (0x0D00, 0x0400, 0x0900).  Kinds outside 1 to 775 give 0 with 0x0D00.
int VEXOShareEnum(VLIBC_SZLIST **ppList, int kinds);
// Attribute kind of VEXOShareGetByAttrStr: an absolute path.
#define VEXO_SHARE_ATTR_PATH 1
// The first share in key order whose path is the attribute or a parent
// folder of it.  0, or -1 with 0x0D00, 0x0400, 0x0900, 0x1400.
int VEXOShareGetByAttrStr(const char *szShareAttr, int attrKind, VEXO_SHARE **ppShare);
// The path of a share into szBuf, cut to cbBuf.  0, or -1 (0x0D00, or the
// codes of VEXOShareGet).
int VEXOSharePathGet(const char *szName, char *szBuf, int cbBuf);
// The root of the volume that holds a share path (/volume1,
// /volumeUSB1/usbshare1-1 ...) into szVolPath, cut to sizeVolPath.  0, or -1
// with 0xBE00 (on no volume) or 0x0D00.
int VEXOShareNamePathGet(const char *szSharePath, char *szVolPath, int sizeVolPath);
// 1 an existing directory, 0 missing or not a directory, -1 a symbolic link
// (never followed, 0x0300), another stat failure (0x2700), or with 0x0D00 a
// path missing, shorter than 2 bytes or not absolute.
int VEXOShareCheckFolderState(const char *szPath);
// 1 when the share is a whole USB volume (its path is the root of a volume
// under /volumeUSB); 0 otherwise, also when it cannot be read.
int VEXOShareIsUSB(const char *szName);
// 1 when the share's path lies under /volumeSATA; 0 otherwise.
int VEXOShareIsSATA(const char *szName);
// The paths of a share's file-index database and queue: streams of the share
// folder in the per-file-folder layout.  The length written, or -1.
int VEXOShareFindexDBPathGet(const char *szName, char *szOutDBPath, int cbOutLen);
int VEXOShareFindexQueuePathGet(const char *szName, char *szOutQuenePath, int cbOutLen);

// 1 when an absolute path lies in the recycle bin of the share that holds it
// (a share's "#recycle", or that of a user's folder in "homes"), else 0
// (with 0x0D00 for a path not absolute, shorter than 2 bytes or in no share).
int VEXOShareIsShareRecycle(const char *szPath);


// --- the share-right map of removable-disk shares ---
//
// /usr/vexo/etc/share_right.map keeps the settings of the shares on USB and
// eSATA disks, so that a share comes back as it was when its disk does.  A
// settings section, named by the share or by a disk identifier, holds the
// share's smb.conf keys, "display name" (the share name) and "indexed"; a
// redirect section, named by the share, holds only "guid", the name of the
// settings section.
#define VEXO_SHARE_RIGHT_MAP "/usr/vexo/etc/share_right.map"

// The kind of a share name (a VEXO_SHARE_NAME_KIND_* value, or -1 for NULL).
enum {
    VEXO_SHARE_NAME_KIND_PLAIN = 0,
    VEXO_SHARE_NAME_KIND_SERVICE = 0x01,   // the shared folder of a supported service
    VEXO_SHARE_NAME_KIND_RESERVED = 0x02,  // a reserved section, or a name no share may have
    VEXO_SHARE_NAME_KIND_EXTERNAL = 0x08,  // every share of a model without internal disks
    VEXO_SHARE_NAME_KIND_USB = 0x0A,       // "usbshare..." or "usbbackup"
    VEXO_SHARE_NAME_KIND_SATA = 0x12,      // "satashare..." or "satabackup"
};
int VEXOShareNameKindGet(const char *szName);
// 1 when the share of that name belongs in the map: its kind has bit 0x10 or
// 0x08, or the model drives expansion units.  Else 0.
int VEXOShareNameIsRemovable(const char *szName);

// Writes the map entry of the share szName from its smb.conf section, after
// smb.conf has been written.  With a record whose name differs, the entry
// moves to the record's name; with a disk identifier the settings go to the
// section of that name and szName becomes a redirect to it.  0 (also when the
// share does not belong in the map), or -1 (0x0D00; 0x2000 no smb.conf
// section; 0x0900 the map cannot be created; the writers' codes).
int VEXOShareMapSet(const char *szName, const VEXO_SHARE *pShare, const char *szGuid);

// --- recycle bins ---

// Switches the recycle bin of a share (status bit 0x100), or with "home" (any
// case) that of the user homes (the setting enable_homeshare_recyclebin).
// 0, or -1 (0x0D00, or the codes of the share query and the share setter).
int VEXOShareRecycleStatusSet(const char *szShare, int on);
// Sets the administrators-only bit (0x200) of a share's recycle bin when it
// differs from on; nothing for "home".  0 or -1.
int VEXOShareRecycleAdminOnlySet(const char *szShare, int on);
// The one-time upgrade of the old global switch cifs_recycle_bin_enabled:
// when it reads yes, the recycle bin of the homes and of every share is
// switched on; the key is then removed.  0, or -1 at the first share that
// fails (the key stays).
int VEXOShareRecycleBinUpgrade(void);

// --- changing and deleting shares ---

struct VEXO_COPY_OPTION;
// Creates the share (szCurName NULL) or makes the share szCurName the record:
// new settings, a new name, a new path on the same or another volume (the
// data moves through @tmp with the copy options, NULL for none), encryption
// of a plain share or its permanent decryption; everything that names the
// share follows, and the "share_set" plug-ins run before and after.  The
// caller keeps the record; its status gains the default bits of its name, and
// an encrypted record may take the current key length.  0 or -1 (0x0D00,
// 0x1200, 0x1300, 0x1400, 0x0400, 0x0900, 0x0600 no path, 0x8300, 0x8400,
// 0x9A00 something mounted inside, 0xC300, 0xBE00, the codes of the steps).
int VEXOShareSet(const char *szCurName, VEXO_SHARE *pShare, const struct VEXO_COPY_OPTION *pOption);
// Switches file indexing of a share on (mode 1: a fresh index database, the
// share queued for a full index, the daemon told) or off (any other mode: the
// daemon told, the database and the queue removed).  Shares on USB and eSATA
// volumes are refused.  0, or -1 (0x0D00, 0xD100 not supported, the codes of
// the share query and of the steps).
int VEXOShareFindexSet(int mode, const char *szName);
// 1 when the volume that holds the path is mounted and writable, or is a USB
// or eSATA volume; else 0 with 0x8300 (not mounted), 0x8400 (read-only) or the
// code of the volume lookup.
int VEXOShareVolWritableCheck(const char *szPath);
// Writes 0 to the md attribute "writebio" of the RAID 5 and 6 arrays under
// the volume of a share path, before an encrypted share is written there;
// nothing on units with USB volumes.  0, or -1 (0x0D00, 0xBE00, no
// space for the volume, a write that failed).
int VEXOShareWriteBioSet(const char *szSharePath);
// The callback of the file-tree walk (nftw) before a share is encrypted:
// stops the walk (1, with 0xC300 and an event-log entry) at the first file or
// folder whose name is longer than 143 bytes; 0 goes on.
struct stat;
struct FTW;
int VEXOShareNameLenCheck(const char *szPath, const struct stat *pStat, int type, struct FTW *pFtw);
// Deletes the shares named, with their folders when bCleanData is 1, one code
// per share in *ppResult (sized to the count).  0 when at least one was
// deleted and no clean-up failed, else -1; 0 at once for a count of 0.
int VEXOShareDelete(const char *const *pszNames, int count, int bCleanData, VLIBC_MRESULT **ppResult);

#ifdef __cplusplus
}
#endif

#endif
