// SIGHUP to the cron daemon through its pid file, so it rereads /etc/crontab.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "file_internal.h"
#include "sched_internal.h"
#include "vexoschedule.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"

VLIBC_UNIT("crond_hup");

namespace {

// A pid file holds one positive number and its newline; anything else ("-1",
// which kill would take as every process, or two numbers) names no process.
bool HoldsOnePid(const std::string &text) {
    size_t n = 0;
    long long pid = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9' && pid <= INT_MAX) {
        pid = pid * 10 + (text[n++] - '0');
    }
    std::string_view rest = std::string_view(text).substr(n);
    return n > 0 && pid > 0 && pid <= INT_MAX && (rest.empty() || rest == "\n");
}

}  // namespace

int SchedCrondHup(void) {
    if (!VLIBCFileExist(VEXO_CROND_PID_PATH)) {
        return 0;
    }
    std::string text;
    if (!vlibc::ReadFileImage(kUnit, VEXO_CROND_PID_PATH, text)) {
        return -1;
    }
    if (!HoldsOnePid(text)) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    return VLIBCProcSignalByPidFile(VEXO_CROND_PID_PATH, SIGHUP) == 0 ? 0 : -1;
}
