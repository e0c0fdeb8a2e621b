// Windows domain membership and the domain lookups that the account caches ask.
#ifndef VEXO_WINS_H
#define VEXO_WINS_H

#ifdef __cplusplus
extern "C" {
#endif

struct VLIBC_BDB;  // a key/value database file, vlibc/bdb.h
struct sqlite3;

// The SMB configuration whose [global] section tells the domain membership.
#define VEXO_SMB_CONF "/usr/vexo/etc/smb.conf"
// The database of domain users: one table per domain, rows of qualified names.
#define VEXO_DOMAIN_USER_DB "/usr/vexo/etc/private/.db.domain_user"

// A user that is not there (also the account caches' code).
#define VEXO_E_NOUSER 0x1D00

// Reads [global] of smb.conf: the realm when "security" is "ads", otherwise the
// workgroup, copied into szBuf (zero-filled; cut to cbBuf - 1 bytes, so always
// terminated); *pInDomain is 1 for security "domain" or "ads", else 0;
// *pSambaOn (when not NULL) tells WINIIsSambaEnabled.  0, or -1.
int WINIQuery1(char *szBuf, int cbBuf, int *pInDomain, int *pSambaOn);
// 1 when "runsamba" in /etc/vexoinfo.conf reads exactly "yes" (read under the
// settings lock, shared, 10 s; a busy lock gives 0), else 0.
int WINIIsSambaEnabled(void);

// The expiry record of an account cache: "#VEXO@EXPIRE@TIME" (17 bytes, no
// NUL), a 32-bit little-endian time.  *ppData (NULL on entry) receives a new
// heap buffer of the 4 bytes, freed by the caller with VLIBCBdbDataFree.  0, or -1 with
// the reader's code (0x2000 when there is no record, 0x0D00 for NULL; 0xB200
// for a value that is not 4 bytes long).
int VEXOWinBdbExpireTimeGet(struct VLIBC_BDB *pBdb, void **ppData);
// 1 when the cache's domain entries are due for a rebuild: no expiry record,
// one more than 300 seconds old, or one ahead of the clock; 0 when it is fresh or
// cannot be read; NULL gives 0 with 0x0D00.
int VEXOWinBdbIsNeedToRebuild(struct VLIBC_BDB *pBdb);
// Looks up "DOMAIN\user" in the open domain user database (the table named by
// the part before the first backslash, the name compared without regard to
// ASCII case): 1 and the name as stored in szRealName; 0 when it is not there
// (0x1D00; a name without a backslash or a failed query set no code, a failed
// statement 0x0200); -1 with 0x0D00 for bad arguments, with 0x0100 when the
// stored name does not fit szRealName.
int VEXOWinDbCheckDomainUserExist(struct sqlite3 *pDomainDb, const char *szName, char *szRealName, int cbRealName);

// The folder of the web file manager's cached share checks.
#define VEXO_WEBFM_CACHE_DIR "/tmp/webfm"
// Drops the web file manager's cached answers about domain shares: every entry
// of /tmp/webfm whose name holds "webfm.domain.validshare".  0, or -1 with
// 0x0900 when the folder cannot be opened.
int VEXOWinClearValidShareCache(void);

// With on 1 the passwd, shadow and group lines of /etc/nsswitch.conf end with
// "winbind ldap"; with 0 neither source is left.  0 or -1.
int VEXOWinNssEnable(int on);

#ifdef __cplusplus
}
#endif

#endif
