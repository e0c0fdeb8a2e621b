// Service control: one table of the appliance's services in the order they
// run, each row with what stop, start, restart and reload do and the result
// bit a row that counts as done adds.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <initializer_list>

#include "service_internal.h"
#include "vexo/file_service.h"
#include "vexo/service.h"
#include "vexo/wins.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/plugin.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_service");

namespace {

constexpr char kFunc[] = "VLIBNetService";
constexpr int kServiceLockSeconds = 5;

// What one cell of the table does.  A script run is "ran" when the exec gave a
// status back (0 to 255, 255 for a script that cannot be started).
enum class Means {
    kNothing,          // nothing runs, no bit
    kDone,             // nothing runs, the bit is set
    kWord,             // the script with the word; done when it ran
    kWordExit0,        // the script with the word; done when it exits 0
    kWordAnyway,       // the script with the word; the bit is set whatever the outcome
    kStopStartExit0,   // "stop", then "start"; done when "start" exits 0
    kStopStartEach,    // "stop", then "start"; done when either ran
    kStopThenStart,    // "stop", and when that ran, "start"; done when "start" ran
    kBothExit0,        // the word to both scripts; done when either exits 0
    kHup,              // SIGHUP to the process of the pid file (arg); done when sent
    kOwn,              // the row's own function
};

struct Cell {
    Means means;
    const char *arg = nullptr;  // the word, or the pid file of kHup
};

struct Row;
// A row's own means: the result bits it adds.
using OwnFn = unsigned (*)(const Row &row, int action);

struct Row {
    unsigned request;
    bool skippedWithDatabase;  // the database group handles the service itself
    const char *script;
    const char *script2;       // kBothExit0's second script
    Cell cells[4];             // stop, start, restart, reload
    unsigned result;
    OwnFn own = nullptr;
    // Run after start, restart and reload: SMB drops the web file manager's
    // cached answers about domain shares.
    int (*afterStartOrReload)() = nullptr;
};

bool Ran(int rc) { return rc >= 0; }

bool Hup(const char *pidFile) { return VLIBCProcSignalByPidFile(pidFile, SIGHUP) == 0; }

unsigned AfpReload(const Row &row, int) {
    if (VEXOAfpNetworkQuery() < 1 || VEXOAfpIsRunning() != 1 || !Hup(VEXO_AFPD_PID)) {
        return 0;
    }
    return VLIBCExec("/usr/bin/killall", "-HUP", "papd", nullptr) == 0 ? row.result : 0;
}

unsigned SmbReload(const Row &row, int) {
    if (!WINIIsSambaEnabled()) {
        return 0;
    }
    unsigned bits = Hup("/var/run/nmbd.pid") ? row.result : 0;
    bits |= Hup("/var/run/smbd.pid") ? row.result : 0;
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "domainjoined", "yes", 0) == 1) {
        bits |= Hup("/var/run/winbindd.pid") ? row.result : 0;
    }
    return bits;
}

unsigned FtpReload(const Row &row, int) {
    if (VEXOFtpIsEnabled() != 1) {
        return 0;
    }
    return VLIBCExec("/usr/bin/killall", "-HUP", "ftpd", nullptr) == 0 ? row.result : 0;
}

unsigned Sftp(const Row &row, int action) {
    static constexpr int kSftpAction[] = {VEXO_SFTP_STOP, VEXO_SFTP_START, VEXO_SFTP_RESTART, VEXO_SFTP_RELOAD};
    return VEXOSftpService(kSftpAction[action - 1]) == 0 ? row.result : 0;
}

// The database group: the databases and the services that keep their data in
// them, stopped before and started after the databases.
struct DbScript {
    const char *script;
    unsigned result;
};
constexpr DbScript kCameraDepot{"S82cameradepot.sh", VEXO_SERVICE_RESULT_CAMERADEPOT};
constexpr DbScript kWebDesktop{"S86vexokxs.sh", VEXO_SERVICE_RESULT_WEBDESKTOP};
constexpr DbScript kIndexd{"S66vexoindexd.sh", VEXO_SERVICE_RESULT_INDEXD};
constexpr DbScript kLogd{"S23vexologd.sh", VEXO_SERVICE_RESULT_LOGD};
constexpr DbScript kPgsql{"S20pgsql.sh", VEXO_SERVICE_RESULT_PGSQL};
constexpr DbScript kMysql{"S21mysql.sh", VEXO_SERVICE_RESULT_MYSQL};

