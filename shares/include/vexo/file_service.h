// Helpers of the file services: FTP and SFTP settings, the FTP chroot users,
// SFTP control, the AFP transports, the Time Machine share and the
// network-backup switch.
//
// The settings come from /etc/vexoinfo.conf (capability keys from
// /etc.defaults/vexoinfo.conf).  A yes/no key is on when it reads "yes" in any
// case.  A missing key takes its default; a settings file that cannot be read
// fails the reader.
#ifndef VEXO_FILE_SERVICE_H
#define VEXO_FILE_SERVICE_H

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_FTP_CHROOT_CONF "/usr/vexo/etc/ftpchroot.conf"
#define VEXO_AFPD_CONF "/usr/vexo/etc/afpd.conf"
#define VEXO_AFPD_PID "/var/run/afpd.pid"

typedef struct VEXO_FTP_PASV_RANGE {
    int iLowPort;
    int iHighPort;
} VEXO_FTP_PASV_RANGE;

// SSL modes of the FTP server.
enum {
    VEXO_FTP_SSL_OFF = 0,
    VEXO_FTP_SSL_NOSECURE = 1,    // plain and SSL
    VEXO_FTP_SSL_ONLYSECURE = 2,  // SSL only
    VEXO_FTP_SSL_BOTH = 3,
};

// The FTP settings, in the order they are read.
typedef struct VEXO_FTP_CONF {
    char szPort[8];             // "ftpport", "21" when empty
    char szAnonymousRoot[492];  // "ftpanonymousroot"
    int bTransExtIp;            // "ftp_trans_ext_ip"
    int bFlowControl;           // "ftpflowcontrol"
    int iMaxUploadRate;         // "ftpmaxuploadrate"
    int iMaxDownloadRate;       // "ftpmaxdownloadrate"
    int bAnonymousLogin;        // "ftpanonymouslogin"
    int bAnonymousChroot;       // "ftpanonymouschroot"
    int iLowPort;               // "ftplowport"
    int iHighPort;              // "ftphighport"
    int iSslMode;               // VEXO_FTP_SSL_*, from "ftpenablessl", "runftpd", "ftponlyssl"
    int bSupportUtf8;           // "ftpsupportutf8"
    int iMaxConnPerIp;          // "ftpmaxconnperip"
    int bXferLog;               // "ftpxferlog"
    int bEnableFxp;             // "ftp_enable_fxp"
    int bUserChroot;            // "ftpUserChroot"
} VEXO_FTP_CONF;

// The SFTP settings; the heap members are freed by VEXOSftpConfFree.
typedef struct VEXO_SFTP_CONF {
    int bEnabled;                // "runsftp"
    int bUserChroot;             // the FTP settings' ...
    int bAnonymousLogin;
    int bAnonymousChroot;
    int bXferLog;
    int iPort;                   // "sftpPort", 22 when absent or 0
    char *szAnonymousRoot;       // NULL when the FTP anonymous root is empty
    VLIBC_SZLIST *pChrootUsers;  // NULL when not asked for or not readable
} VEXO_SFTP_CONF;

// Flags of VEXOSftpConfGet.
enum {
    VEXO_SFTP_CONF_SETTINGS = 0x1,
    VEXO_SFTP_CONF_CHROOT_USERS = 0x2,
};

// SFTP actions.
enum {
    VEXO_SFTP_RELOAD = 0,
    VEXO_SFTP_START = 1,
    VEXO_SFTP_STOP = 2,
    VEXO_SFTP_RESTART = 3,
};

// AFP transports.
enum {
    VEXO_AFP_TCP = 0x1,
    VEXO_AFP_DDP = 0x2,
};

// Network-backup actions.
enum {
    VEXO_NETBKP_STOP = 1,
    VEXO_NETBKP_START = 2,
};

// The passive ports the FTP server gets by default: 55536 up to two per 32
// services of the model ("maxservices", 128 when not set).  0, or -1 (0x0D00).
int VEXOFtpDefaultPasvPortGet(VEXO_FTP_PASV_RANGE *pRange);
// 0, or -1 when a key cannot be read (the record is cleared first).
int VEXOFtpConfGet(VEXO_FTP_CONF *pConf);
int VEXOFtpUmaskIsEnabled(void);
int VEXOFtpAsciiModeIsEnabled(void);
// 1, 0, or -1 when "ftp_enable_fips" cannot be read.
int VEXOFtpFipsIsEnabled(void);
// "ftptimeout" in seconds, 1 to 7200; 300 when not set or out of range.
int VEXOFtpTimeoutGet(void);
// Adds the users of the chroot list to *ppList; domain users ("DOM\user") only
// when user homes are enabled.  The number of names in the list, 0 when there
// is no chroot list, -1 on failure.
int VEXOFtpChrootUserEnum(VLIBC_SZLIST **ppList);

// Fills the record as the flags ask (VEXO_SFTP_CONF_*); a chroot list that
// cannot be had leaves pChrootUsers NULL and is no failure.  0, or -1.
int VEXOSftpConfGet(int flags, VEXO_SFTP_CONF *pConf);
// Frees the heap members and clears the record (NULL allowed).
void VEXOSftpConfFree(VEXO_SFTP_CONF *pConf);
// 1 when SFTP is enabled and its daemon runs ("sshd" on port 22, else "sftpd").
int VEXOSftpIsRunning(void);
// VEXO_SFTP_*: 0, or -1.
int VEXOSftpService(int iAction);

// The transports of the AFP daemon's configuration (VEXO_AFP_* bits), or -1.
int VEXOAfpNetworkQuery(void);
// 1 when AFP is on ("runafp" set and not "no") and its daemon is alive.
int VEXOAfpIsRunning(void);

// The Time Machine share: 1 and its name, 0 when there is none, -1.
int VEXOTimeMachineShareGet(char *szShare, int cbShare);
// Makes szNew the Time Machine share (when szOld is given, only if it is the
// current one, in any case) and restarts Bonjour.  0, or -1.
int VEXOTimeMachineShareSet(const char *szOld, const char *szNew);
// Clears the Time Machine share when it is szShare (in any case) and restarts
// Bonjour.  0, or -1.
int VEXOTimeMachineShareDelete(const char *szShare);

// 1 when "runnetbkp" reads yes (settings lock shared, 3 s; busy: 0).
int VEXONetBkpIsEnabled(void);
// VEXO_NETBKP_*: rsync and the network-backup daemon, then sshd where the
// model has ssh.  0, or -1.
int VEXONetBkpService(int iAction);

#ifdef __cplusplus
}
#endif

#endif
