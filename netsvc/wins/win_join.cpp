// Domain membership as the SMB configuration and the settings tell it, and
// the driver that joins a domain or leaves it for a workgroup.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vexo/group.h"
#include "vexo/net.h"
#include "vexo/service.h"
#include "vexo/wins.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/plugin.h"
#include "vlibc/proc.h"
#include "vlibc/szhash.h"
#include "vlibc/unicode.h"
#include "win_internal.h"
#include "vlibc/impl/text.h"

// Reads the host's membership from smb.conf and changes it in one long run, VEXOWinJoin1. The run
// notes the old domain, checks and normalises the request, backs up the files, then either leaves
// for a workgroup or calls JoinDomain, which tries Active Directory first and NT4 second. Both
// ways end in the SMB restart, the event to directory service plugins and the saved joined flag.
// The backup files are the state shared between BackupFiles and WINIRestoreFiles, and the adsinfo
// file carries the realm from QueryAdsInfo to WINIGetRealm. Progress is reported through
// WINIState1Set.
VLIBC_UNIT("win_join");

namespace {

constexpr int kSettingsLockSeconds = 10;

}  // namespace

// Gives the realm for security "ads" and the workgroup otherwise; "ads" and "domain" count as
// being in a domain. pSambaOn may be null, which also spares the settings lock that
// WINIIsSambaEnabled takes.
extern "C" int WINIQuery1(char *szBuf, int cbBuf, int *pInDomain, int *pSambaOn) {
    VLIBC_CHECK_ARG(((void *)0) != szBuf, -1);
    VLIBC_CHECK_ARG(0 < cbBuf, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInDomain, -1);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    // Captured by reference, because the section reader gets the address of hash: what is freed is
    // the pointer as it stands at the end.
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash || VLIBCFileGetSection(VEXO_SMB_CONF, "global", &hash) < 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCFileGetSection failed [%X]!!", VLIBCErrGet());
        return -1;
    }
    const char *security = VLIBCSzHashGetValue(hash, "security");
    if (!security) {
        VLIBC_LOG(LOG_ERR, "key [security] not found or error!!");
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    const bool ads = strcmp(security, "ads") == 0;
    const char *name = VLIBCSzHashGetValue(hash, ads ? "realm" : "workgroup");
    if (!name) {
        if (ads) {
            VLIBC_LOG(LOG_ERR, "key [realm] not found or error!!");
        } else {
            VLIBC_LOG(LOG_ERR, "key [workgroup] not found or error!!");
        }
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    // Zero-filled and cut one byte short, so the text always ends in the buffer.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    strncpy(szBuf, name, static_cast<size_t>(cbBuf) - 1);
    *pInDomain = ads || strcmp(security, "domain") == 0;
    if (pSambaOn) {
        *pSambaOn = WINIIsSambaEnabled();
    }
    return 0;
}

// A lock that cannot be had, a missing key and any value but "yes" all read as off, so 0 does not
// prove that the setting says "no".
extern "C" int WINIIsSambaEnabled(void) {
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_SH, kSettingsLockSeconds) != 0) {
        return 0;
    }
    char value[8] = "";
    int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "runsamba", value, sizeof value, 0);
    // Unlocked before the value is judged; the text is already in the local buffer.
    VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO);
    return n > 0 && strcmp(value, "yes") == 0;
}

// An unreadable file or an absent key gives 0, the same as another security mode.
extern "C" int WINIIsSecurityAds(void) {
    char security[8] = "";
    return VLIBCFileGetKeyValue(VEXO_SMB_CONF, "security", security, sizeof security, 0) > 0 &&
           strcmp(security, "ads") == 0;
}

extern "C" int VexoWinNetwork(int bStart) {
    // Exactly 1 starts the service; every other value stops it. Success is 1 and not 0, so callers
    // compare with 1.
    const int action = bStart == 1 ? VEXO_SERVICE_START : VEXO_SERVICE_STOP;
    return VLIBNetService(VEXO_SERVICE_SMB, action, nullptr) == VEXO_SERVICE_RESULT_SMB ? 1 : -1;
}

// The flag is written before the group step, so -1 from that step leaves "yes" stored.
extern "C" int VEXOWinDomainJoinedSet(int bJoined) {
    if (VLIBCINFOSetKeyValue("domainjoined", bJoined ? "yes" : "no") != 0) {
        return -1;
    }
    if (bJoined && VEXOGroupAddDomainAdminGroup() < 0) {
        return -1;
    }
    return 0;
}