unsigned RunEach(std::initializer_list<DbScript> scripts, const char *word) {
    unsigned bits = 0;
    for (const DbScript &s : scripts) {
        bits |= Ran(netsvc::RcRun(s.script, word)) ? s.result : 0;
    }
    return bits;
}

unsigned DatabaseGroup(const Row &, int action) {
    switch (action) {
    case VEXO_SERVICE_STOP:
        return RunEach({kCameraDepot, kWebDesktop, kIndexd, kLogd, kPgsql, kMysql}, "stop");
    case VEXO_SERVICE_START:
        return RunEach({kPgsql, kMysql, kLogd, kIndexd, kWebDesktop, kCameraDepot}, "start");
    default:
        RunEach({kCameraDepot, kWebDesktop, kIndexd, kLogd}, "stop");
        return RunEach({kPgsql, kMysql}, "restart") | RunEach({kLogd, kIndexd, kWebDesktop, kCameraDepot}, "start");
    }
}

unsigned NetBkp(const Row &row, int action) {
    constexpr char kCancelAll[] = "/usr/vexo/bin/backup_taskcancel_all";
    if (action == VEXO_SERVICE_STOP && VLIBCFileExist(kCancelAll)) {
        netsvc::ShellRun(kCancelAll);
    }
    if (VEXONetBkpIsEnabled() != 1) {
        return 0;
    }
    int netbkp = action == VEXO_SERVICE_STOP ? VEXO_NETBKP_STOP : VEXO_NETBKP_START;
    return VEXONetBkpService(netbkp) == 0 ? row.result : 0;
}

unsigned NfsReload(const Row &row, int) {
    if (!VLIBCProcIsProcAlive("[nfsd]")) {
        return row.result;
    }
    return Ran(VLIBCExec("/usr/sbin/exportfs", "-ar", nullptr)) ? row.result : 0;
}

unsigned RecoveryMarkers(const Row &, int) {
    // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
    unlink("/tmp/do_recover.chk");
    // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
    unlink("/tmp/do_recover_status.chk");
    return 0;
}

using enum Means;
constexpr Cell kStop{kWord, "stop"}, kStart{kWord, "start"}, kRestart{kWord, "restart"};
constexpr Cell kOwnCell{kOwn}, kNone{kNothing}, kJustDone{kDone};

