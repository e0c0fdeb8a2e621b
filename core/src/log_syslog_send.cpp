// An event-log line to the local syslog daemon.
#include <limits.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>

#include "vexo/user.h"
#include "vlibc/log.h"
#include "vlibc/str.h"
#include "vlibc_internal.h"

VLIBC_UNIT("log_syslog_send");

namespace {

int SeverityOfLevel(int level) {
    switch (level) {
    case VEXO_LOG_LEVEL_INFO:
        return LOG_INFO;
    case VEXO_LOG_LEVEL_WARN:
        return LOG_WARNING;
    case VEXO_LOG_LEVEL_ERR:
        return LOG_ERR;
    default:
        return -1;
    }
}

const char *CategoryOfType(int type) {
    static constexpr const char *kCategories[] = {
        "System", "System", "Connection", "CurrentConnection", "Backup", "UsbCopy", "NetworkBackup",
    };
    // Types count from 1 and the table from 0, so type 3 gives "Connection". Other types give an
    // empty string, not null, which VEXOLogSyslogSocketWrite would refuse.
    return type >= 1 && type <= 7 ? kCategories[type - 1] : "";
}

}  // namespace

// Sends one record over a connection of its own. The user named in the message comes from
// VEXOLogUserNameGet(), not from the last parameter.
extern "C" int VEXOLogSyslogSend(int type, int level, const char *szText, const char * /*szUser*/) {
    if (!szText) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Stays empty when the local time cannot be had; the record is sent all the same.
    char szTime[32] = "";
    const time_t now = time(nullptr);
    struct tm tm {};
    if (localtime_r(&now, &tm)) {
        strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%S", &tm);
    }
    char szHost[HOST_NAME_MAX + 1] = "";
    if (gethostname(szHost, sizeof szHost) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get host name.");
        return -1;
    }
    // gethostname need not end a name that it had to cut.
    szHost[sizeof szHost - 1] = '\0';
    vlibc::UniqueMalloc<char> message(VLIBCStrGet("%s:\t%s", VEXOLogUserNameGet(), szText));
    if (!message.get()) {
        return -1;
    }
    // The record only borrows these buffers, so they must live until the socket write is done.
    // Facility 1 with LOG_INFO (6) is written as 1 * 8 + 6, "<14>".
    const VEXO_LOG_RECORD record = {1, SeverityOfLevel(level), szTime, szHost, CategoryOfType(type), message.get()};

    vlibc::UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        VLIBC_LOG(LOG_ERR, "Fail to create socket: %s", strerror(errno));
        return -1;
    }
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // VEXO_LOG_SOCKET has to fit in sun_path together with its NUL.
    strcpy(addr.sun_path, VEXO_LOG_SOCKET);
    if (connect(sock.get(), reinterpret_cast<const struct sockaddr *>(&addr), sizeof addr) != 0) {
        VLIBC_LOG(LOG_ERR, "Error connecting to target server: %s", strerror(errno));
        return -1;
    }
    if (VEXOLogSyslogSocketWrite(sock.get(), &record) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to write socket");
        return -1;
    }
    shutdown(sock.get(), SHUT_RDWR);
    return 0;
}
