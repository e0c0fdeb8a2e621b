// The group database: /etc/group, /etc/group_desc and the LDAP group list in
// three key/value database files under /tmp ("/tmp/.db.group" + a suffix),
// kept like the user database (vexo/user.h).  Member lists are stored as the
// valid, canonically spelled user names of the time of the build.
#ifndef VEXO_GROUP_H
#define VEXO_GROUP_H

#include "vlibc/bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

// Not found: the group is not in the database.
#define VEXO_E_GROUP_NOTFOUND 0x1800

typedef struct VEXO_GROUP_DB {
    VLIBC_BDB *pName;  // upper-cased name -> "name:password:gid:members"
    VLIBC_BDB *pId;    // "%016u" gid -> upper-cased name (duplicates)
    VLIBC_BDB *pDesc;  // upper-cased name -> group_desc line
} VEXO_GROUP_DB;

#define VEXO_GROUP_DB_PREFIX "/tmp/.db.group"
#define VEXO_GROUP_DB_WORK_PREFIX "/tmp/.db.group.tmp"

// As the user database's functions of the same names.
VEXO_GROUP_DB *VEXOGroupDBOpen(void);
void VEXOGroupDBClose(VEXO_GROUP_DB *pDb);
int VEXOGroupDBOpenFile(VEXO_GROUP_DB **ppDb, const char *szPrefix);
int VEXOGroupDBRebuild(void);
int VEXOGroupDBBuild(VEXO_GROUP_DB *pDb);
// 1 when the group exists (szUpperName: the UTF-8 upper-cased name, cchName
// its length); its name as stored is copied into szOut unless cbOut is 0.
// 0 when it does not (0x1800), when the name does not fit (0x0100 is not
// set: the answer is simply no) or the stored entry has no ':' (0x4000, szOut
// emptied); 0x0D00 for bad arguments.
int GroupDBCheckExists(VEXO_GROUP_DB *pDb, const char *szUpperName, int cchName, char *szOut, int cbOut);

// Writes the domain administrator groups as "admin users" of smb.conf's
// [global]: for a domain member the groups of its SID's RIDs 512 and 519 as
// winbind names them (while winbind runs), else "@WORKGROUP\Enterprise
// Admins,@WORKGROUP\Domain Admins"; for any other security the empty value.
// 0, or -1 (0x0100 when the value would not fit 1030 bytes).
int VEXOGroupAddDomainAdminGroup(void);
// The fallback value of VEXOGroupAddDomainAdminGroup for the workgroup, into
// szBuf.  0, or -1 with 0x0100 when it does not fit.
int VEXOGroupGetDefaultDomainAdminGroup(const char *szWorkgroup, char *szBuf, int cbBuf);
// Starts a group list build of all domains when forced or when the domain
// group list is stale.  0, or -1 when a build was needed and did not start.
int VEXOGroupDomainListRefresh(int bForce);

#ifdef __cplusplus
}
#endif

#endif
