// Service control: stopping, starting, restarting and reloading the
// appliance's daemons, and the FTP and PPPoE switches.
//
// Every daemon is driven through VLIBNetService, which runs the rc scripts of
// /usr/vexo/etc/rc.d/ (or a daemon's own reload means) in one fixed order under
// the service-manager lock.  Its result mask has bits of its own: a caller
// tests VEXO_SERVICE_RESULT_* bits, never request bits.
#ifndef VEXO_SERVICE_H
#define VEXO_SERVICE_H

#ifdef __cplusplus
extern "C" {
#endif

// The folder of the rc scripts.
#define VEXO_RC_DIR "/usr/vexo/etc/rc.d/"

// Actions.
enum {
    VEXO_SERVICE_STOP = 1,
    VEXO_SERVICE_START = 2,
    VEXO_SERVICE_RESTART = 3,
    VEXO_SERVICE_RELOAD = 4,
};

// Request bits, one per service or service group.
#define VEXO_SERVICE_AFP 0x1u
#define VEXO_SERVICE_WEBDESKTOP 0x2u
#define VEXO_SERVICE_SMB 0x4u
#define VEXO_SERVICE_CRON 0x8u
#define VEXO_SERVICE_FTP 0x10u
#define VEXO_SERVICE_DATABASE 0x20u  // the database group: also the web desktop, index, log daemon, CameraDepot
#define VEXO_SERVICE_HTTPD_USER 0x40u
#define VEXO_SERVICE_THUMBD 0x80u
#define VEXO_SERVICE_NETBKP 0x100u
#define VEXO_SERVICE_RESERVED_200 0x200u  // runs nothing, only reported
#define VEXO_SERVICE_PRINTER 0x400u
#define VEXO_SERVICE_RESERVED_800 0x800u  // runs nothing, only reported
#define VEXO_SERVICE_INDEXD 0x1000u
#define VEXO_SERVICE_CAMERADEPOT 0x2000u
#define VEXO_SERVICE_FLVD 0x4000u
#define VEXO_SERVICE_NFS 0x8000u
#define VEXO_SERVICE_RECOVER_MARKS 0x10000u
#define VEXO_SERVICE_BONJOUR 0x20000u
#define VEXO_SERVICE_RELAYD 0x40000u
#define VEXO_SERVICE_LOGD 0x80000u
#define VEXO_SERVICE_ISCSI 0x100000u
#define VEXO_SERVICE_PPPOE_RELAY 0x200000u
#define VEXO_SERVICE_HTTPD_WEBDAV 0x400000u
#define VEXO_SERVICE_NSLCD 0x800000u
#define VEXO_SERVICE_SLAPD 0x2000000u
#define VEXO_SERVICE_SFTP 0x4000000u
#define VEXO_SERVICE_HTTPD_SYS 0x80000000u

// Result bits.
#define VEXO_SERVICE_RESULT_AFP 0x1
#define VEXO_SERVICE_RESULT_SMB 0x4
#define VEXO_SERVICE_RESULT_FTP 0x8
#define VEXO_SERVICE_RESULT_MYSQL 0x10
#define VEXO_SERVICE_RESULT_PGSQL 0x20
#define VEXO_SERVICE_RESULT_RESERVED_200 0x40
#define VEXO_SERVICE_RESULT_NETBKP 0x80
#define VEXO_SERVICE_RESULT_WEBDESKTOP 0x100
#define VEXO_SERVICE_RESULT_HTTPD 0x200  // the system, user or WebDAV web server
#define VEXO_SERVICE_RESULT_PRINTER 0x800
#define VEXO_SERVICE_RESULT_RESERVED_800 0x1000
#define VEXO_SERVICE_RESULT_INDEXD 0x2000
#define VEXO_SERVICE_RESULT_CRON 0x4000
#define VEXO_SERVICE_RESULT_THUMBD 0x8000
#define VEXO_SERVICE_RESULT_CAMERADEPOT 0x10000
#define VEXO_SERVICE_RESULT_FLVD 0x20000
#define VEXO_SERVICE_RESULT_NFS 0x40000
#define VEXO_SERVICE_RESULT_BONJOUR 0x80000
#define VEXO_SERVICE_RESULT_RELAYD 0x100000
#define VEXO_SERVICE_RESULT_LOGD 0x200000
#define VEXO_SERVICE_RESULT_ISCSI 0x400000
#define VEXO_SERVICE_RESULT_PPPOE_RELAY 0x800000
#define VEXO_SERVICE_RESULT_NSLCD 0x1000000
#define VEXO_SERVICE_RESULT_SLAPD 0x8000000
#define VEXO_SERVICE_RESULT_SFTP 0x10000000

// What changed on the network, for the "service" plug-ins.  With a record the
// run widens the request to the services that the change concerns.
typedef struct VEXO_SERVICE_EVENT {
    int changeFlags;  // VEXO_SERVICE_EVENT_* bits
} VEXO_SERVICE_EVENT;

#define VEXO_SERVICE_EVENT_IP_CHANGE 0x1
#define VEXO_SERVICE_EVENT_HOSTNAME_CHANGE 0x2
#define VEXO_SERVICE_EVENT_MTU_CHANGE 0x4

// Runs the action on every requested service in the fixed order, holding the
// lock_srvmgr lock (exclusive, 5 s); with an event record the "service"
// plug-ins run before (under the lock) and after (released).  A service that
// fails leaves its bit out and the run goes on.  The result mask (0 for an
// action outside 1 to 4); -1 with 0x0D00 for no request and no event flags,
// -1 when the lock is busy or the plug-ins cannot be set up.
int VLIBNetService(unsigned int uiRequest, int iAction, const VEXO_SERVICE_EVENT *pEvent);
// Reloads AFP, SMB, FTP, NFS and SFTP: VLIBNetService's result.
int VEXOServiceFileServReload(void);
// Stops (1), starts (2), restarts (3) or reloads (4) the dynamic-DNS daemon:
// 1 done, 0 the daemon is not running (stop and reload), -1 failed; another
// action is 1 without doing anything.
int VEXOServiceDdnsDaemonAction(int iAction);

// --- FTP switch: setting "runftpd" and the FTP server's rc script.
// op 1 starts, 0 stops.  0, or -1 (0x0D00 for another op).
int VEXOFtpServiceSet(int op);
// 1 when "runftpd" reads "yes" in any case (settings lock shared, 10 s; busy: 0).
int VEXOFtpIsEnabled(void);
// 1 when FTP is enabled and an "ftpd" process runs, 0 when not, -1 when the
// settings or the process listing cannot be read (lock busy for 5 s included).
int VEXOFtpIsRunning(void);
int VEXOFtpRunningGet(void);

// --- PPPoE dial-up: setting "pppoe_enable", the PPPoE start and stop
// programs, /etc/ppp/pppoe.conf and /etc/ppp/pap-secrets.
#define VEXO_PPPOE_CONF_PATH "/etc/ppp/pppoe.conf"
#define VEXO_PAP_SECRETS_PATH "/etc/ppp/pap-secrets"

typedef struct VEXO_PPPOE_CONF {
    char interface[16];  // the interface that dials
    char user[256];      // the account name
    char password[32];   // the account's password
} VEXO_PPPOE_CONF;

// op 1 connects, 0 disconnects: 0; 19 when the start program exits with 19;
// -1 (0x0D00 for another op).  A failed connect leaves "pppoe_enable" "no".
int VEXOPPPoEServiceSet(int op);
// Writes the interface and account name to pppoe.conf as single-quoted shell
// words (the start program reads it as shell text), and the one line of
// pap-secrets ("name" * "password", quotes and backslashes escaped) through a
// temporary file that is mode 0600 from its creation.  0, or -1 (0x0D00 for a
// NULL record, a field without its NUL, or a CR or LF in a field).
int VEXOPPPoEConfSet(const VEXO_PPPOE_CONF *pConf);
// Reads the record back (also from files written by the older unquoted form);
// 0 with the interface alone when no account is set or pap-secrets has no line
// for it.  0, or -1.
int VEXOPPPoEConfGet(VEXO_PPPOE_CONF *pConf);
// 1 connected, 0 not, -1 failed.  With bRepair an enabled connection that no
// longer runs gets "pppoe_enable" set to "no"; a disabled one that still runs
// is stopped in any case.
int VEXOPPPoEIsConnected(int bRepair);
int VEXOPPPoEIsConnectedRepair(void);

#ifdef __cplusplus
}
#endif

#endif
