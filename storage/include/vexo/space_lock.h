// The space action locks and the /tmp/space folder.
//
// Actions on storage spaces that change shared state (the volume groups, the
// iSCSI configuration files, the progress files of long jobs) are serialised
// between processes by one System V semaphore per kind of action.  Each kind
// has a fixed lock file under /tmp/space/lock that only gives the semaphore its
// key.  Taking and releasing both carry SEM_UNDO, so the kernel gives a lock
// back when its holder exits without releasing it.  A process that takes the
// same lock twice waits on itself.
#ifndef VEXO_SPACE_LOCK_H
#define VEXO_SPACE_LOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_SPACE_TMP_DIR "/tmp/space"

// The kinds of action (one bit each, matched by equality).
enum {
    SPACE_ACTION_BATCH = 1,
    SPACE_ACTION_LVM_VG = 2,
    SPACE_ACTION_ISCSI_PROGRESS = 4,
    SPACE_ACTION_ISCSI_LUN_CONF = 8,
    SPACE_ACTION_ISCSI_TRG_CONF = 16,
    SPACE_ACTION_ISCSI_MAPPING_CONF = 32,
    SPACE_ACTION_ISCSI_ACL_CONF = 64,
    SPACE_ACTION_SERVICE = 128,
    SPACE_ACTION_LUNBKPFILE_CONF = 256,
    SPACE_ACTION_ISCSI_FAMILY_CONF = 512,
    SPACE_ACTION_ISCSI_SNAPSHOT_PROGRESS = 1024,
};

// One row of the lock table; the end row has a null path.
typedef struct SPACE_ACTION_LOCK {
    int32_t id;
    const char *szLockFile;
} SPACE_ACTION_LOCK;

// The lock file of the action, or null when the id is not in the table.
const char *SpaceLockPathGet(int id);
// Takes the lock of the action, waiting at most iTimeout whole seconds (-1:
// an hour, logged when it passes).  The semaphore id (>= 0), which VEXOSpaceUnlock takes back;
// -1 with 0x0D00 for an id not in the table, with 0x2E00 when the time ran out,
// and with the error state untouched (a syslog line says why) otherwise.
int VEXOSpaceLock(int id, int iTimeout);
// Releases a lock taken by VEXOSpaceLock; a negative id sets 0x0D00.
void VEXOSpaceUnlock(int semId);
// Makes /tmp/space (mode 0755, set whatever the umask) when it is missing; an entry
// there that is no directory of root's alone (another user's folder, a link, root's
// folder that others may write in) is replaced by root's folder in one step and
// then removed.  0 when the folder is root's afterwards, -1.
int VEXOSpaceTmpFolderCreate(void);

#ifdef __cplusplus
}
#endif

#endif
