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

// --- domain join and leave

// The private folder of the domain files.
#define VEXO_WIN_PRIVATE_DIR "/usr/vexo/etc/private"
// The progress of a join or leave: a key per step with its last message, and
// the first failure in "winstate_func" / "winstate_error".
#define VEXO_WINLOCK_STATE "/var/log/winlock.state"
// The advanced SMB options, [global] of their own file.
#define VEXO_SMBINFO_CONF "/usr/vexo/etc/smbinfo.conf"
// The temporary configuration handed to net for one join.
#define VEXO_SMB_ADS "/usr/vexo/etc/smb.ads"
#define VEXO_KRB5_CONF "/etc/krb5.conf"
// The last controller used: ads:dc_name, ads:mtime, rpc:desthost, rpc:mtime.
#define VEXO_DOMAIN_INFO "/usr/vexo/etc/private/domain_info"
// The NetBIOS name of the domain as "Workgroup: NAME".
#define VEXO_WORKGROUP_FILE "/usr/vexo/etc/private/workgroup"

// A join (bJoin 1) or a leave to a workgroup (bJoin 0).  The caller zeroes the
// record and fills it; the three pointers must be set (empty texts allowed).
typedef struct VEXO_WIN_JOIN_INFO {
    int bJoin;
    int bKeepSMBStopped;  // 1: the SMB service stays stopped at the end
    char *szDomain;       // domain (DNS or NetBIOS name) or workgroup
    char *szUser;         // "DOM\name@realm" gives "name" (cut in place at '@')
    char *szPassword;
    char szPasswordServers[128];  // "host[:port],...", "*" allows discovery
    char szDCList[8196];          // filled by the join: the controllers found
    char szRealm[256];
    char szNetBIOSDomain[128];
} VEXO_WIN_JOIN_INFO;

// The advanced SMB options of smbinfo.conf.
typedef struct VEXO_WIN_ADVCONF {
    int bFollowSymlinks;
    int bWideLinks;
    int bMsdfsRoot;
    int logLevel;
    int bEnableVetoFiles;
    char szVetoFiles[1024];
    int bServerSigning;
    int bVfsDirsort;
    int bEnableNT4Enum;
    int bResetOnZeroVC;
    int bAdvancedDomainOption;
    int winbindExpandGroups;  // 1 to 99
    char szRegisterNIC[1024];  // comma-separated interface names
} VEXO_WIN_ADVCONF;

// Selectors of VEXOWinSetAdvConf.
enum {
    VEXO_WIN_ADV_GENERAL = 1,
    VEXO_WIN_ADV_DOMAIN = 2,
    VEXO_WIN_ADV_BOTH = 3,
};

// Joins the domain or leaves it: backs up smb.conf and the private files,
// runs the join steps, switches the name-service switch, restarts SMB and the
// list builds, and restores the backups on failure.  0, or -1 (the state file
// tells the step and the message).
int VEXOWinJoin1(VEXO_WIN_JOIN_INFO *pInfo);
// Sets the step's key to the message in the state file, and records the pair
// as the first failure unless one other than "start" or "success" is there.
// 0 or -1.
int WINIState1Set(const char *szKey, const char *szValue);
// SMB started (bStart 1) or stopped (else): 1, or -1.
int VexoWinNetwork(int bStart);
// "domainjoined" set to "yes" or "no"; with "yes" the domain admin groups
// join the SMB admin users.  0 or -1.
int VEXOWinDomainJoinedSet(int bJoined);
// Stores the account winbind uses ("net setauthuser"; the password in the
// child's PASSWD alone).  0 or -1.
int VEXOWinSetWbinfoAuthUser(const char *szDomain, const char *szUser, const char *szPassword);
// The directory-service plug-in events for the change from the old state.
void VEXOWinDirSvsNotify(const char *szOldName, const char *szOldSid, int bOldInDomain, int bOldSidKnown);
// The advanced options of smbinfo.conf [global] (zeroed when there are none).
// 0 or -1.
int VEXOWinGetAdvConf(VEXO_WIN_ADVCONF *pConf);
// Writes the general (1), domain (2) or both (3) option keys.  0 or -1.
int VEXOWinSetAdvConf(VEXO_WIN_ADVCONF conf, int selector);
// Keeps in the list the interfaces that are listed in mode 2: the number
// kept, or -1 (0x0D00 for NULL).
int VEXOWinCheckNIC(struct VLIBC_SZLIST *pList);

// --- the join steps
// The domain_info reader (the key=value reader's result; 0 when absent) and
// writer (the value formatted into 1024 bytes).
int VEXOWinDomainInfoGet(const char *szKey, char *szBuf, int cbBuf);
int VEXOWinDomainInfoSet(const char *szKey, const char *szFormat, ...) __attribute__((format(printf, 2, 3)));
// 1 when a controller is recorded (copied into szDC) at most 30 seconds ago
// (or with no time, or a time ahead), 0 when none is recorded, -1.
int VEXOWinDomainInfoIsFresh(const char *szServerKey, const char *szTimeKey, char *szDC, int cbDC);
// The NetBIOS workgroup of the first host of the list that tells one
// (nmblookup -A), also written to the workgroup file.  0 or -1.
int WINIWorkgroup(char *szOut, int cbOut, const char *szHosts);
// The name of the workgroup file.  0 or -1.
int WINIReadADSWorkgroup(char *szOut, int cbOut);
// "net lookup ldap <realm>" into kdc_ip: 1, or 0.
int VEXOWinISearchLDAP(const char *szRealm);
// The join command (ADS with bAds, else NT4).  0 or -1.
int WINICheckAndJoinDomain(VEXO_WIN_JOIN_INFO *pInfo, int bAds, int bSigning);
int WINIAdsJoinSetConf(VEXO_WIN_JOIN_INFO *pInfo, int bSigning);
int WININt4Join(VEXO_WIN_JOIN_INFO *pInfo);
// kinit of user@realm, after /etc/krb5.conf is written.  0 or -1.
int WINIDoKrb5Login(VEXO_WIN_JOIN_INFO *pInfo, int bWithIP);
// 1 or -1 (0x0900 when the file cannot be opened).
int WINICreateKrb5Conf(VEXO_WIN_JOIN_INFO *pInfo, int bWithIP, int bFirstAttempt);
// Edits [global] of smb.conf for the join (bAds, bSigning) or the leave,
// under lock_smb.  0 or -1.
int ErrWINISmbConfModify1(VEXO_WIN_JOIN_INFO *pInfo, int bAds, int bSigning);
// The host's NetBIOS name: "netbios name" of smb.conf, else the host name.
// szBuf holds at least 64 bytes.  0 or -1.
int WINIGetHostName(char *szBuf);
// 1 when the host's name is exactly the NetBIOS domain name, else 0.
int WINIIsHostNameSameAsDC(const char *szNetBIOSDomain);

// With on 1 the passwd, shadow and group lines of /etc/nsswitch.conf end with
// "winbind ldap"; with 0 neither source is left.  0 or -1.
int VEXOWinNssEnable(int on);

#ifdef __cplusplus
}
#endif

#endif
