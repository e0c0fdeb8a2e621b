// Backup settings kept in step with the shares: the destination share of the
// front-panel USB and SD copy, the share-to-share backup's watched shares,
// the DOS archive attribute, and the LUN backup tasks.
#ifndef VEXO_BACKUP_H
#define VEXO_BACKUP_H

#include <stdint.h>

#include "vexo/share.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copy kinds.
enum {
    VEXO_USBCOPY_USB = 1,
    VEXO_USBCOPY_SD = 2,
};
// Present while a copy device is being applied: its device and mount path.
#define VEXO_USBCOPY_APPLYING "/tmp/usbdiskapplying"
// The hardware-event daemon, told of a destination change by SIGUSR1 (the
// share has room for the device's data) or SIGUSR2.
#define VEXO_USBCOPY_DAEMON_PID "/var/run/vcemd.pid"
// The destination when none is set, or when the set one went away.
#define VEXO_USBCOPY_DEFAULT_SHARE "public"

// Sets the kind's destination share (NULL: none) and tells the daemon.  0 or -1.
int USBCopySetDestFolder(int kind, const VEXO_SHARE *pShare);
// The kind's destination share name; a destination that is unset or names a
// share that cannot be read is set to the default first.  0 or -1.
int USBCopyGetDestFolder(int kind, char *szBuf, int cbBuf);
// When the share szGone is the destination szCur: the default share loses it
// (empty destination), any other gets the default.  1 then, 0 when the two
// differ, -1.
int USBCopyResetShareFolder(int kind, const char *szCur, const char *szGone);
// The default share as destination, or none when it does not exist.  0 or -1.
int USBCopySetUsbCopyFolderToDefault(int kind);
// 1 with the default share's name, 0 when it does not exist, -1.
int CheckUsbDefaultFolderExist(int kind, char *szBuf, int cbBuf);
// Sends sig (SIGUSR1 or SIGUSR2) to the daemon on models with USB or SD copy.  0 or -1.
int USBCopySignalSend(int sig);
// The settings key of the kind's destination ("usbcopyfolder", "sdcopyfolder"), NULL for another kind.
const char *USBCopyDestFolderKeyGet(int kind);

// Clear the DOS archive attribute of a folder or a file after it was backed
// up or copied.  0, or -1 (0x0D00, 0x0900 it cannot be opened).
int VEXOBackupCleanDirArchiveBit(const char *szDir);
int VEXOBackupCleanFileArchiveBit(const char *szFile);

// Tells the share-to-share tools of a share whose real path (the lower folder
// of an encrypted share) or auto-mount bit changed.  0 or -1.
int VEXOBackupS2SWatchedShareUpdate(const VEXO_SHARE *pOld, const VEXO_SHARE *pNew);
// Tells them of a deleted share.  0 or -1.
int VEXOBackupS2SWatchedShareDelete(const VEXO_SHARE *pShare);

// One LUN backup task of /usr/vexo/etc/lunbkp/lunbkptask.conf.
#define VEXO_LUNBKP_TASK_CONF "/usr/vexo/etc/lunbkp/lunbkptask.conf"
enum {
    VEXO_LUNBKP_DEST_OTHER = 0,
    VEXO_LUNBKP_DEST_NETWORK = 1,
    VEXO_LUNBKP_DEST_INTERNAL = 2,
    VEXO_LUNBKP_DEST_EXTERNAL = 3,
};
typedef struct VEXO_LUNBKP_TASK {
    char lunname[256];
    char full_path[4095];
    char backup_user[1024];
    char last_bkp_time[24];
    char bkp_server[256];
    char bkp_ip[20];
    char server_passwd[1024];  // as the file holds it; never logged
    int last_bkp_result;
    int stage;
    int dest_type;  // VEXO_LUNBKP_DEST_*
    int64_t lunsize;
    long schedule_id;
} VEXO_LUNBKP_TASK;
// Reads the task's section into the record under the task file's lock
// (exclusive, up to 300 s); fields whose keys are absent keep their values.
// The number of keys of the section, 0 when the file or the section is
// missing, negative on failure.
int VEXOLunBkpTaskConfigGet(const char *szTask, VEXO_LUNBKP_TASK *pTask);

#ifdef __cplusplus
}
#endif

#endif