// The password travels in the environment variable PASSWD and not as an argument, since arguments
// show up in process listings. env must outlive the spawn, because redirect holds a pointer into
// it.
extern "C" int VEXOWinSetWbinfoAuthUser(const char *szDomain, const char *szUser, const char *szPassword) try {
    if (!szDomain || !szUser || !szPassword) {
        VLIBC_LOG(LOG_ERR, "set auth user parameter fail");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::ProcEnv env("PASSWD", szPassword);
    vlibc::ProcRedirect redirect = vlibc::kRedirectQuiet;
    redirect.envp = env.get();
    // path-ok: a user name after its option, no path
    return vlibc::ProcExitStatus(vlibc::ProcSpawnWords({netsvc::kNet, "setauthuser", "-U", szUser}, redirect)) == 0
               ? 0
               : -1;
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXOWinDirSvsNotify(const char *szOldName, const char *szOldSid, int bOldInDomain,
                                    int bOldSidKnown) {
    // Compares the membership from before a change, handed in by the caller, with the one smb.conf
    // gives now. It must therefore run after the new configuration is in place.
    char name[256];
    int inDomain = 0;
    if (WINIQuery1(name, sizeof name, &inDomain, nullptr) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get domain info.");
        return;
    }
    // Starts empty because VEXODomainSidGet may return 0 without writing it, and the comparison
    // below reads it.
    char sid[1024] = "";
    if (inDomain && VEXODomainSidGet(sid, sizeof sid) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get domain sid.");
        return;
    }
    // Zeroed so that the exit step gets defined structures for both, even when the first init
    // fails and the second is never tried.
    VLIBC_PLUGIN join{}, leave{};
    vlibc::ScopeExit exitPlugins([&] {
        VLIBCPluginExit(&join);
        VLIBCPluginExit(&leave);
    });
    // Both plugins are set up before any event goes out, so a failed init cannot lead to a leave
    // without its join.
    if (VLIBCPluginInit("dirsvs", "dirsvs_join", &join) != 0 ||
        VLIBCPluginInit("dirsvs", "dirsvs_leave", &leave) != 0) {
        VLIBC_LOG(LOG_ERR, "failed Init Plugins");
        return;
    }
    auto post = [](VLIBC_PLUGIN *plugin, const char *domain) {
        VLIBCPluginSetArg(plugin, "TYPE", "domain");
        VLIBCPluginSetArg(plugin, "DOMAIN", domain);
        VLIBCPluginSetIntArg(plugin, "RESULT", 0);
        VLIBCPluginAction(VLIBC_PLUGIN_POST, plugin);
    };
    const char *oldName = szOldName ? szOldName : "";
    if (bOldInDomain) {
        // A known old SID decides, and names are compared only without one. A domain with an
        // unchanged SID but another name in smb.conf is thus the same domain and posts nothing;
        // the same name with a new SID posts a leave and a join.
        const bool same = bOldSidKnown && szOldSid ? strcmp(szOldSid, sid) == 0 : strcmp(oldName, name) == 0;
        if (inDomain && same) {
            return;
        }
        // Moving from one domain to another posts the leave first, under the old name, and then
        // the join.
        post(&leave, oldName);
    }
    if (inDomain) {
        post(&join, name);
    }
}

namespace {

using netsvc::kSystemError;

// The tag under which the driver reports its progress and result.
constexpr char kStep[] = "VEXOWinJoin1";
constexpr char kSmbConfBak[] = "/usr/vexo/etc/smb.conf.bak";
constexpr char kPrivate[] = VEXO_WIN_PRIVATE_DIR;
constexpr char kWorkgroupBak[] = "/usr/vexo/etc/private/workgroup.bak";
constexpr char kGroupMember[] = "/usr/vexo/etc/private/domain_group_member";
constexpr char kGroupMemberBak[] = "/usr/vexo/etc/private/domain_group_member.bak";
constexpr char kCannotConnect[] = "/usr/vexo/etc/private/.cannot_connect_to_dc";
constexpr char kUnreachable[] = "445/tcp is unreachable for DC. Please check the network and firewall settings.";
// Characters refused in the workgroup name of a leave; a single one of them is enough.
constexpr char kLeaveForbidden[] = ";=\"><*+:\\|?,[]/";
constexpr int kDomainSize = 1024;
constexpr int kSidSize = 1024;
constexpr int kResolved = 20;
constexpr int kJoinInterfaces = 32;
// Five checks with a one-second pause between them, so about four seconds of waiting.
constexpr int kWinbindChecks = 5;
// 100 steps of 100 ms allow each builder about ten seconds to end.
constexpr int kBuilderWaitSteps = 100;  // of 100 ms
constexpr int kSmbPort = 445;
constexpr int kPortSeconds = 5;

bool Exists(const char *path) { return access(path, F_OK) == 0; }  // path-ok: fixed names in root's folders

// The run's copies of what it changes.  Every name is fixed: the shell line
// carries no outside text.
bool Backup(const char *from, const char *to) {
    // The quotes around the paths do not protect against a quote inside them, so new callers must
    // pass fixed names too.
    std::string line;
    // path-ok: fixed names in root's folders
    if (!vlibc::FormatFit(line, 1024, "/bin/cp -f \"%s\" \"%s\" > /dev/null 2>&1", from, to)) {
        return false;
    }
    const int rc = system(line.c_str());  // path-ok: fixed names in root's folders (the line above)
    // system has three ways to fail: no shell started (-1), the shell ended by a signal, or cp
    // returned nonzero.
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
        syslog(LOG_ERR, "run system [%s] failed! return value is [%d]\n", line.c_str(), rc);
        return false;
    }
    return true;
}

// Backups of an earlier run go first. WINIRestoreFiles takes a .bak as the state before this run,
// so a stale one would bring back old settings.
bool BackupFiles() {
    for (const char *stale : {kSmbConfBak, kWorkgroupBak, "/usr/vexo/etc/private/domain_user.bak",
                              "/usr/vexo/etc/private/domain_group.bak", netsvc::kLastJoinInfo}) {
        unlink(stale);  // path-ok: root's own /usr/vexo/etc
    }
    // smb.conf must exist and be copied; the other two may be absent. The first failed copy ends
    // the chain, and the driver then stops before changing any configuration.
    return Backup(VEXO_SMB_CONF, kSmbConfBak) &&
           (!Exists(VEXO_WORKGROUP_FILE) || Backup(VEXO_WORKGROUP_FILE, kWorkgroupBak)) &&
           (!Exists(kGroupMember) || Backup(kGroupMember, kGroupMemberBak));
}

// Meant to run once for each BackupFiles: rename uses the backup up, and a second call would find
// no workgroup backup and delete the file just restored.
void WINIRestoreFiles() {
    if (Exists(kSmbConfBak)) {
        rename(kSmbConfBak, VEXO_SMB_CONF);  // path-ok: root's own /usr/vexo/etc
    }
    for (const char *file : {VEXO_WORKGROUP_FILE, VEXO_DOMAIN_USER_LIST, VEXO_DOMAIN_GROUP_LIST}) {
        const std::string bak = std::string(file) + ".bak";
        if (Exists(bak.c_str())) {
            rename(bak.c_str(), file);  // path-ok: root's own /usr/vexo/etc
        } else {
            // No backup is read as no such file before the run, so what is there now is removed.
            unlink(file);  // path-ok: root's own /usr/vexo/etc
        }
    }
}

// The builders are no children of this process: each is asked to end (its
// whole group) and then watched until it is gone.
void StopListBuilders() {
    for (const char *pidFile : {VEXO_DOMAIN_USER_PID, VEXO_DOMAIN_GROUP_PID}) {
        const int pid = VLIBCProcPidFileGet(pidFile);
        // Never pid 1: its group number would mean every process.
        if (pid > 1) {
            // A negative pid addresses the process group. If there is no group of that number, the
            // signal goes to the single process.
            if (kill(-pid, SIGTERM) != 0) {
                kill(pid, SIGTERM);
            }
            for (int i = 0; i < kBuilderWaitSteps && VLIBCProcIsPidAlive(pid); ++i) {
                // A finished child stays as a zombie until it is reaped, and could look alive for
                // the whole wait.
                waitpid(pid, nullptr, WNOHANG);  // in case it is a child after all
                usleep(100 * 1000);
            }
            // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
            unlink(pidFile);
        }
    }
}

// Has to follow StopListBuilders, or a builder still at work could write a list again after its
// removal.
void RemoveDomainLists() {
    unlink(VEXO_DOMAIN_LIST);  // path-ok: root's own /usr/vexo/etc
    DIR *dir = opendir(kPrivate);  // path-ok: root's private folder (O_DIRECTORY never blocks)
    if (!dir) {
        return;
    }
    while (const struct dirent *e = readdir(dir)) {
        // The lengths 15 and 16 are those of the prefixes, so files with any ending after them
        // match as well.
        if (strncmp(e->d_name, ".db.domain_user", 15) == 0 || strncmp(e->d_name, ".db.domain_group", 16) == 0) {
            // The name is resolved against the opened folder, so no path has to be put together.
            unlinkat(dirfd(dir), e->d_name, 0);
        }
    }
    closedir(dir);
}

// In a child of its own: once winbindd runs, the domain groups and users are
// listed again and the SMB databases backed up.
void StartListRefresh() {
    // The parent returns at once and does not learn how the refresh went; a failed fork is logged
    // and the join still counts.
    const pid_t pid = vlibc::ProcForkFlushed();
    if (pid < 0) {
        VLIBC_LOG(LOG_ERR, "fork process to get domain user/group info fail");
        return;
    }
    if (pid > 0) {
        return;
    }
    // The child first lets go of the locks it took over from the driver and then leaves the
    // driver's session.
    VLIBCFileLockCloseAll();
    setsid();
    vlibc::ProcStreamsToDevNull();
    for (int i = 1; !VLIBCProcIsProcAlive("winbindd"); ++i) {
        // The fifth check without winbindd ends the wait but not the work: the lists are still
        // refreshed and the databases backed up.
        if (i == kWinbindChecks) {
            VLIBC_LOG(LOG_ERR, "waitting winbindd start error");
            break;
        }
        sleep(1);
    }
    VEXOGroupDomainListRefresh(1);
    VEXOUserDomainListRefresh(1);
    VLIBC_LOG(LOG_INFO, "backup tdb");
    vlibc::ProcSpawnWords({netsvc::kSmbRc, "bkptdb"}, vlibc::kRedirectQuiet);
    // Returning would let the child run the rest of VEXOWinJoin1 a second time; _exit also skips
    // exit handlers and stdio buffers inherited from the parent.
    _exit(0);
}

// The host name and realm resolve to an address of this host, or another
// client has the name: only logged.
void CheckDNSHostConflict(const char *realm) {
    if (!realm[0]) {
        return;
    }
    char host[64] = "";
    if (WINIGetHostName(host) != 0) {
        VLIBC_LOG(LOG_ERR, "can't get HostName");
        return;
    }
    std::string fqdn;
    if (!vlibc::FormatFit(fqdn, sizeof host + 256, "%s.%s", host, realm)) {
        return;
    }
    VEXO_NET_HOST_ADDR addrs[kResolved];
    // A name that does not resolve is no conflict, so the check ends quietly.
    const int n = VLIBNetResolveHost(fqdn.c_str(), addrs, kResolved, 0);
    if (n <= 0) {
        return;
    }
    VEXO_NET_INTERFACE_INFO infos[kJoinInterfaces];
    memset(infos, 0, sizeof infos);
    const int nIf = VLIBNetGetInterfaceInfo(infos, kJoinInterfaces, VEXO_NET_IF_BONDS);
    if (nIf <= 0) {
        VLIBC_LOG(LOG_ERR, "No net interface found.\n");
        return;
    }
    // Both loops are held by the returned count and by the array size. One local address among the
    // resolved ones ends the check; the log line below is reached only when none matches.
    for (int i = 0; i < nIf && i < kJoinInterfaces; ++i) {
        char ip[64] = "";
        if (VEXOILnxGetIP(infos[i].szName, ip, sizeof ip) < 0) {
            VLIBC_LOG(LOG_ERR, "%s(%d) VEXOILnxGetIP failed.(%X)", __func__, __LINE__, VLIBCErrGet());
            return;
        }
        for (int j = 0; j < n && j < kResolved; ++j) {
            if (ip[0] && strcmp(ip, addrs[j].szAddr) == 0) {
                return;
            }
        }
    }
    VLIBC_LOG(LOG_ERR, "DNS server exist [%s] record, but it seems like an another client", realm);
}

// The realm that "net ads info" tells about a host: "-w", "-S", then "-I".
bool QueryAdsInfo(const std::string &host, const std::initializer_list<const char *> &options) {
    // The tool's output goes to the adsinfo file, which WINIGetRealm reads afterwards. The options
    // are tried in order until one exits with 0.
    vlibc::ProcRedirect redirect;
    redirect.out = netsvc::kAdsInfo;
    redirect.quiet = true;
    for (const char *option : options) {
        // path-ok: a host name as the value of its option, no path
        if (vlibc::ProcExitStatus(vlibc::ProcSpawnWords({netsvc::kNet, "ads", "info", option, host}, redirect)) ==
            0) {
            return true;
        }
    }
    return false;
}

bool WINIAdsInfoFromServers(const char *servers) {
    for (const std::string &entry : netsvc::SplitComma(servers)) {
        // For "dc1.corp.example:88,*" the first entry is asked as "dc1.corp.example", without its
        // port, and the second is skipped because a wildcard names no host.
        if (entry.find('*') != std::string::npos) {
            continue;
        }
        const std::string host = entry.substr(0, entry.find(':'));
        if (!host.empty() && QueryAdsInfo(host, {"-w", "-S", "-I"})) {
            return true;
        }
    }
    return false;
}

// The realm of adsinfo into the request; false when there is none to use.
bool WINIGetRealm(VEXO_WIN_JOIN_INFO *w) {
    char realm[256] = "";
    // Negative means the file could not be read, 0 that it holds no realm; both leave the request
    // unchanged.
    const int n = VLIBCFileGetKeyValue(netsvc::kAdsInfo, "Realm", realm, sizeof realm, 0);
    if (n < 0) {
        syslog(LOG_ERR, "%s(%d) can't open file adsinfo, error is [%d]", "WINIGetRealm", __LINE__, VLIBCErrGet());
        return false;
    }
    if (n == 0 || !realm[0]) {
        VLIBC_LOG(LOG_ERR, "get empty realm");
        return false;
    }
    // A realm becomes a line of smb.conf and krb5.conf.
    if (netsvc::HasControlChar(realm)) {
        VLIBC_LOG(LOG_ERR, "get empty realm");
        return false;
    }
    // A realm that differs only in case keeps the spelling already in the request.
    if (VLIBCUnicodeUTF8StrCaseCmp(realm, w->szRealm) != 0) {
        snprintf(w->szRealm, sizeof w->szRealm, "%s", realm);
    }
    syslog(LOG_INFO, "write realm = %s", w->szRealm);
    VLIBC_LOG(LOG_INFO, "ads join: get FQDN=%s", w->szRealm);
    return true;
}

// The realm of the join: given, asked of the servers or the NetBIOS name, or
// the domain's DNS name.  false: the NT4 join is left.
bool FindRealm(VEXO_WIN_JOIN_INFO *w) {
    // A given realm is taken without asking anyone.
    if (w->szRealm[0]) {
        VLIBC_LOG(LOG_INFO, "ads join: use FQDN=%s", w->szRealm);
        return true;
    }
    bool asked = w->szPasswordServers[0] && WINIAdsInfoFromServers(w->szPasswordServers);
    // Asked only when no listed server answered. "-I" is left out here, as it takes an address and
    // this is a name.
    if (!asked && w->szNetBIOSDomain[0]) {
        asked = QueryAdsInfo(w->szNetBIOSDomain, {"-w", "-S"});
    }
    if (asked && WINIGetRealm(w)) {
        return true;
    }
    if (!asked) {
        syslog(LOG_ERR, "%s(%d) can't get ads realm", __func__, __LINE__);
    }
    // Also reached when a server answered but its realm was unusable. "CORP.EXAMPLE" can serve as
    // the realm itself; "CORP" has no dot and ends the ADS attempt.
    if (strchr(w->szDomain, '.')) {
        snprintf(w->szRealm, sizeof w->szRealm, "%s", w->szDomain);
        VLIBC_LOG(LOG_INFO, "ads join: use FQDN=%s", w->szRealm);
        return true;
    }
    syslog(LOG_ERR, "%s(%d) ads get FQDN name fail", "WINIAdsJoin", __LINE__);
    return false;
}

// The NetBIOS name of the domain; false: the NT4 join is left.
bool FindNetBIOSName(VEXO_WIN_JOIN_INFO *w) {
    char *nb = w->szNetBIOSDomain;
    const int cb = sizeof w->szNetBIOSDomain;
    const char *servers = w->szPasswordServers;
    if (nb[0]) {
        VLIBC_LOG(LOG_INFO, "ads join: use domain netbios name=%s", nb);
        return true;
    }
    if (servers[0] && WINIWorkgroup(nb, cb, servers) == 0) {
        VLIBC_LOG(LOG_INFO, "ads join: get domain netbios name=%s", nb);
        return true;
    }
    // A failed query may have left text in the buffer, and a nonempty name would count as found
    // later.
    nb[0] = '\0';
    // Further sources are asked only if the list is empty or holds a wildcard. With explicit
    // servers alone, their failure is final.
    if (!servers[0] || strchr(servers, '*')) {
        if ((w->szDCList[0] && WINIWorkgroup(nb, cb, w->szDCList) == 0) || WINIWorkgroup(nb, cb, w->szRealm) == 0) {
            VLIBC_LOG(LOG_INFO, "ads join: get domain netbios name=%s", nb);
            return true;
        }
        nb[0] = '\0';
    }
    VLIBC_LOG(LOG_ERR, "ads join: query netbios name failed");
    return false;
}

// The controller the join tools last recorded answers on port 445, unless
// that record is older than its freshness.
bool ControllerUnreachable(const char *serverKey, const char *timeKey, std::string *dc) {
    char name[256] = "";
    // Without a fresh record there is nothing to test and the controller counts as reachable. With
    // one, dc receives the name even if the connection works.
    if (VEXOWinDomainInfoIsFresh(serverKey, timeKey, name, sizeof name) != 1) {
        return false;
    }
    *dc = name;
    return !VLIBNetIsConnected(name, kSmbPort, kPortSeconds);
}

// Only kJoined lets the driver go on. The other two start the controller test and restore the
// files; kUnreachable also sets a message of its own.
enum class Outcome { kJoined, kUnreachable, kDiagnostic };

// The Active Directory join and its NT4 fallback.
Outcome JoinDomain(VEXO_WIN_JOIN_INFO *w, std::string *dc) {
    VLIBC_LOG(LOG_INFO, "specify domain name=%s", w->szDomain);
    // A name without a dot is taken as the NetBIOS name, so FindNetBIOSName later accepts it
    // without a query.
    if (!strchr(w->szDomain, '.') && !w->szNetBIOSDomain[0]) {
        snprintf(w->szNetBIOSDomain, sizeof w->szNetBIOSDomain, "%s", w->szDomain);
    }
    VLIBC_LOG(LOG_INFO, "Use ads join");
    // ads stays true only while each step succeeds. Wherever it turns false, control falls through
    // to the NT4 join at the end.
    bool ads = FindRealm(w);
    if (ads) {
        w->szDCList[0] = '\0';
        VEXOWinISearchLDAP(w->szRealm);
        if (VEXOWinIGetKDCIP(w->szDCList, sizeof w->szDCList) == 1) {
            VLIBC_LOG(LOG_INFO, "ads join: get dc ip=%s", w->szDCList);
        } else {
            w->szDCList[0] = '\0';
            VLIBC_LOG(LOG_ERR, "ads join: dc ip failed");
        }
        ads = FindNetBIOSName(w);
    }
    if (ads && WINIIsHostNameSameAsDC(w->szNetBIOSDomain)) {
        WINIState1Set("WINIAdsJoin", netsvc::kInvalidWorkgroup);
        ads = false;
    }
    if (ads) {
        CheckDNSHostConflict(w->szRealm);
        // A wildcard among the servers permits a second Kerberos login with the other mode;
        // without one, the first failure settles it.
        const bool discover = strchr(w->szPasswordServers, '*') != nullptr;
        bool login = WINIDoKrb5Login(w, 1) == 0;
        if (!login && discover) {
            login = WINIDoKrb5Login(w, 0) == 0;
            if (!login) {
                VLIBC_LOG(LOG_ERR, "krb5 login without ip failed");
            }
        } else if (!login) {
            VLIBC_LOG(LOG_ERR, "krb5 login with ip failed");
        }
        ads = login;
    }
    // One of the two configuration modes is enough, and the second is tried only after the first
    // failed. Even a finished join counts as unreachable when the recorded controller does not
    // answer.
    if (ads && (WINIAdsJoinSetConf(w, 0) == 0 || WINIAdsJoinSetConf(w, 1) == 0)) {
        return ControllerUnreachable("ads:dc_name", "ads:mtime", dc) ? Outcome::kUnreachable : Outcome::kJoined;
    }
    if (WININt4Join(w) != 0) {
        return Outcome::kDiagnostic;
    }
    return ControllerUnreachable("rpc:desthost", "rpc:mtime", dc) ? Outcome::kUnreachable : Outcome::kJoined;
}

// The test of the controller runs on after the driver, in a session of its own.
void StartDiagnostic(const VEXO_WIN_JOIN_INFO *w) {
    // The test program takes no "--": names it would read as options are not handed on.
    if (vlibc::IsOptionText(w->szNetBIOSDomain) || vlibc::IsOptionText(w->szRealm)) {
        // Without the test nothing else changes: the driver still restores the files and returns
        // -1.
        VLIBC_LOG(LOG_ERR, "no controller test for [%s] [%s]", w->szNetBIOSDomain, w->szRealm);
        return;
    }
    vlibc::ProcArgv argv(netsvc::kDcTest);
    argv.Push(w->szNetBIOSDomain);
    argv.Push(w->szRealm);
    // Streams on /dev/null, a session of its own, "/" as its directory; not waited for.
    vlibc::ProcLaunch launch;
    launch.StreamsToDevNull();
    launch.Detach();
    launch.Start(netsvc::kDcTest, argv.get(), nullptr);
}

// A request text that would become a line of smb.conf, smb.ads or krb5.conf.
// The workgroup of a leave has a check of its own.
bool HoldsLineBreak(const VEXO_WIN_JOIN_INFO *p) {
    if (p->bJoin && netsvc::HasControlChar(p->szDomain)) {
        return true;
    }
    // Checked for a leave as well as a join. The arrays must be terminated beforehand, which the
    // driver does just before calling.
    for (const char *s : { static_cast<const char *>(p->szUser), static_cast<const char *>(p->szRealm),
                          static_cast<const char *>(p->szNetBIOSDomain),
                          static_cast<const char *>(p->szPasswordServers)}) {
        if (netsvc::HasControlChar(s)) {
            return true;
        }
    }
    return false;
}

// Returns -1 so that callers can report, set the state and leave in a single statement.
int BadRequest() {
    syslog(LOG_ERR, "%s(%d) bad parameters", "VEXOWinJoin1", __LINE__);
    WINIState1Set(kStep, kSystemError);
    return -1;
}

}  // namespace

extern "C" int VEXOWinJoin1(VEXO_WIN_JOIN_INFO *pInfo) try {
    WINIState1Set(kStep, "start");
    if (!pInfo) {
        return BadRequest();
    }
    char oldName[256];
    int oldInDomain = 0;
    // Taken before anything is changed: smb.conf is rewritten later, and the closing notification
    // needs the old name and SID.
    if (WINIQuery1(oldName, sizeof oldName, &oldInDomain, nullptr) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get domain info.");
        return -1;
    }
    char oldSid[kSidSize] = "";
    // Only 1 means that a SID was written; 0 and -1 both leave the old domain to be compared by
    // name.
    const bool oldSidKnown = oldInDomain && VEXODomainSidGet(oldSid, sizeof oldSid) == 1;
    if (!pInfo->szDomain || !pInfo->szUser || !pInfo->szPassword) {
        return BadRequest();
    }
    // The caller's arrays may be filled to the last byte, and the checks that follow read them as
    // strings.
    pInfo->szPasswordServers[sizeof pInfo->szPasswordServers - 1] = '\0';
    pInfo->szRealm[sizeof pInfo->szRealm - 1] = '\0';
    pInfo->szNetBIOSDomain[sizeof pInfo->szNetBIOSDomain - 1] = '\0';
    if (HoldsLineBreak(pInfo)) {
        return BadRequest();
    }
    char domain[kDomainSize];
    if (!netsvc::UpperName(pInfo->szDomain, domain, sizeof domain)) {
        syslog(LOG_ERR, "%s(%d) VLIBCUnicodeUTF8StrUpper error:%x\n", __func__, __LINE__, VLIBCErrGet());
        WINIState1Set(kStep, kSystemError);
        return -1;
    }

    // The working copy: "DOM\name@realm" joins as "name".
    VEXO_WIN_JOIN_INFO w = *pInfo;
    // The copied structure still points at the caller's domain text, so it is redirected to the
    // upper-case version in this frame, which lives until the return.
    w.szDomain = domain;
    if (char *slash = strchr(w.szUser, '\\')) {
        w.szUser = slash + 1;
    }
    if (char *at = strchr(w.szUser, '@')) {
        *at = '\0';
    }
    w.szDCList[0] = '\0';
    for (char *field : {w.szRealm, w.szNetBIOSDomain}) {
        const int cb = field == w.szRealm ? sizeof w.szRealm : sizeof w.szNetBIOSDomain;
        char upper[256];
        if (field[0] && netsvc::UpperName(field, upper, cb)) {
            snprintf(field, static_cast<size_t>(cb), "%s", upper);
        } else if (field[0]) {
            // A failed conversion is not fatal: the field keeps the text as given.
            syslog(LOG_ERR, "%s(%d) VLIBCUnicodeUTF8StrUpper error:%x\n", __func__, __LINE__, VLIBCErrGet());
        }
    }

    // Must precede every step that edits configuration, as the later failure paths rely on these
    // copies.
    if (!BackupFiles()) {
        syslog(LOG_ERR, "%s(%d) backup files failed\n", __func__, __LINE__);
        WINIState1Set(kStep, kSystemError);
        return -1;
    }

    // The way out once services or files may have changed. Files are restored before the start, so
    // that SMB comes up with the old configuration.
    auto failure = [&] {
        WINIState1Set(kStep, kSystemError);
        syslog(LOG_ERR, "%s(%d), Restore", "VEXOWinJoin1", __LINE__);
        WINIRestoreFiles();
        VexoWinNetwork(1);
        return -1;
    };

    if (!w.bJoin) {
        // Judged before the service is stopped, so a bad workgroup name does not interrupt SMB.
        if (strpbrk(w.szDomain, kLeaveForbidden) || netsvc::HasControlChar(w.szDomain)) {
            syslog(LOG_ERR, "%s(%d) bad parameters\n", __func__, __LINE__);
            WINIState1Set(kStep, netsvc::kInvalidWorkgroup);
            return -1;
        }
        // A caller that keeps SMB stopped itself gets neither this stop nor the start at the end.
        if (!w.bKeepSMBStopped && VexoWinNetwork(0) != 1) {
            syslog(LOG_ERR, "%s(%d) win network error:%x", __func__, __LINE__, VLIBCErrGet());
            WINIState1Set(kStep, kSystemError);
            return -1;
        }
        // From here on a failure has to undo changes, hence failure() and no plain return.
        if (VEXOWinNssEnable(0) != 0) {
            syslog(LOG_ERR, "%s(%d) modify nsswitch failed", __func__, __LINE__);
            return failure();
        }
        if (ErrWINISmbConfModify1(&w, 0, 0) != 0) {
            syslog(LOG_ERR, "%s(%d) modify smb failed:%x", __func__, __LINE__, VLIBCErrGet());
            return failure();
        }
    } else {
        std::string dc;
        const Outcome outcome = JoinDomain(&w, &dc);
        if (outcome == Outcome::kUnreachable) {
            VLIBC_LOG(LOG_ERR, "445/tcp for DC [%s] is unreachable. Please check your network or firewall settings.",
                      dc.c_str());
            WINIState1Set(kStep, kUnreachable);
        }
        // The driver has not stopped SMB yet at this point, so restoring the files is enough and
        // no start is needed.
        if (outcome != Outcome::kJoined) {
            StartDiagnostic(&w);
            syslog(LOG_ERR, "%s(%d), Restore", "VEXOWinJoin1", __LINE__);
            WINIRestoreFiles();
            return -1;
        }
        // The service is stopped only after the join has succeeded, so a refused join does not
        // interrupt it here.
        if (VexoWinNetwork(0) != 1) {
            syslog(LOG_ERR, "%s(%d) stop samba service failed\n", __func__, __LINE__);
            return failure();
        }
        sleep(1);
        if (VEXOWinNssEnable(1) != 0) {
            syslog(LOG_ERR, "%s(%d) modify nsswitch failed\n", __func__, __LINE__);
            return failure();
        }
    }

    // The common end.
    if (!w.bKeepSMBStopped && VexoWinNetwork(1) != 1) {
        syslog(LOG_ERR, "%s(%d) VexoWinNetwork fail", __func__, __LINE__);
        return failure();
    }
    // The order matters: old builders end before their lists are removed, and the refresh starts
    // last so that its new lists are not deleted. None of these steps changes the result of the
    // join.
    if (w.bJoin) {
        VEXOWinSetWbinfoAuthUser(w.szDomain, w.szUser, w.szPassword);
        StopListBuilders();
        RemoveDomainLists();
        WINIGetAllTrustDomain();
        StartListRefresh();
    }
    unlink(kCannotConnect);  // path-ok: root's own /usr/vexo/etc
    // By now smb.conf holds the new membership, which the notification reads for itself and
    // compares with the values saved at the start.
    VEXOWinDirSvsNotify(oldName, oldSid, oldInDomain, oldSidKnown);
    // The change is already in force, so a flag that cannot be saved is logged and the run still
    // ends as a success.
    if (VEXOWinDomainJoinedSet(w.bJoin) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to save domain info." VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
    }
    WINIState1Set(kStep, "success");
    return 0;
} VLIBC_CATCH_ALL(-1)
