// One record on the syslog daemon's stream socket.
#include <sys/socket.h>

#include "vlibc/log.h"
#include "vlibc_internal.h"

VLIBC_UNIT("log_syslog_socket_write");

extern "C" int VEXOLogSyslogSocketWrite(int sock, const VEXO_LOG_RECORD *pRecord) {
    if (!pRecord || !pRecord->szTime || !pRecord->szCategory || !pRecord->szMessage) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The daemon reads fixed records: the text cut to 1023 characters, NUL-padded.
    char record[VEXO_LOG_RECORD_SIZE] = {};
    snprintf(record, sizeof record, "<%i>%s %s %s", pRecord->facility * 8 + pRecord->severity, pRecord->szTime,
             pRecord->szCategory, pRecord->szMessage);
    // A daemon that has closed its end makes this a failure of the call, not a
    // SIGPIPE that ends the caller.
    const ssize_t n = send(sock, record, sizeof record, MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(sizeof record)) {
        if (n >= 0) {
            errno = EIO;  // a record cut short is lost
        }
        VLIBC_LOG(LOG_ERR, "Fail to send syslog message to socket: %s", strerror(errno));
        return -1;
    }
    return 0;
}
