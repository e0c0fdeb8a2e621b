// The system settings file and the factory settings.
//
// /etc/vexoinfo.conf holds the system settings as key=value lines; its writer
// takes the settings lock (VLIBC_LOCK_VEXOINFO), its readers rely on the
// atomic rewrite.  /etc.defaults/vexoinfo.conf is the factory copy that
// describes the model; it is only read.  Its feature keys begin with "support"
// and mean supported when their value is "yes".
#ifndef VLIBC_CONF_H
#define VLIBC_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

#define VLIBC_INFO_CONF "/etc/vexoinfo.conf"
#define VLIBC_INFO_DEFAULTS_CONF "/etc.defaults/vexoinfo.conf"

// Sets szKey to szValue in the settings file as key="value", under the
// settings lock (exclusive, 5 s).  0, or -1 (0x0D00 for NULL; the lock's code
// when it is busy; the writer's code).
int VLIBCINFOSetKeyValue(const char *szKey, const char *szValue);
// Copies the setting szKey (at most 63 bytes) into the file /tmp/<szKey>,
// without a newline, through a new temporary file /tmp/<szKey>.XXXXXX and
// rename() (while /tmp/<szKey>.tmp would fit in 64 bytes).  The key must be a
// plain file name (no '/', not "." or ".."): else 0x0D00.  0, or -1.
int VLIBCINFOCopyKeyValToTmp(const char *szKey);
// Reads the first line of /tmp/<szKey> (at most cbBuf - 1 bytes, its newline
// included when it fits).  0, or -1 (0x0D00 for a bad argument; no code when
// the file cannot be opened).
int VLIBCINFOGetKeyValFromTmp(const char *szKey, char *szBuf, int cbBuf);

// The factory "maxdisks" as a number; 0 when it is missing.
int VLIBCConfMaxdisksGet(void);
// 1 when the factory value of szKey is "yes" in any case, else 0.  Reads the
// file on every call.
int VLIBCConfSupportCheck(const char *szKey);
// The factory "supportraid", "supportraidgroup" and "supportuart2" tests: the
// first answer of the process holds for its life.
int VLIBCConfSupportRaid(void);
int VLIBCConfSupportRaidGroup(void);
// Only the exact value "yes" counts.
int VLIBCConfSupportUart2(void);

#ifdef __cplusplus
}
#endif

#endif
