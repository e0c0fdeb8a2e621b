// The handlers of the configuration-upgrade tables and the log helper that the
// driver and the handlers share.
//
// A handler takes no arguments and converts one piece of configuration; a
// negative result means it failed (the driver logs it and goes on with the
// other rows).  Handlers of build-0 rows run at every invocation of their
// event, so they first test whether anything is left to do.
#ifndef VEXO_CONFIG_HANDLERS_H
#define VEXO_CONFIG_HANDLERS_H

#include <stdio.h>
#include <syslog.h>

#include "vexo/config_update.h"

// Every message of the configuration upgrade: error priority, beginning with
// the source name and the line.
#define CONFIG_UPDATE_LOG(fmt, ...) \
    syslog(LOG_ERR, "%s:%d " fmt, "libconfigupdate", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#ifdef __cplusplus
extern "C" {
#endif

// --- the update table
// The name of the handler of a row of the update table, or NULL for any other
// row: with the row's build it names the row in the record of finished rows.
const char *ConfigUpdateRowName(const CONFIG_UPDATE_ROW *pRow);
int UpdateUnlinkManUtil(void);
int UpdateUnlinkOldPHPConf(void);
int UpdateCrondConf(void);
int UpdateZoneInfo(void);
int UpdateServerCACert(void);
int UpdateBkpConf(void);
int UpdateApacheAltPortConf(void);
int UpdateEventPassCrypt(void);
int UpdateSmbPasswd(void);
int UpdatePackageRcScripts(void);
int UpdateEventPassRecrypt(void);
int UpdateSmsPassRecrypt(void);
int UpdateNtpToNtpd(void);
int UpdateSnmpdCommunity(void);
int UpdateRecycleBinConf(void);
int UpdateMailOldConf(void);
int UpdateNtpdToNtpClient(void);
int UpdateDomainDNS(void);
int UpdateDDNSHeartbeat(void);
int UpdateNtpConf(void);
int UpdateSmartTasks(void);
int UpdateGuestNetConf(void);
int UpdateNsswitchConf(void);
int UpdatePoweroffSched(void);
int UpdateTftpServiceConf(void);
int UpdateSmbMaxProtocol(void);  // also in the migration table
int UpdateBkpTaskConf(void);
int UpdateBkpSched(void);
int UpdateLogConvert(void);
int UpdateHostname(void);
int UpdateAutoUpdateSched(void);
int UpdateDDNSConfDNSPod(void);
int UpdateSmsProviderConf(void);
int UpdateFolderBkpMetadata(void);
int UpdateDiskWarningPercent(void);
int UpdateIpsecPath(void);
int UpdateOvpnClientConf(void);
int UpdateNfsV4Enable(void);
int UpdateDDNSPasswdCrypt(void);
int UpdateLunBkpDestType(void);
int UpdateProfileConf(void);

// --- the migration table
int MigrateSetConfigureToNo(void);
int MigrateNoop(void);
int MigrateCheckInfoMaxLanPort(void);
int MigrateCheckDomainConf(void);
int MigrateCheckPciWifiConf(void);
int MigrateRemoveSataDeepSleep(void);
int MigrateCheckRegisterNic(void);
int MigrateTruncateDpkgStatus(void);

// --- helpers of the migration handlers
// 1 when the factory settings say the model supports Windows domains.
int IsDomainSupported(void);
// 1 when the SMB configuration's security mode is a domain mode; 0 also when
// that cannot be read (logged).
int IsDomainEnabled(void);
// Removes the key "max protocol" from the [global] section of that SMB
// configuration file: 0 (also when it has none), or -1 (no [global] section).
int RemoveSmbMaxProtocol(const char *szPath);

// --- helpers of the backup handlers
// Turns the share list "bkp_shares" of every task section of a backup
// settings file into the folder list "bkp_folders": 0 (also without the
// file), or -1 at the first section that has neither key.
int ConvertBkpSharesToFolders(const char *szFile);
// Moves a task's /etc/crontab schedule (the line that holds szCmd) into a new
// scheduler task of the given type (0 local, 1 network, 2 S3, 3 local LUN,
// 4 network LUN) and records its id, or -1 without a line, as "schedule_id"
// of the task's section.  0, or -1.
int BkpTaskSchedCreate(const char *szCmd, const char *szFile, const char *szSection, int type);
// Renews the command (szFormat filled with szProgram and the section name)
// and the two same-time flags of every scheduler task that a section of the
// settings file refers to.  0, or -1.
int UpdateBackupSchedSetting(const char *szFile, const char *szProgram, const char *szFormat);

// --- helpers of the folder-backup and event-log handlers
// Marks the backed-up folders of every folder-based backup destination on the
// shares: 0, or -1 when the shares cannot be listed.
int FolderBkpMetadataMark(void);
// Writes the line of one old event-log record body to fp, or nothing for a
// short record or an event without text.  Always 0.
int LogLineConvert(FILE *fp, const char *pBody, int cbBody);

#ifdef __cplusplus
}
#endif

#endif
