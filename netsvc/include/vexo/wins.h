// Windows domain membership and the domain lookups that the account caches ask.
#ifndef VEXO_WINS_H
#define VEXO_WINS_H

#ifdef __cplusplus
extern "C" {
#endif

struct VLIBC_BDB;  // a key/value database file, vlibc/bdb.h
struct VLIBC_SZLIST;  // a list of strings, vlibc/szlist.h
struct sqlite3;

// The SMB configuration whose [global] section tells the domain membership.
#define VEXO_SMB_CONF "/usr/vexo/etc/smb.conf"
// The database of domain users: one table per domain, rows of qualified names.
#define VEXO_DOMAIN_USER_DB "/usr/vexo/etc/private/.db.domain_user"

// The database of domain groups, built like the one of users.
#define VEXO_DOMAIN_GROUP_DB "/usr/vexo/etc/private/.db.domain_group"
// The domains whose users and groups are listed, one name a line.
#define VEXO_DOMAIN_LIST "/usr/vexo/etc/private/domain_list"
// The trust listing: [NETBIOS] sections with the key FQDN, and plain
// DNS-NAME=NETBIOS keys.
#define VEXO_TRUST_DOMAIN_INFO "/usr/vexo/etc/private/trust_domain_info"
// The final lists are "<base>.<DOMAIN>".
#define VEXO_DOMAIN_USER_LIST "/usr/vexo/etc/private/domain_user"
#define VEXO_DOMAIN_GROUP_LIST "/usr/vexo/etc/private/domain_group"
// The pid files of the running list builders.
#define VEXO_DOMAIN_USER_PID "/tmp/domain_user.pid"
#define VEXO_DOMAIN_GROUP_PID "/tmp/domain_group.pid"
// The domain controllers of the realm, one a line (net lookup ldap), and the
// NT4 controller (net lookup dc or pdc).
#define VEXO_KDC_IP "/usr/vexo/etc/private/kdc_ip"
#define VEXO_PDC_IP "/usr/vexo/etc/private/pdc_ip"

// A user that is not there (also the account caches' code).
#define VEXO_E_NOUSER 0x1D00
// The domain's SID was not found.
#define VEXO_E_NOSID 0xDB00
// The answer does not fit the caller's buffer.
#define VEXO_E_OUTPUT 0x2900
// A domain controller address that is no address.
#define VEXO_E_DCADDR 0x1100
// Not the host's own domain.
#define VEXO_E_NOTOWN 0x0F00

// Reads [global] of smb.conf: the realm when "security" is "ads", otherwise the
// workgroup, copied into szBuf (zero-filled; cut to cbBuf - 1 bytes, so always
// terminated); *pInDomain is 1 for security "domain" or "ads", else 0;
// *pSambaOn (when not NULL) tells WINIIsSambaEnabled.  0, or -1.
int WINIQuery1(char *szBuf, int cbBuf, int *pInDomain, int *pSambaOn);
// 1 when "runsamba" in /etc/vexoinfo.conf reads exactly "yes" (read under the
// settings lock, shared, 10 s; a busy lock gives 0), else 0.
int WINIIsSambaEnabled(void);
// 1 when the first "security" line of smb.conf reads exactly "ads" (the host
// is an Active Directory member), else 0, also when it cannot be read.
int WINIIsSecurityAds(void);

// --- lookups through wbinfo and net (/usr/vexo/bin/)
// The SID of the host's domain: 1 found (szSID filled), 0 when the host is in
// no domain or the SMB service is off, -1 (0x0D00 bad arguments; 0xDB00 when
// neither the realm or workgroup nor smb.conf's workgroup has a SID).
int VEXODomainSidGet(char *szSID, int cbSID);
// The SID that "wbinfo -D <name>" gives.  0, or -1 (0x2900 when it does not
// fit; 0x0900 when wbinfo cannot be started; no code when no SID line came).
int WINIDomainSidGetByName(const char *szName, char *szSID, int cbSID);
// The account name of a SID ("wbinfo -s"; the type number dropped).  0 or -1.
int VEXODomainNameGetBySid(const char *szSID, char *szName, int cbName);
// The "workgroup" of smb.conf [global] (szBuf zeroed first).  0 or -1.
int WINIWorkgroupGet(char *szBuf, int cbBuf);
// 1 when szDomain is exactly the smb.conf workgroup; else 0 (0x0F00 when it
// differs, 0x0D00 for NULL or "").
int WINIIsOwnDomain(const char *szDomain);
// The DNS name of a trusted NetBIOS domain, and the NetBIOS name of a DNS
// name, from the trust listing.  Trusted domains must be supported (0xD900)
// and the host an ADS member.  0 or -1.
int VEXOWinTrustFQDNGetByDomain(const char *szDomain, char *szFQDN, int cbFQDN);
int VEXOWinTrustDomainGetByFQDN(const char *szFQDN, char *szDomain, int cbDomain);
// The account winbind uses, from "net getauthuser" (DOMAIN\user%password).
// The password is for a child's PASSWD only: never log it.  0 or -1.
int VEXOWinGetWbinfoAuthUser(char *szDomain, int cbDomain, char *szUser, int cbUser, char *szPass,
                             int cbPass);
// Sets "enabletrustdomain" to "yes" or "no" in the settings.  0 or -1 (0xD900).
int VEXOWinEnableTrustDomain(int bEnable);

// --- the domain lists
// Rebuilds domain_list: the own domain always, a trusted one when its machine
// account passes "net ads auth".  Nothing while a list builder runs.  0 or -1.
int WINIGetAllTrustDomain(void);
// Pushes the names of domain_list into *ppList (building the file when it is
// missing).  0 or -1 (0xD900, 0x0D00, 0x0900).
int VEXOWinTrustDomainListGet(struct VLIBC_SZLIST **ppList);
// Starts a detached build of the user (iType 0) or group (1) lists of one
// domain, or of all with szDomain NULL (old lists removed first), and then of
// their database.  0 when started or when one of that type runs, -1.
int VEXOWinGetDomainUGEx(int iType, const char *szDomain);
// The builder itself, run in the detached child: one child per domain, then
// the database.  0 or -1 (also when another builder of the type runs).
int WINIDomainUGBuild(int iType, struct VLIBC_SZLIST **ppListDomain);
// Starts a user list build of all domains when forced or when the list is
// stale.  0 or -1.
int VEXOUserDomainListRefresh(int bForce);
// 1 when the file cannot be examined (or szPath is NULL), was modified more
// than 300 seconds ago or in the future; else 0.
int VEXOWinFileIsStale(const char *szPath);
// Builds the SQLite database of the type from domain_list and the lists: a
// table per domain, replaced whole.  0 or -1.
int VEXOWinBuildDomainDB(int iType);
// The controller address in pdc_ip: its first line up to ':' or the line end
// (at most 15 characters, else 0x1100).  0, or -1 (0x0900 no file, 0x0A00
// empty file).
int WINIGetPDCIP(char *szIP, int cbIP);
// Every line of kdc_ip as read, joined with ",".  1 when a line was read, else
// -1 (0x0900 no file; 0x0100 when they do not fit).
int VEXOWinIGetKDCIP(char *szList, int cbList);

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