// In the order the rows run.
constexpr Row kRows[] = {
    {0x1, false, "S81atalk.sh", nullptr,
     {{kWordExit0, "stop"}, {kWordAnyway, "start"}, {kStopStartExit0}, kOwnCell}, 0x1, AfpReload},
    {0x4, false, "S80samba.sh", nullptr, {kStop, kStart, {kStopStartEach}, kOwnCell}, 0x4, SmbReload,
     VEXOWinClearValidShareCache},
    {0x10, false, "S99ftpd.sh", nullptr, {kStop, kStart, kRestart, kOwnCell}, 0x8, FtpReload},
    {0x4000000, false, nullptr, nullptr, {kOwnCell, kOwnCell, kOwnCell, kOwnCell}, 0x10000000, Sftp},
    {0x2, true, "S86vexokxs.sh", nullptr, {kStop, kStart, kRestart, kRestart}, 0x100},
    {0x800, true, nullptr, nullptr, {kJustDone, kJustDone, kJustDone, kJustDone}, 0x1000},
    {0x1000, true, "S66vexoindexd.sh", nullptr, {kStop, kStart, kRestart, kRestart}, 0x2000},
    {0x20, false, nullptr, nullptr, {kOwnCell, kOwnCell, kOwnCell, kOwnCell}, 0, DatabaseGroup},
    {0x100, false, nullptr, nullptr, {kOwnCell, kOwnCell, kNone, kNone}, 0x80, NetBkp},
    {0x80000000, false, "S97apache-sys.sh", nullptr, {kStop, kStart, kRestart, {kHup, "/var/run/httpd-sys.pid"}},
     0x200},
    {0x40, false, "S97apache-user.sh", nullptr, {kStop, kStart, kRestart, {kHup, "/var/run/httpd-user.pid"}},
     0x200},
    {0x400000, false, "S97apache-webdav.sh", nullptr,
     {kStop, kStart, kRestart, {kHup, "/var/run/httpd-webdav.pid"}}, 0x200},
    {0x200, true, nullptr, nullptr, {kJustDone, kJustDone, kNone, kNone}, 0x40},
    {0x400, false, "S55cupsd.sh", "S56gcpd.sh",
     {{kBothExit0, "stop"}, {kBothExit0, "start"}, {kBothExit0, "restart"}, {kBothExit0, "reload"}}, 0x800},
    {0x8, false, "S04crond.sh", nullptr, {kStop, kStart, {kStopThenStart}, {kHup, "/var/run/crond.pid"}}, 0x4000},
    {0x80, false, "S77vexomkthumbd.sh", nullptr, {kStop, kStart, {kStopThenStart}, kNone}, 0x8000},
    {0x4000, false, "S88vexomkflvd.sh", nullptr, {kStop, kStart, {kStopThenStart}, kNone}, 0x20000},
    {0x2000, true, "S82cameradepot.sh", nullptr, {kStop, kStart, {kStopThenStart}, kNone}, 0x10000},
    {0x8000, false, "S83nfsd.sh", nullptr, {kStop, kStart, kRestart, kOwnCell}, 0x40000, NfsReload},
    {0x10000, false, nullptr, nullptr, {kOwnCell, kNone, kNone, kNone}, 0, RecoveryMarkers},
    {0x20000, false, "S99avahi.sh", nullptr, {kStop, kStart, kRestart, kNone}, 0x80000},
    {0x40000, false, "S13vexorelayd.sh", nullptr, {kStop, kStart, kRestart, {kWord, "hup"}}, 0x100000},
    {0x80000, false, "S23vexologd.sh", nullptr,
     {{kWordExit0, "stop"}, {kWordExit0, "start"}, {kWordExit0, "restart"}, kNone}, 0x200000},
    {0x100000, false, "S78iscsitrg.sh", nullptr, {kStop, kStart, kRestart, kNone}, 0x400000},
    {0x800000, false, "S11nslcd.sh", nullptr, {kStop, kStart, kRestart, kNone}, 0x1000000},
    {0x2000000, false, "S10slapd.sh", nullptr, {kStop, kStart, kRestart, kNone}, 0x8000000},
    {0x200000, false, "S02pppoerelay.sh", nullptr, {kStop, kStart, kRestart, kNone}, 0x800000},
};

unsigned RunCell(const Row &row, int action) {
    const Cell &cell = row.cells[action - 1];
    const unsigned done = row.result;
    switch (cell.means) {
    case kNothing:
        return 0;
    case kDone:
        return done;
    case kWord:
        return Ran(netsvc::RcRun(row.script, cell.arg)) ? done : 0;
    case kWordExit0:
        return netsvc::RcRun(row.script, cell.arg) == 0 ? done : 0;
    case kWordAnyway:
        netsvc::RcRun(row.script, cell.arg);
        return done;
    case kStopStartExit0:
        netsvc::RcRun(row.script, "stop");
        return netsvc::RcRun(row.script, "start") == 0 ? done : 0;
    case kStopStartEach: {
        const bool stopped = Ran(netsvc::RcRun(row.script, "stop"));
        const bool started = Ran(netsvc::RcRun(row.script, "start"));
        return stopped || started ? done : 0;
    }
    case kStopThenStart:
        return Ran(netsvc::RcRun(row.script, "stop")) && Ran(netsvc::RcRun(row.script, "start")) ? done : 0;
    case kBothExit0: {
        const int first = netsvc::RcRun(row.script, cell.arg);
        const int second = netsvc::RcRun(row.script2, cell.arg);
        return first == 0 || second == 0 ? done : 0;
    }
    case kHup:
        return Hup(cell.arg) ? done : 0;
    case kOwn:
        return row.own(row, action);
    }
    return 0;
}

