// The domain user and group lists: the domains to list, and the detached
// builder that asks the controllers of each domain in a child of its own.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "vlibc/impl/child.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vexo/wins.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/szlist.h"
#include "win_internal.h"

VLIBC_UNIT("win_domain_list");

namespace {

constexpr int kMaxDomains = 2048;
constexpr int kUpperSize = 128;
constexpr int kServerListSize = 128;
constexpr int kTries = 5;
constexpr unsigned kRetrySeconds = 3;
constexpr int kAuthLimit = 30;
constexpr int kProbeLimit = 5;
constexpr time_t kListFreshSeconds = 300;
constexpr size_t kPdcAddressMax = 15;

const char *PidPath(int type) { return type == 0 ? VEXO_DOMAIN_USER_PID : VEXO_DOMAIN_GROUP_PID; }
const char *TypeWord(int type) { return type == 0 ? "user" : "group"; }

std::string_view Chomp(std::string_view s) {
    if (!s.empty() && s.back() == '\n') {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Whether a builder of the type runs.  A pid file whose process is gone was
// left by a builder that died: it is removed (unless another process has
// replaced it meanwhile), so that it does not block every later build.
bool BuilderRuns(int type) {
    const char *path = PidPath(type);
    struct stat before;
    if (stat(path, &before) != 0) {  // path-ok: a domain list in root's own /usr/vexo/etc
        return false;
    }
    // A file that names no process ("-1", "0", text) is a dead builder's too:
    // left in place, it would block every later build, as a new pid file is
    // linked in only where none is.
    const int pid = VLIBCProcPidFileGet(path);
    if (pid > 0 && VLIBCProcIsPidAlive(pid)) {
        return true;
    }
    struct stat now;
    // path-ok: a domain list in root's own /usr/vexo/etc
    if (stat(path, &now) == 0 && now.st_ino == before.st_ino && now.st_dev == before.st_dev) {
        VLIBC_LOG(LOG_WARNING, "remove stale pid file %s (pid %d)", path, pid);
        unlink(path);  // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
    }
    return false;
}

// The pid file is written whole under a name of its own and then linked into
// place, so that it never shows without its number and only one builder of a
// type gets it.
bool CreatePidFile(const char *path) {
    const std::string work = std::string(path) + "." + std::to_string(getpid());
    vlibc::UniqueFd fd = vlibc::OpenFixedName(work.c_str(), O_WRONLY, vlibc::FixedName::kFresh);
    if (!fd) {
        return false;
    }
    const std::string text = std::to_string(static_cast<unsigned>(getpid())) + "\n";
    const bool written = write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = fd.reset() == 0;
    // path-ok: root's own file made by OpenFixedName in sticky /tmp; link follows no link at either name
    const bool linked = written && closed && link(work.c_str(), path) == 0;
    unlink(work.c_str());  // path-ok: root's own file made by OpenFixedName in sticky /tmp
    return linked;
}

// A net command line: the program, the mode and object words, then options.
struct NetQuery {
    std::string mode;
    std::vector<std::string> object;

    // "group list global local" or "user" for the messages.
    std::string Object() const {
        std::string s;
        for (const std::string &w : object) {
            s += (s.empty() ? "" : " ") + w;
        }
        return s;
    }
    // Runs the query with the options, output to the work file: true when it
    // ends with 0 and wrote something.  *pExit gets the exit status.
    bool Run(const std::vector<std::string> &options, const std::string &work, char *const *envp = nullptr,
             int *pExit = nullptr) const {
        vlibc::ProcArgv argv(netsvc::kNet);
        argv.Push(mode.c_str());
        for (const std::string &w : object) {
            argv.Push(w.c_str());
        }
        for (const std::string &o : options) {
            argv.Push(o.c_str());
        }
        vlibc::ProcRedirect redirect;  // "> work 2> /dev/null"
        redirect.out = work.c_str();
        redirect.quiet = true;
        redirect.envp = envp;
        // path-ok: a domain name and options; the output goes to root's own work file
        const int rc = vlibc::ProcExitStatus(vlibc::ProcSpawn(argv.get(), redirect));
        if (pExit) {
            *pExit = rc;
        }
        struct stat st;
        // path-ok: root's own work file in /usr/vexo/etc
        return rc == 0 && stat(work.c_str(), &st) == 0 && st.st_size > 0;
    }
};

// "ads" for an ADS member unless the NT4 enumeration is asked for; "rpc"
// lists groups with "group list global local".
NetQuery QueryFor(int type, bool rpc) {
    NetQuery q;
    q.mode = rpc ? "rpc" : "ads";
    if (type == 1 && rpc) {
        q.object = {"group", "list", "global", "local"};
    } else {
        q.object = {TypeWord(type)};
    }
    return q;
}

bool Nt4Enum() {
    char value[8] = "";
    return VLIBCFileGetKeyValue(VEXO_SMBINFO_CONF, "enable nt4 enum", value, sizeof value, 0) > 0 &&
           strcmp(value, "yes") == 0;
}

std::string GlobalValue(const char *key, int cb) {
    std::string value(static_cast<size_t>(cb), '\0');
    if (VLIBCFileGetSectionValue(VEXO_SMB_CONF, "global", key, value.data(), cb) != 0) {
        return {};
    }
    value.resize(strlen(value.c_str()));
    return value;
}

// The own domain, asked of each server of the list and then of whichever
// controller net finds: 0 when a list came, 1 when none did.
int OwnDomainQuery(int type, bool ads, bool nt4, const std::string &work) {
    const NetQuery q = QueryFor(type, !ads || nt4);
    const char *mode = q.mode.c_str();
    const std::string object = q.Object();
    std::string servers = GlobalValue("password server", kServerListSize);
    std::vector<std::string> extra;
    if (ads) {
        if (nt4) {
            const std::string realm = GlobalValue("realm", 256);
            if (!realm.empty()) {
                extra = {"-S", realm};
            }
        }
        if (servers.empty()) {
            char kdc[kServerListSize] = "";
            if (VEXOWinIGetKDCIP(kdc, sizeof kdc) == 1) {
                servers = kdc;
            } else {
                VLIBC_LOG(LOG_ERR, "query domain user/group fail using kdc ip=%s", kdc);
            }
        }
    } else if (servers.empty() || servers.find('*') != std::string::npos) {
        char pdc[kPdcAddressMax + 1];
        if (WINIGetPDCIP(pdc, sizeof pdc) == 0) {
            servers = pdc;
        }
    }

    char domain[256], user[256], pass[256];
    if (VEXOWinGetWbinfoAuthUser(domain, sizeof domain, user, sizeof user, pass, sizeof pass) != 0) {
        user[0] = pass[0] = '\0';
    }
    // The password goes on in the environment of net alone.
    vlibc::ProcEnv env("PASSWD", pass);
    explicit_bzero(pass, sizeof pass);
    const bool account = user[0] != '\0';

    std::string_view rest(servers);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // A port is cut off; the controller list of kdc_ip keeps the line ends.
        entry = Trim(entry.substr(0, entry.find(':')));
        if (entry.empty() || entry.find('*') != std::string_view::npos) {
            continue;
        }
        const std::string server(entry);
        if (account) {
            if (q.Run({"-S", server, "-U", user}, work, env.get())) {
                return 0;
            }
            VLIBC_LOG(LOG_ERR, "Failed to get %s %s from DC ip %s with domain admin account.", mode,
                      object.c_str(), server.c_str());
        }
        if (q.Run({"-S", server, "-P"}, work)) {
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "Failed to get %s %s from DC ip %s with machine account.", mode, object.c_str(),
                  server.c_str());
    }
    if (account) {
        std::vector<std::string> options = extra;
        options.insert(options.end(), {"-U", user});
        if (q.Run(options, work, env.get())) {
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "Failed to get %s %s with domain admin account.", mode, object.c_str());
    }
    std::vector<std::string> options = extra;
    options.push_back("-P");
    if (q.Run(options, work)) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "Failed to get %s %s with machine account.", mode, object.c_str());
    return 1;
}

// A trusted domain, asked through its DNS name with the machine account, up
// to five times three seconds apart: 0 when a list came, else 1.
int TrustedDomainQuery(const NetQuery &q, const std::string &fqdn, const std::string &work) {
    const std::vector<std::string> options = {"-S", fqdn, "-P"};
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        int rc = 0;
        if (q.Run(options, work, nullptr, &rc)) {
            return 0;
        }
        if (rc != 0) {
            std::string line = std::string(netsvc::kNet) + " " + q.mode + " " + q.Object();
            for (const std::string &o : options) {
                line += " " + o;
            }
            VLIBC_LOG(LOG_ERR, "Failed to system(%s).", line.c_str());
        } else {
            VLIBC_LOG(LOG_ERR, "get domain user or group fail, get empty list");
        }
        if (attempt < kTries) {
            sleep(kRetrySeconds);
        }
    }
    return 1;
}

