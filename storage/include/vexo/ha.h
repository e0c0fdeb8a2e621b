// High availability: whether it runs, and the closed HA library.
//
// The HA library (/usr/vexo/vexoha/lib/libvexoha.so) is loaded only while HA
// runs.  The process holds one handle with a count: VEXOHADlInit opens it (or
// counts one more user), VEXOHADlClose counts one user less and closes it at
// 0.  Each VEXOHADl forwarder below opens, calls one entry point and closes
// again; a caller that makes several calls keeps the library loaded across
// them by holding an init of its own.  In the storage CGIs a forwarder runs
// its call at nice -15 and I/O priority 8192 and restores the process's own
// priority afterwards.
#ifndef VEXO_HA_H
#define VEXO_HA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_HA_LIB "/usr/vexo/vexoha/lib/libvexoha.so"
#define VEXO_HA_RUNNING_MARK "/tmp/.ha.running"
#define VEXO_HA_NOT_RUNNING_MARK "/tmp/.ha.not.running"

// A storage space (its record belongs to the space layer); handed to the HA
// library as it is.
typedef struct SPACE_INFO SPACE_INFO;

// Node roles of VEXOHADlNodeRoleGet (0 when the role cannot be had), by what
// the node does with its event-log lines.
enum {
    VEXO_HA_ROLE_LOG_DB = 1,      // writes them to the HA log database
    VEXO_HA_ROLE_LOG_REMOTE = 2,  // sends them to the partner node
    VEXO_HA_ROLE_LOG_BOTH = 3,    // does both
};

// 1 when HA runs: /tmp/.ha.running exists; else 0 when /tmp/.ha.not.running
// exists; else 1 when the factory "support_ha" and the setting "runha" are
// both "yes", otherwise /tmp/.ha.not.running is created and the answer is 0.
int VEXOHAIsRunning(void);

// Loads the library (once per process) and counts one user: 0.  -2 when HA
// does not run; -1 when the library cannot be loaded or its HAEnvPathInit is
// missing or fails (all logged; the library is closed again).
int VEXOHADlInit(void);
// The address of the library's entry point szName into *ppFunc (NULL when the
// library lacks it) after a VEXOHADlInit: 0, and the caller then owes a
// VEXOHADlClose.  -2 when HA does not run; -1 when the library cannot be
// loaded or an argument is NULL (0x0D00).
int VEXOHADlGetFP(const char *szName, void **ppFunc);
// Counts one user less; the library is closed when none is left.
void VEXOHADlClose(void);

// The nice value and I/O priority (as ioprio_get(2) gives it) of a process.
typedef struct HA_PRIORITY {
    int nice;
    int ioprio;
} HA_PRIORITY;

// 1 when HA runs and the process's name is the beginning of the name of one
// of the storage CGIs (iscsi.cgi, iscsihandler.cgi, poolhandler.cgi,
// sparehandler.cgi, storagehandler.cgi, volumehandler.cgi); else 0.
int HAIsStorageCGI(void);
// The priority of this process into *pPriority: 1; 0 when it cannot be read
// (0x0D00 for NULL).
int HAPriorityGet(HA_PRIORITY *pPriority);
// Sets this process's nice value and I/O priority: 0, or -1 when either is
// refused (0x0D00 for NULL).
int HAPrioritySet(const HA_PRIORITY *pPriority);

// --- forwarders to the library's entry points.  Each gives its failure value
// (-1, or 0 where said) when HA does not run or the library or the entry
// point is missing; otherwise the library's answer.

// The heartbeat network interface into szBuf: below 0 on failure.
int VEXOHADlHeartbeatIFGet(char *szBuf, int cbBuf);
// Sends an event-log line to the partner node, or writes it to the HA log
// database: below 0 on failure.
int VEXOHADlLogMessageSend(int type, int level, const char *szText, const char *szUser);
int VEXOHADlLogMessageWrite(int type, int level, const char *szText, const char *szUser);
// This node's role, VEXO_HA_ROLE_*; 0 on failure.
int VEXOHADlNodeRoleGet(void);
// The DRBD device path of a space into szBuf: below 0 on failure.
int VEXOHADlDrbdNameGet(SPACE_INFO *pSpace, char *szBuf, int cbBuf);
// Builds the HA layer of a space over the device below it: below 0 on failure.
int VEXOHADlSpaceCreate(SPACE_INFO *pSpace, const char *szDevBelow);
// Removes the HA layer of a space: 0 when done.
int VEXOHADlSpaceDelete(SPACE_INFO *pSpace);
// Grows the HA layer of a space to the device below it: below 0 on failure.
int VEXOHADlSpaceExpandResize(SPACE_INFO *pSpace, const char *szDevBelow);
// The size in 512-byte sectors the HA library gives partition iPart of a
// disk (0: the whole disk); 0 for none or on failure.
uint64_t VEXOHADlPartitionSizeGet(const char *szDiskPath, int iPart);

#ifdef __cplusplus
}
#endif

#endif