unsigned RunRows(unsigned request, int action) {
    if (action < VEXO_SERVICE_STOP || action > VEXO_SERVICE_RELOAD) {
        return 0;
    }
    unsigned result = 0;
    for (const Row &row : kRows) {
        if ((request & row.request) && !(row.skippedWithDatabase && (request & VEXO_SERVICE_DATABASE))) {
            result |= RunCell(row, action);
            if (row.afterStartOrReload && action != VEXO_SERVICE_STOP) {
                row.afterStartOrReload();
            }
        }
    }
    return result;
}

// The services that a change of the network concerns.
unsigned Widened(int changeFlags) {
    unsigned request = 0;
    if (changeFlags & VEXO_SERVICE_EVENT_IP_CHANGE) {
        request |= 0x360015;  // AFP, SMB, FTP, Bonjour, relay daemon, iSCSI target, PPPoE relay
    }
    if (changeFlags & VEXO_SERVICE_EVENT_HOSTNAME_CHANGE) {
        request |= 0x220005;  // AFP, SMB, Bonjour, PPPoE relay
    }
    if (changeFlags & VEXO_SERVICE_EVENT_MTU_CHANGE) {
        request |= 0x7c7fd7fd;  // all but the web desktop, 0x800, CameraDepot, LDAP and the system web server
    }
    return request;
}

// The "--pre" step of the "service" plug-ins; an argument that cannot be set
// skips the scripts.
void PluginPre(VLIBC_PLUGIN *plugin, const VEXO_SERVICE_EVENT &event, int action) {
    const int flags = event.changeFlags;
    const bool ready = VLIBCPluginSetIntArg(plugin, "SERVICE_IP_CHANGE", flags & 0x1 ? 1 : 0) == 0 &&
                       VLIBCPluginSetIntArg(plugin, "SERVICE_HOSTNAME_CHANGE", flags & 0x2 ? 1 : 0) == 0 &&
                       VLIBCPluginSetIntArg(plugin, "SERVICE_MTU_CHANGE", flags & 0x4 ? 1 : 0) == 0 &&
                       VLIBCPluginSetIntArg(plugin, "SERVICE_DAEMON_ACTION", action) == 0 &&
                       VLIBCPluginSetIntArg(plugin, "RESULT", 0) == 0;
    if (!ready || VLIBCPluginAction(VLIBC_PLUGIN_PRE, plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute service plugin (PRE)");
    }
}

// The "--post" step with the result, then the object is freed; the caller's
// error state comes through unchanged.
void PluginPostAndExit(VLIBC_PLUGIN *plugin, int result) {
    const vlibc::ErrState before;
    if (plugin->inited &&
        (VLIBCPluginSetIntArg(plugin, "RESULT", result) != 0 || VLIBCPluginAction(VLIBC_PLUGIN_POST, plugin) != 0)) {
        VLIBC_LOG(LOG_ERR, "Fail to execute service plugin (POST)");
    }
    if (VLIBCPluginExit(plugin) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to do plugin exit" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
    }
    before.Restore();
}

}  // namespace

extern "C" int VLIBNetService(unsigned int uiRequest, int iAction, const VEXO_SERVICE_EVENT *pEvent) try {
    if (uiRequest == 0 && (!pEvent || pEvent->changeFlags == 0)) {
        syslog(LOG_ERR, "%s(%d):  bad parameter", kFunc, __LINE__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCFileLock(VLIBC_LOCK_SRVMGR | VLIBC_LOCK_EX, kServiceLockSeconds) != 0) {
        syslog(LOG_ERR, "%s(%d): lock failed", kFunc, __LINE__);
        return -1;
    }
    VLIBC_PLUGIN plugin{};
    vlibc::ScopeExit freePlugin([&] { VLIBCPluginExit(&plugin); });  // also when a row throws
    int result = -1;
    {
        vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_SRVMGR); });
        bool failed = false;
        if (pEvent) {
            if (VLIBCPluginInit("service", "service", &plugin) < 0) {
                VLIBC_LOG(LOG_ERR, "Fail to do plugin init" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
                failed = true;
            } else {
                PluginPre(&plugin, *pEvent, iAction);
                uiRequest |= Widened(pEvent->changeFlags);
            }
        }
        if (!failed) {
            result = static_cast<int>(RunRows(uiRequest, iAction));
        }
    }
    if (pEvent) {
        PluginPostAndExit(&plugin, result);
    }
    return result;
} VLIBC_CATCH_ALL(-1)