// One domain of a build: its list's names and the child that writes it.
struct DomainJob {
    std::string finalPath;
    std::string workPath;
    pid_t pid = -1;
};

// The child's list takes the final name; a query that gave nothing leaves an
// older list in place, or an empty one where there was none.
void SettleDomain(const DomainJob &job) {
    struct stat st;
    if (stat(job.workPath.c_str(), &st) != 0 || st.st_size == 0) {  // path-ok: root's own work file in /usr/vexo/etc
        unlink(job.workPath.c_str());  // path-ok: root's own /usr/vexo/etc
        if (access(job.finalPath.c_str(), F_OK) != 0) {  // path-ok: a domain list in root's own /usr/vexo/etc
            // path-ok: no link, root's folder
            vlibc::UniqueFd fd(open(job.finalPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        }
        return;
    }
    if (rename(job.workPath.c_str(), job.finalPath.c_str()) != 0) {  // path-ok: root's own /usr/vexo/etc
        VLIBC_LOG(LOG_ERR, "fail mv %s %s\n", job.workPath.c_str(), job.finalPath.c_str());
        unlink(job.workPath.c_str());  // path-ok: root's own /usr/vexo/etc
    }
}

// "net ads auth" of a domain's machine account within 30 seconds; on failure
// the cause is probed and logged.
bool Ok(int rc) { return rc == 0 && VLIBCErrGet() != VLIBC_E_TIMEOUT; }

bool MachineAccountPasses(const char *name, bool own, const char *fqdn) {
    VLIBCErrCodeSet(0);
    const int rc = own ? VLIBCProcTimedExecWithEnv(kAuthLimit, netsvc::kNet, "ads", "auth", "-P", nullptr)
                       // path-ok: a domain controller's name as the value of -S, no path
                       : VLIBCProcTimedExecWithEnv(kAuthLimit, netsvc::kNet, "ads", "auth", "-S", fqdn, "-P", nullptr);
    if (Ok(rc)) {
        return true;
    }
    VLIBCErrCodeSet(0);
    const int info = own ? VLIBCProcTimedExecWithEnv(kProbeLimit, netsvc::kNet, "ads", "info", nullptr)
                         // path-ok: a domain controller's name as the value of -S, no path
                         : VLIBCProcTimedExecWithEnv(kProbeLimit, netsvc::kNet, "ads", "info", "-S", fqdn, nullptr);
    if (Ok(info)) {
        VLIBC_LOG(LOG_ERR, "domain [%s] auth/bind fail", name);
        return false;
    }
    VLIBCErrCodeSet(0);
    // path-ok: a domain name after "--"
    if (Ok(VLIBCProcTimedExecWithEnv(kProbeLimit, netsvc::kNet, "lookup", "DC", "--", fqdn, nullptr))) {
        VLIBC_LOG(LOG_ERR, "domain [%s] LDAP service fail", name);
    } else {
        VLIBC_LOG(LOG_ERR, "domain [%s] DNS check LDAP srv fail", name);
    }
    return false;
}

bool TrustSupported() {
    if (!VLIBCConfSupportCheck(netsvc::kTrustSupportKey)) {
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int WINIGetAllTrustDomain(void) try {
    if (!TrustSupported()) {
        return -1;
    }
    if (BuilderRuns(0) || BuilderRuns(1)) {
        return 0;
    }
    {
        vlibc::ProcArgv argv(netsvc::kWbinfo);
        argv.Push("-e");
        argv.Push("--verbose");
        vlibc::ProcRedirect redirect;
        redirect.out = VEXO_TRUST_DOMAIN_INFO;
        redirect.quiet = true;
        if (vlibc::ProcExitStatus(vlibc::ProcSpawn(argv.get(), redirect)) != 0) {  // path-ok: domain names and options
            VLIBC_ERR(VLIBC_E_CHILD);
            VLIBC_LOG(LOG_ERR, "can't get domain trust info " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    vlibc::ProcArgv argv(netsvc::kWbinfo);
    argv.Push("-e");
    vlibc::ProcReader wbinfo;
    if (!wbinfo.Open(netsvc::kWbinfo, argv.get())) {
        VLIBC_ERR(VLIBC_E_CHILD);
        VLIBC_LOG(LOG_ERR, "can't get domain trust list " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    // The list is built whole and then replaces the file: never written through a link.
    std::string list;
    const bool ads = WINIIsSecurityAds();
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    while (getline(line.addr(), &cap, wbinfo.get()) > 0) {
        const std::string name(Chomp(line.get()));
        if (name.empty()) {
            continue;
        }
        if (!netsvc::IsDomainFileName(name)) {
            VLIBC_LOG(LOG_ERR, "domain [%s] cannot name a list file, skipped", name.c_str());
            continue;
        }
        const bool own = WINIIsOwnDomain(name.c_str()) == 1;
        char fqdn[256];
        const bool trusted = ads && VEXOWinTrustFQDNGetByDomain(name.c_str(), fqdn, sizeof fqdn) == 0 &&
                             MachineAccountPasses(name.c_str(), own, fqdn);
        if (own || trusted) {
            list += name + "\n";
        }
    }
    // A list cut by a read error does not replace the file.
    if (ferror(wbinfo.get())) {
        VLIBC_ERR(VLIBC_E_READ);
        VLIBC_LOG(LOG_ERR, "can't get domain trust list " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return vlibc::ReplaceFile(kUnit, VEXO_DOMAIN_LIST, list, vlibc::CreationMode()) == 1 ? 0 : -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOWinTrustDomainListGet(VLIBC_SZLIST **pListTrust) try {
    VLIBC_CHECK_ARG(((void *)0) != pListTrust, -1);
    VLIBC_CHECK_ARG(NULL != *pListTrust, -1);
    if (!TrustSupported()) {
        return -1;
    }
    if (VLIBCFileExist(VEXO_DOMAIN_LIST) != 1 && WINIGetAllTrustDomain() != 0) {
        return -1;
    }
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_DOMAIN_LIST);
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    while (getline(line.addr(), &cap, fp.get()) > 0) {
        const std::string name(Chomp(line.get()));
        if (name.empty()) {
            continue;
        }
        if (VLIBCSzListPush(pListTrust, name.c_str()) < 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCSzListPush failed!! " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    // Not the whole list: no domain's database is built from a part of it.
    if (ferror(fp.get())) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINIDomainUGBuild(int iType, VLIBC_SZLIST **pListDomain) try {
    VLIBC_CHECK_ARG(((void *)0) != pListDomain, -1);
    VLIBC_CHECK_ARG(NULL != *pListDomain, -1);
    if (iType != 0 && iType != 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!TrustSupported()) {
        return -1;
    }
    const char *pidPath = PidPath(iType);
    if (BuilderRuns(iType) || !CreatePidFile(pidPath)) {
        VLIBC_LOG(LOG_ERR, "Other process are updating the domain user/group.");
        return -1;
    }
    // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
    vlibc::ScopeExit removePid([&] { unlink(pidPath); });
    // One signal to the group stops the builder and every query it started.
    if (setpgid(0, 0) != 0) {
        VLIBC_LOG(LOG_ERR, "error set PGID:%m");
    }
    char workgroup[kUpperSize];
    if (WINIWorkgroupGet(workgroup, sizeof workgroup) != 0) {
        return -1;
    }
    const bool ads = WINIIsSecurityAds();
    const bool nt4 = Nt4Enum();
    const NetQuery trustedQuery = QueryFor(iType, !ads || nt4);
    const std::string workBase = iType == 0 ? netsvc::kUserListWork : netsvc::kGroupListWork;
    const std::string suffix = "." + std::to_string(static_cast<unsigned>(getpid()));

    vlibc::SigchldWaitableGuard waitable;
    std::vector<DomainJob> jobs;
    const VLIBC_SZLIST *list = *pListDomain;
    for (int i = 0; i < list->nItem && i < kMaxDomains; ++i) {
        const char *name = VLIBCSzListGet(list, i);
        if (!name || !*name) {
            continue;
        }
        char upper[kUpperSize];
        if (!netsvc::IsDomainFileName(name) || !netsvc::UpperName(name, upper, sizeof upper)) {
            VLIBC_LOG(LOG_ERR, "domain [%s] cannot name a list file, skipped", name);
            continue;
        }
        const bool own = strcmp(name, workgroup) == 0;
        char fqdn[256];
        if (!own && VEXOWinTrustFQDNGetByDomain(name, fqdn, sizeof fqdn) != 0) {
            continue;  // a trusted domain without a DNS name cannot be asked
        }
        DomainJob job;
        job.finalPath = netsvc::ListPath(iType, upper);
        job.workPath = workBase + "." + upper + suffix;
        const std::string fqdnText = own ? std::string() : std::string(fqdn);
        job.pid = vlibc::ProcForkFlushed();
        if (job.pid == 0) {
            _exit(own ? OwnDomainQuery(iType, ads, nt4, job.workPath)
                      : TrustedDomainQuery(trustedQuery, fqdnText, job.workPath));
        }
        if (job.pid < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        }
        jobs.push_back(std::move(job));
    }
    for (const DomainJob &job : jobs) {
        if (job.pid > 0) {
            int status = 0;
            vlibc::ProcWaitChild(job.pid, &status);
        }
        SettleDomain(job);
    }
    if (VEXOWinBuildDomainDB(iType) != 0) {
        VLIBC_LOG(LOG_ERR, "Build domain db fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOWinGetDomainUGEx(int iType, const char *szDomain) try {
    if (!TrustSupported()) {
        return -1;
    }
    if (iType != 0 && iType != 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    if (!list) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
    if (szDomain ? VLIBCSzListPush(&list, szDomain) < 0 : VEXOWinTrustDomainListGet(&list) != 0) {
        return -1;
    }
    if (BuilderRuns(iType)) {
        return 0;
    }
    if (!szDomain) {
        VLIBCExec("/bin/sh", "-c",  // path-ok: the two fixed lines below
                  // path-ok: root's own /usr/vexo/etc
                  iType == 0 ? "/bin/rm /usr/vexo/etc/private/domain_user* > /dev/null 2>&1"
                             // path-ok: root's own /usr/vexo/etc
                             : "/bin/rm /usr/vexo/etc/private/domain_group* > /dev/null 2>&1",
                  nullptr);
    }
    const int forked = VLIBCProcForkNoWaitChild();
    if (forked < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        return -1;
    }
    if (forked == 0) {
        const int rc = WINIDomainUGBuild(iType, &list);
        if (rc != 0) {
            VLIBC_LOG(LOG_ERR, "query domain user/group fail using specify domain=%s", szDomain ? szDomain : "");
        }
        _exit(rc == 0 ? 0 : 1);
    }
    VLIBC_LOG(LOG_INFO, "domain %s starts building.", TypeWord(iType));
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOUserDomainListRefresh(int bForce) {
    if (bForce || VEXOWinFileIsStale(VEXO_DOMAIN_USER_LIST)) {
        return VEXOWinGetDomainUGEx(0, nullptr) == 0 ? 0 : -1;
    }
    return 0;
}

extern "C" int VEXOWinFileIsStale(const char *szPath) {
    struct stat st;
    if (!szPath || stat(szPath, &st) != 0) {  // path-ok: a domain list in root's own /usr/vexo/etc
        return 1;
    }
    const time_t now = time(nullptr);
    return st.st_mtime > now || now - st.st_mtime > kListFreshSeconds;
}

extern "C" int WINIGetPDCIP(char *szIP, int cbIP) try {
    if (!szIP || cbIP <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_PDC_IP);
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    if (getline(line.addr(), &cap, fp.get()) <= 0) {
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    std::string_view text(line.get());
    text = text.substr(0, text.find_first_of(":\n"));
    if (text.empty() || text.size() > kPdcAddressMax) {
        VLIBC_ERR(VEXO_E_DCADDR);
        return -1;
    }
    if (!vlibc::CopyOut(text, szIP, cbIP)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
