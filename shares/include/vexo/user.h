// Users and the user database.
//
// The user database caches the account files in six key/value database files
// under /tmp ("/tmp/.db.user" + a table suffix), one per source: /etc/passwd
// (name and uid tables), /etc/shadow, /etc/vexouser.conf (misc),
// "/usr/vexo/etc/private/smbpasswd" (smb) and /etc/vexoappprivilege.conf.
// Whichever process finds it missing or stale at an open rebuilds it under a
// work name of its own and moves the new files over the live ones by rename;
// the replaced files are flagged deprecated so that a holder reopens.  Local
// users are read from it; domain ("DOM\user") and LDAP ("user@domain") users
// come from the C library's name service.  The tables are root's files: the
// shadow and smb tables mode 0600, the others 0644.
#ifndef VEXO_USER_H
#define VEXO_USER_H

#include <stdint.h>
#include <stddef.h>
#include <sys/types.h>

#include "vexo/wins.h"
#include "vlibc/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

// Name kinds, from the name's characters alone.
enum {
    VEXO_USER_NAME_LOCAL = 0x1,   // neither a backslash nor '@'
    VEXO_USER_NAME_DOMAIN = 0x2,  // holds a backslash
    VEXO_USER_NAME_LDAP = 0x8,    // holds '@' and no backslash
    VEXO_USER_NAME_ALL = 0xB,
};

// Codes of the account layer.
enum {
    VEXO_E_USER_NONAME = 0x1A00,    // a stored line with an empty name
    VEXO_E_USER_NOTFOUND = VEXO_E_NOUSER,
    VEXO_E_USER_NSS = 0x2A00,       // the name service failed
    VEXO_E_USER_FORMAT = 0x4000,    // a malformed line, number or list item
};

// One user: a single heap block (VEXOUserFree), the strings packed behind the
// header.  A string that was not given reads as "".
typedef struct VEXO_USER {
    char *szName;
    char *szPassword;     // the shadow password; "" when none
    uint32_t uid;         // 0xFFFFFFFF for LDAP users read from the cache
    uint32_t gid;
    char *szDescription;  // the comment field, escapes decoded for local users
    char *szHome;
    char *szShell;
    int32_t expireDay;    // days since 1970-01-01, -1 when none
    int32_t bPasswordAged;
    char *szExtra;        // the third field of the user's /etc/vexouser.conf line
    int32_t nameType;     // VEXO_USER_NAME_*
    int32_t extraNumber;  // the second field of that line, 0 when none
    size_t cbAlloc;       // the block's size, so that a record is refilled in place
} VEXO_USER;

// An open user database.  A table may be NULL while it is opened or rebuilt.
typedef struct VEXO_USER_DB {
    VLIBC_BDB *pName;          // upper-cased name -> passwd line
    VLIBC_BDB *pUid;           // "%016u" uid -> upper-cased name (duplicates)
    VLIBC_BDB *pSmb;           // upper-cased name -> smbpasswd line
    VLIBC_BDB *pMisc;          // upper-cased name -> vexouser.conf line
    VLIBC_BDB *pShadow;        // upper-cased name -> shadow line
    VLIBC_BDB *pAppPrivilege;  // upper-cased name -> packed list of privileges
} VEXO_USER_DB;

#define VEXO_USER_DB_PREFIX "/tmp/.db.user"
#define VEXO_USER_DB_WORK_PREFIX "/tmp/.db.user.tmp"

// The kind of a name (VEXO_USER_NAME_*), 0 for NULL or "".
int VEXOUserNameTypeGet(const char *szName);
// Fills *ppUser (NULL: a new block; else the caller's record, grown in place
// when needed) with the given strings (NULL: "") and numbers; the kind comes
// from the name, the extra number is 0.  The name must be non-empty and no
// string may lie inside the record being refilled (0x0D00).  0, or -1 (a
// record that could not grow is freed and *ppUser cleared).
int VEXOUserAlloc(VEXO_USER **ppUser, const char *szName, const char *szPassword, uint32_t uid, uint32_t gid,
                  const char *szDescription, const char *szHome, const char *szShell, int expireDay,
                  int bPasswordAged, const char *szExtra);
void VEXOUserFree(VEXO_USER *pUser);

// The user of that name: local users from the user database (under the
// account lock, shared, 5 s), domain and LDAP users from the name service.
// 0 and the record (new, or *ppUser refilled), or -1 (0x1D00 not found,
// 0x0400 lock busy, 0x0900 database, 0x0200, 0x2A00, 0x4000).
int VEXOUserGet(const char *szUserName, VEXO_USER **ppUser);
// The user of that uid: a local user from the database, else the name service.
int VEXOUserGetByUid(uid_t uid, VEXO_USER **ppUser);
// The LM and NT hashes of the user's smbpasswd line as text; both sizes must be 33.
int VEXOUserSmbHashGet(const char *szUserName, char *szLM, int cbLM, char *szNT, int cbNT);
// 1 when an account that expires on that day has expired by now (the zone of
// /etc/TZ, which is put into the environment as TZ), 0 when not or for a day < 0.
int VEXOUserCheckExpired(int expireDay);
// 1 expired, 0 not, -1 when the user cannot be read.
int VEXOUserIsExpired(const char *szUserName);

struct VEXO_GROUP_DB;
// Filters a comma-separated list of users and "@groups" into the names that
// exist, as stored, joined with ',' into *pszOut (grown as needed, at least 1
// byte; "" when nothing is kept).  "nobody" and repeated names are dropped;
// domain names count only when the host is a domain member with SMB enabled.
// A group needs pGroupDb (else 0x4000).  0, or -1.
int VEXOUserGetValidUserList2(const char *szList, char **pszOut, int *pcbOut, struct VEXO_GROUP_DB *pGroupDb,
                              VEXO_USER_DB *pUserDb);
// The same for a NULL-terminated array of names, over the live database.
int VEXOUserGetValidUserList(const char **pszNames, char **pszOut, int *pcbOut);
// The stored form of a login name: local and LDAP names from the user
// database, domain names from the domain user database.  0, or -1 and "".
int USERGetRealUsername(const char *szName, char *szBuf, int cbBuf);
// The acting user's name for log lines, in a static 256-byte buffer that the
// next call overwrites: $USERNAME, else the effective uid's user; "root" is
// given as "SYSTEM"; "" when it cannot be told.
const char *VEXOLogUserNameGet(void);

// The live database, opened, tested and rebuilt or reopened when stale; NULL
// when it cannot be had.  Close it with VEXOUserDBClose.
VEXO_USER_DB *VEXOUserDBOpen(void);
// Opens the tables under szPrefix into a new handle, creating and building
// them when some are missing (never under the live prefix, whose files other
// processes read): 0 opened, 1 built, -1.  On success *ppDb is closed and
// replaced; on failure it is left alone.
int VEXOUserDBOpenFile(VEXO_USER_DB **ppDb, const char *szPrefix);
// Builds the database under the work prefix and renames it over the live one.
// Runs as uid 0 (switching the effective uid when the process may); -1 with
// 0x0300 when it cannot.
int VEXOUserDBRebuild(void);
// Fills the tables of a handle opened for writing from the sources.
int VEXOUserDBBuild(VEXO_USER_DB *pDb);
void VEXOUserDBClose(VEXO_USER_DB *pDb);

#ifdef __cplusplus
}
#endif

#endif
