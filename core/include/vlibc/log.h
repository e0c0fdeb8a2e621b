// The event log: user-visible events (a share deleted, a configuration
// converted) as lines of the system log.
//
// An event is a numeric code.  Its text comes from the [section] file
// /usr/vexo/vexosdk/texts/<language>/events: the section is the code with its
// low 20 bits cleared, the key the whole code, both as upper-case hexadecimal
// of the code's 32 bits.  The placeholders @1 to @4 of the text take the
// caller's strings.  The line goes to the local syslog daemon as one 1024-byte
// record on its stream socket /var/run/syslog and, while high availability
// runs, to the HA library as the node's role asks.
//
// The texts read are kept for the life of the process (a key found missing
// too), as is the time text of VEXOLogTimeStrGet: neither is reentrant.
#ifndef VLIBC_LOG_H
#define VLIBC_LOG_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_LOG_SOCKET "/var/run/syslog"
#define VEXO_LOG_TEXTS_DIR "/usr/vexo/vexosdk/texts/"
#define VEXO_LOG_RECORD_SIZE 1024

// Event types (the record's category).
enum {
    VEXO_LOG_TYPE_SYSTEM = 1,  // "System"; 2 is "System" too
    VEXO_LOG_TYPE_CONNECTION = 3,
    VEXO_LOG_TYPE_CURRENT_CONNECTION = 4,
    VEXO_LOG_TYPE_BACKUP = 5,
    VEXO_LOG_TYPE_USBCOPY = 6,
    VEXO_LOG_TYPE_NETWORK_BACKUP = 7,
};

// Event levels.
enum {
    VEXO_LOG_LEVEL_INFO = 1,  // severity 6
    VEXO_LOG_LEVEL_WARN = 2,  // severity 4
    VEXO_LOG_LEVEL_ERR = 3,   // severity 3
};

// One line for the syslog daemon.
typedef struct VEXO_LOG_RECORD {
    int facility;            // always 1 (user)
    int severity;            // 6, 4 or 3 by the level; -1 for another level
    const char *szTime;      // local time as "%Y-%m-%dT%H:%M:%S"
    const char *szHost;      // the host name (not sent)
    const char *szCategory;  // by the type; "" for another type
    const char *szMessage;   // "<user>:\t<text>"
} VEXO_LOG_RECORD;

// Records an event: its text with the four strings (NULL reads as "", which
// leaves its placeholder standing; "" as " "), sent to the syslog daemon and,
// while HA runs, to the HA library.  0, or -1 when the text is missing or a
// send failed (logged; a failed local send does not stop the HA copy).
int VEXOLogSet1(int type, int level, long lEventCode, const char *szArg1, const char *szArg2, const char *szArg3,
                const char *szArg4);
// The text of an event in a language ("enu"), placeholders filled: a new heap
// text the caller frees, or NULL (missing text, file, section or key; 0x0D00
// for a NULL argument).
char *VEXOLogEventTextGet(long lEventCode, const char *szLang, const char *szArg1, const char *szArg2,
                          const char *szArg3, const char *szArg4);
// Sends one line "<acting user>:\t<text>" to the syslog daemon.  0, or -1
// (0x0D00 for a NULL text; other failures logged).  The user is asked again
// of the account functions, szUser is not read.
int VEXOLogSyslogSend(int type, int level, const char *szText, const char *szUser);
// Sends the record, as "<%i>%s %s %s" of priority, time, category and message
// cut to 1023 characters and padded with NUL bytes to 1024, on a connected
// socket.  A peer that has gone is a failure, never a SIGPIPE.  0, or -1
// (0x0D00 for a NULL record or field).
int VEXOLogSyslogSocketWrite(int sock, const VEXO_LOG_RECORD *pRecord);
// The local time t as "%Y/%m/%d %H:%M:%S", in a buffer that the next call
// overwrites.
const char *VEXOLogTimeStrGet(time_t t);

#ifdef __cplusplus
}
#endif

#endif
