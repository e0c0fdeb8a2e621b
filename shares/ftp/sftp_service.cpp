// Starting, stopping, restarting and reloading SFTP.
#include <glob.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "vexo/file_service.h"
#include "vexo/service.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("sftp_service");

namespace {

constexpr int kDefaultSshPort = 22;

// The pid of a "/proc/<pid>/cmdline" path, 0 when it holds none.
int PidOfCmdlinePath(const char *path) {
    // The path must begin with "/proc/", as the glob pattern below ensures. For
    // "/proc/812/cmdline", strtol stops at "/cmdline" and the result is 812; the upper limit keeps
    // the cast to int exact.
    const char *digits = path + strlen("/proc/");
    char *end = nullptr;
    const long pid = strtol(digits, &end, 10);
    return end != digits && strcmp(end, "/cmdline") == 0 && pid > 0 && pid <= 0x7FFFFFFF ? static_cast<int>(pid)
                                                                                        : 0;
}

// SIGHUP to every SFTP server of its own ("sftpd: internal-sftp ..." as the
// title it gives itself).
bool HupSftpServers() {
    // Zeroed first, so that globfree gets a valid structure even when glob fails.
    glob_t found{};
    if (int rc = glob("/proc/[0-9]*/cmdline", 0, nullptr, &found); rc != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to glob. err=%d", rc);
        VLIBC_ERR(VLIBC_E_SYSTEM);
        globfree(&found);
        return false;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        const char *path = found.gl_pathv[i];
        vlibc::UniqueFile fp(fopen(path, "re"));  // path-ok: /proc
        if (!fp) {
            // A process may exit between glob and fopen, so an entry that cannot be opened is
            // logged and passed over.
            VLIBC_LOG(LOG_ERR, "Failed to fopen [%s]. err=%m", path);
            continue;
        }
        char line[1024] = "";
        // Kernel threads have an empty cmdline, so fgets returns null and they are skipped.
        if (!fgets(line, sizeof line, fp.get())) {
            continue;
        }
        // The text up to the first NUL: the process's title.
        if (strncmp(line, "sftpd:", 6) == 0 && strstr(line, "internal-sftp")) {
            if (int pid = PidOfCmdlinePath(path); pid > 0) {
                // The result of kill is not examined, and the function returns true even when no
                // process matched.
                kill(pid, SIGHUP);
            }
        }
    }
    globfree(&found);
    return true;
}

// The configured port picks the target: on 22 a helper program sends the signal, on any other port
// HupSftpServers searches /proc. The release guard comes after the settings check because
// VEXOSftpConfGet frees the record itself when it fails.
int Reload() {
    VEXO_SFTP_CONF conf;
    if (VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS, &conf) != 0) {
        return -1;
    }
    vlibc::ScopeExit release([&] { VEXOSftpConfFree(&conf); });
    if (conf.iPort == kDefaultSshPort) {
        if (VLIBCExec("/usr/vexo/bin/vexosshdutils", "--hup", "sftpd", nullptr) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed hup SFTP. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
        return 0;
    }
    return HupSftpServers() ? 0 : -1;
}

}  // namespace

// Reload returns straight from the switch and bypasses the rc script; start, stop and restart only
// choose the script's argument. An unknown action is refused before anything runs.
extern "C" int VEXOSftpService(int iAction) {
    const char *word = nullptr;
    switch (iAction) {
    case VEXO_SFTP_RELOAD:
        return Reload();
    case VEXO_SFTP_START:
        word = "start";
        break;
    case VEXO_SFTP_STOP:
        word = "stop";
        break;
    case VEXO_SFTP_RESTART:
        word = "restart";
        break;
    default:
        VLIBC_LOG(LOG_ERR, "Unknown action: %d", iAction);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: "start", "stop" or "restart" for root's own rc script
    if (VLIBCExec(VEXO_RC_DIR "S99sftpd.sh", word, nullptr) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed restart SFTP. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
