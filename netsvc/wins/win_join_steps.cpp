// The steps of a domain join: the lookups that feed it (the NetBIOS workgroup
// of a controller, the controllers of a realm, the host's own name, the last
// controller used), the Kerberos login, the join commands of net and the edit
// of smb.conf's [global] section.  Each step reports its failure in the state
// file under its own name.
#include <ctype.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vexo/net.h"
#include "vexo/wins.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "win_internal.h"

// Joins the host to a Windows domain by running net, nmblookup and kinit as child processes, and
// rewrites smb.conf for a join or a leave. The steps pass results on through the caller's
// VEXO_WIN_JOIN_INFO and through small files: the LDAP lookup fills the list that VEXOWinIGetKDCIP
// reads, and WINIWorkgroup writes the file that the smb.conf edit can fall back on. Both join
// paths run net first and edit smb.conf once it has succeeded. Some functions return 0 for success
// and others 1, so a caller must test for the right value.
VLIBC_UNIT("win_join_steps");

namespace {

constexpr char kWorkgroupMark[] = "#1c$ - #GROUP$";
constexpr char kJoinStep[] = "WINICheckAndJoinDomain";
constexpr int kSmbLockSeconds = 10;
constexpr time_t kJoinFreshSeconds = 30;
constexpr int kHostNameSize = 64;
constexpr int kWorkgroupSize = 64;
constexpr size_t kLineMax = 1024;

using netsvc::kSystemError;

std::string_view ChompOutput(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// A host of a server or controller list: a port part is cut off, and the line
// end that a controller list keeps from kdc_ip with it.
std::string HostOf(std::string_view entry) {
    entry = entry.substr(0, entry.find(':'));
    entry = ChompOutput(entry);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) {
        entry.remove_prefix(1);
    }
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) {
        entry.remove_suffix(1);
    }
    return std::string(entry);
}

// A server that may follow "-S": letters, digits, '-', '.' and ':' only.
bool IsRetryServer(std::string_view s) {
    if (s.empty() || s.find('*') != std::string_view::npos) {
        return false;
    }
    // The character is taken as unsigned because isalnum is undefined for negative values, which a
    // plain char above 127 can give.
    for (unsigned char c : s) {
        if (!isalnum(c) && c != '-' && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

// Waits for the command and folds its wait status into one exit status, so callers need no more
// than a comparison with 0. The words go to the program as separate arguments, and callers put
// "--" before an operand that could start with '-'.
int Run(const std::vector<std::string> &words, const vlibc::ProcRedirect &redirect) {
    // path-ok: the argument vectors of this unit's callers, each marked there
    return vlibc::ProcExitStatus(vlibc::ProcSpawnWords(words, redirect));
}

// The workgroup name of one nmblookup answer line: from its second character
// up to the first blank.
std::optional<std::string> WorkgroupOfLine(std::string_view line) {
    if (line.find(kWorkgroupMark) == std::string_view::npos || line.size() < 2) {
        return std::nullopt;
    }
    // The first character is dropped because nmblookup indents its answer lines with a tab. The
    // name then ends at the first blank, so "\tCORP  " followed by the mark gives "CORP". A name
    // that itself holds a blank is cut there.
    std::string_view name = ChompOutput(line.substr(1));
    name = name.substr(0, name.find(' '));
    // A refused name makes QueryWorkgroup go on to the next line instead of ending the search.
    // Control characters are refused because the name is later written into line-based files,
    // where a stray line end would start a new entry.
    if (name.empty() || name == "INet~Services" || netsvc::HasControlChar(name)) {
        return std::nullopt;
    }
    return std::string(name);
}

// The name of the first line that gives one, nullopt when none does; false
// in *pStarted when nmblookup could not be started.
std::optional<std::string> QueryWorkgroup(const std::string &host, bool *pStarted) {
    // The "-A" option makes nmblookup ask the given address for its name table. The "--" keeps a
    // host that starts with '-' from being read as an option.
    vlibc::ProcArgv argv(netsvc::kNmblookup);
    argv.Push("-A");
    argv.Push("--");
    argv.Push(host.c_str());
    vlibc::ProcReader reader;
    *pStarted = reader.Open(netsvc::kNmblookup, argv.get());
    if (!*pStarted) {
        return std::nullopt;
    }
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    std::optional<std::string> found;
    // getline reuses and may move its buffer, so WorkgroupOfLine returns a string of its own that
    // outlives the line. The loop ends at the first usable name, and the rest of the answer is
    // left unread.
    while (!found && getline(line.addr(), &cap, reader.get()) > 0) {
        found = WorkgroupOfLine(line.get());
    }
    reader.Close();
    return found;
}

bool WriteAll(int fd, std::string_view text) {
    // write may take just a part of the text, so the loop goes on with the remainder. A signal
    // before any byte was written means a retry, while a result of 0 counts as failure so that the
    // loop cannot spin. An empty text succeeds without a write.
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// How kinit ended: started or not, and the first line of its error output.
struct KinitResult {
    // WINIDoKrb5Login reads these three together: a missing error line means success only when
    // kinit was started and its status is 0.
    bool started = false;
    int status = -1;
    std::optional<std::string> errorLine;
};

// kinit with the principal as its argument: the password and a newline on its
// standard input (written and closed before its error output is read), its
// standard output on /dev/null.
KinitResult RunKinit(const std::string &principal, const char *password) {
    KinitResult result;
    int in[2], err[2];
    // Close-on-exec keeps the child from inheriting the raw pipe ends. It gets just the copies
    // placed on descriptors 0 and 2, so the write end of its own input does not stay open in it
    // and end of file can reach it.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return result;
    }
    vlibc::UniqueFd inRead(in[0]), inWrite(in[1]);
    if (pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    vlibc::UniqueFd errRead(err[0]), errWrite(err[1]);
    vlibc::ProcArgv argv(netsvc::kKinit);
    argv.Push("--");
    argv.Push(principal.c_str());
    char *const *args = argv.get();
    vlibc::ProcLaunch launch;
    launch.Dup(inRead.get(), 0);
    launch.Dup(errWrite.get(), 2);
    launch.Open(1, "/dev/null", O_WRONLY);  // path-ok: /dev/null
    // The guard is set up before the child starts and lives until this function returns, so it
    // also covers the wait at the end. If SIGCHLD were ignored in this process, the kernel would
    // discard the child's status and the wait would fail.
    vlibc::SigchldWaitableGuard sigchld;
    const pid_t pid = launch.Start(netsvc::kKinit, args, nullptr);
    if (pid < 0) {
        if (launch.NotExecuted()) {
            result.started = true;  // as a child that could not execute kinit ends
            result.status = 255;
        }
        return result;
    }
    result.started = true;
    // The parent must give up its copies of the child's ends. With errWrite still open here, the
    // getline loop below would never see end of file, and with inRead open, a write to a kinit
    // that has gone would not fail with EPIPE.
    inRead.reset();
    errWrite.reset();
    {
        // A kinit that ends before it reads must not end this process.
        struct sigaction ignore {}, old {};
        // The signal setting belongs to the whole process, so the old one is saved and put back
        // right after the write. While SIGPIPE is ignored, a broken pipe shows up as a failed
        // write. WriteAll's result is not used, because kinit's error output and status decide the
        // outcome.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        std::string text = std::string(password) + "\n";
        WriteAll(inWrite.get(), text);
        // A plain memset before the string's end of life could be optimized away; explicit_bzero
        // is not. It clears this copy, while the caller's szPassword stays as it was.
        explicit_bzero(text.data(), text.size());
        // Closing the pipe gives kinit end of file after the one line. This has to come before the
        // read below, or kinit could wait for more input while this process waits for its error
        // output.
        inWrite.reset();
        sigaction(SIGPIPE, &old, nullptr);
    }
    vlibc::UniqueFile fp(fdopen(errRead.release(), "r"));
    if (fp) {
        vlibc::UniqueMalloc<char> line;
        size_t cap = 0;
        // Just the first line is kept, newline included. getline must have returned more than 0,
        // so a stored errorLine is never empty, and WINIDoKrb5Login relies on that when it drops
        // the last character.
        if (getline(line.addr(), &cap, fp.get()) > 0) {
            result.errorLine = line.get();
        }
        // The rest is read away, so kinit never blocks on a full pipe.
        while (getline(line.addr(), &cap, fp.get()) > 0) {
        }
    }
    fp.reset();
    int status = 0;
    // The wait comes after the error output was read to its end. If the wait itself fails, the run
    // counts as status 255, so a silent kinit is then not taken for a success.
    result.status = vlibc::ProcWaitChild(pid, &status) == pid ? vlibc::ProcExitStatus(status) : 255;
    return result;
}

// Appends one formatted line; the lines here are made of bounded fields.
__attribute__((format(printf, 2, 3))) void Appendf(std::string &text, const char *fmt, ...) {
    std::string piece;
    va_list ap;
    va_start(ap, fmt);
    vlibc::FormatFitV(piece, kLineMax, fmt, ap);
    va_end(ap);
    text += piece;
}

// smb.ads for one join, as net reads it.
std::string SmbAdsText(const VEXO_WIN_JOIN_INFO *info, bool ads, bool signing) {
    // The text is independent of smb.conf, so a failed join leaves the live configuration
    // untouched. With ads the realm is named and signing may add its line; without ads the realm
    // is "*" and signing has no effect. The password is not written here; it reaches net through
    // the environment.
    std::string text = "[global]\n";
    if (ads) {
        text += "security=ads\n";
        Appendf(text, "workgroup=%s\n", info->szNetBIOSDomain);
        if (signing) {
            text += "client ldap sasl wrapping=sign\n";
        }
        Appendf(text, "realm=%s\n", info->szRealm);
    } else {
        text += "security=domain\n";
        Appendf(text, "workgroup=%s\n", info->szNetBIOSDomain);
        text += "realm=*\n";
        text += "client NTLMv2 auth=no\n";
    }
    if (info->szPasswordServers[0]) {
        Appendf(text, "password server=%s\n", info->szPasswordServers);
    }
    return text;
}

// Drops keys that are comments.
void WINITrimMarkElements(VLIBC_SZHASH *hash) {
    // The keys are gathered first and removed in a second pass, so the hash does not change while
    // it is being enumerated. If the list cannot be allocated or filled, the hash stays as it was
    // and the edit goes on.
    VLIBC_SZLIST *keys = VLIBCSzListAlloc(1024);
    if (!keys) {
        return;
    }
    vlibc::ScopeExit freeKeys([&] { VLIBCSzListFree(keys); });
    if (VLIBCSzHashEnumKey(hash, &keys) < 0) {
        return;
    }
    for (int i = 0; i < keys->nItem; ++i) {
        const char *k = keys->ppszItem[i];
        if (k[0] == '#' || k[0] == ';') {
            VLIBCSzHashRemoveKey(hash, k);
        }
    }
}

// The [global] pairs of the edit; false when a value cannot be set.
bool EditGlobal(VLIBC_SZHASH **hash, const VEXO_WIN_JOIN_INFO *info, bool inDomain, bool ads, bool signing) {
    bool ok = true;
    // After the first failed set, ok stays false and later sets are skipped, though removals still
    // run. That leaves the hash half edited, which does no harm because ErrWINISmbConfModify1 then
    // returns without saving it.
    auto set = [&](const char *k, const char *v) { ok = ok && VLIBCSzHashSetValue(hash, k, v) >= 0; };
    // Three cases change the security settings: an ADS join, an RPC join, and a leave while the
    // host is in a domain. A leave with inDomain false changes none of them, so a standalone setup
    // keeps its security mode. The signing key below is set or removed in all cases.
    if (info->bJoin && ads) {
        set("realm", info->szRealm);
        set("security", "ads");
        VLIBCSzHashRemoveKey(*hash, "client NTLMv2 auth");
    } else if (info->bJoin) {
        set("realm", "*");
        set("security", "domain");
        set("client NTLMv2 auth", "no");
    } else if (inDomain) {
        // The realm is reset to "*" just when the host was in ADS mode; after an RPC join it
        // already has that value.
        if (WINIIsSecurityAds()) {
            set("realm", "*");
        }
        set("security", "user");
        VLIBCSzHashRemoveKey(*hash, "password server");
        VLIBCSzHashRemoveKey(*hash, "client NTLMv2 auth");
    }
    if (signing) {
        set("client ldap sasl wrapping", "sign");
    } else {
        VLIBCSzHashRemoveKey(*hash, "client ldap sasl wrapping");
    }
    return ok;
}

}  // namespace

extern "C" int VEXOWinIGetKDCIP(char *szList, int cbList) try {
    VLIBC_CHECK_ARG(((void *)0) != szList, -1);
    VLIBC_CHECK_ARG(0 < cbList, -1);
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_KDC_IP);
    if (!fp) {
        syslog(LOG_ERR, "%s(%d) open %s failed", __func__, __LINE__, VEXO_KDC_IP);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // The lines as read, newlines and all: the readers cut each entry at its end.
    std::string list;
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    bool any = false;
    while (getline(line.addr(), &cap, fp.get()) > 0) {
        if (any) {
            list += ',';
        }
        list += line.get();
        any = true;
    }
    if (!any) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    if (!vlibc::CopyOut(list, szList, cbList)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOWinDomainInfoGet(const char *szKey, char *szBuf, int cbBuf) {
    VLIBC_CHECK_ARG(((void *)0) != szKey, -1);
    VLIBC_CHECK_ARG(((void *)0) != szBuf, -1);
    VLIBC_CHECK_ARG(0 < cbBuf, -1);
    szBuf[0] = '\0';
    struct stat st;
    // A missing file is an ordinary state and gives 0 with an empty szBuf. Other stat errors fall
    // through, so that the read below reports them.
    if (stat(VEXO_DOMAIN_INFO, &st) != 0 && errno == ENOENT) {
        return 0;  // nothing recorded yet
    }
    return VLIBCFileGetKeyValue(VEXO_DOMAIN_INFO, szKey, szBuf, cbBuf, 0);
}

extern "C" int VEXOWinDomainInfoSet(const char *szKey, const char *szFormat, ...) try {
    VLIBC_CHECK_ARG(((void *)0) != szKey, -1);
    VLIBC_CHECK_ARG(((void *)0) != szFormat, -1);
    std::string value;
    va_list ap;
    va_start(ap, szFormat);
    // A value that does not fit the limit of 1024 is refused before the file is touched, so a
    // shortened value is never stored. va_end comes before the test so that both ways out have
    // ended the argument list.
    const bool fits = vlibc::FormatFitV(value, 1024, szFormat, ap);
    va_end(ap);
    if (!fits) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return VLIBCFileSetKeyValue(VEXO_DOMAIN_INFO, szKey, value.c_str(), "%s=%s\n") < 0 ? -1 : 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOWinDomainInfoIsFresh(const char *szServerKey, const char *szTimeKey, char *szDC, int cbDC) {
    VLIBC_CHECK_ARG(((void *)0) != szServerKey, -1);
    VLIBC_CHECK_ARG(((void *)0) != szTimeKey, -1);
    VLIBC_CHECK_ARG(((void *)0) != szDC, -1);
    VLIBC_CHECK_ARG(0 < cbDC, -1);
    // szDC is filled before the age is known, so it holds the recorded server even when the result
    // is 0 for a stale one. The caller must go by the return value: 1 fresh, 0 stale or not
    // recorded, -1 failure.
    const int n = VEXOWinDomainInfoGet(szServerKey, szDC, cbDC);
    if (n <= 0 || !szDC[0]) {
        return n < 0 ? -1 : 0;
    }
    char recorded[32] = "";
    const int t = VEXOWinDomainInfoGet(szTimeKey, recorded, sizeof recorded);
    if (t < 0) {
        return -1;
    }
    // A server recorded without a time counts as fresh.
    if (t == 0 || !recorded[0]) {
        return 1;
    }
    // Text that is no number reads as 0, which makes the age huge and the entry stale. With 1000
    // recorded, the entry is fresh at 1030 (age 30) and stale at 1031. A recorded time in the
    // future gives a negative age and counts as fresh.
    const long long then = strtoll(recorded, nullptr, 10);
    const long long age = static_cast<long long>(time(nullptr)) - then;
    return age <= kJoinFreshSeconds ? 1 : 0;
}

extern "C" int WINIWorkgroup(char *szOut, int cbOut, const char *szHosts) try {
    if (!szOut || cbOut <= 0 || !szHosts) {
        syslog(LOG_ERR, "%s(%d) bad parameter", __func__, __LINE__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The hosts are asked in list order, and the first one that yields a name ends the search. A
    // host that gives none, or for which nmblookup did not start, is passed over. A failure to
    // store the name ends the function at once, since another host would meet the same file.
    for (const std::string &entry : netsvc::SplitComma(szHosts)) {
        if (entry.find('*') != std::string::npos) {
            continue;
        }
        const std::string host = HostOf(entry);
        if (host.empty()) {
            continue;
        }
        bool started = false;
        std::optional<std::string> name = QueryWorkgroup(host, &started);
        if (!started) {
            syslog(LOG_ERR, "%s(%d): %s fail", __func__, __LINE__, netsvc::kNmblookup);
            WINIState1Set("WINIWorkgroup", kSystemError);
            continue;
        }
        if (!name) {
            VLIBC_LOG(LOG_ERR, "didn't find workgroup name!! check target=%s", host.c_str());
            continue;
        }
        vlibc::UniqueFd fd = vlibc::OpenFixedName(VEXO_WORKGROUP_FILE, O_WRONLY, vlibc::FixedName::kFresh);
        if (!fd) {
            syslog(LOG_ERR, "%s(%d) failed to open %s", __func__, __LINE__, VEXO_WORKGROUP_FILE);
            WINIState1Set("WINIWorkgroup", kSystemError);
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
        std::string line;
        // WINIReadADSWorkgroup takes this line apart by its first blank and its final newline, so
        // the two functions must change together.
        Appendf(line, "Workgroup: %s\n", name->c_str());
        // The close is part of the check because some write errors are not reported until then.
        // The file is complete before the name is copied out, so a szOut that is too small gives
        // -1 although the file already holds the new name.
        if (!WriteAll(fd.get(), line) || fd.reset() != 0) {
            syslog(LOG_ERR, "%s(%d) failed to write %s", __func__, __LINE__, VEXO_WORKGROUP_FILE);
            WINIState1Set("WINIWorkgroup", kSystemError);
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
        VLIBC_LOG(LOG_INFO, "get domain workgroup:%s", name->c_str());
        if (!vlibc::CopyOut(*name, szOut, cbOut)) {
            VLIBC_ERR(VLIBC_E_BUFFER);
            return -1;
        }
        return 0;
    }
    // This message always goes under the step's own key, but WINIState1Set keeps an earlier
    // failure as the overall one. An error already recorded for a host in the loop is therefore
    // not hidden by this general text.
    WINIState1Set("WINIWorkgroup", "Can't get domain workgroup.");
    return -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINIReadADSWorkgroup(char *szOut, int cbOut) try {
    VLIBC_CHECK_ARG(((void *)0) != szOut, -1);
    VLIBC_CHECK_ARG(0 < cbOut, -1);
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(VEXO_WORKGROUP_FILE);
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "can't open workgroup file (2)\n");
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    vlibc::UniqueMalloc<char> line;
    size_t cap = 0;
    if (getline(line.addr(), &cap, fp.get()) <= 0) {
        syslog(LOG_ERR, "%s(%d) can't get workgroup information\n", __func__, __LINE__);
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    // In "Workgroup: CORP\n" the first blank is at index 10, which leaves "CORP\n", and dropping
    // the last character gives "CORP". This relies on the line ending in a newline, as
    // WINIWorkgroup writes it.
    std::string_view text(line.get());
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        syslog(LOG_ERR, "%s(%d) get workgroup fail\n", __func__, __LINE__);
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    text.remove_prefix(blank + 1);
    if (!text.empty()) {
        text.remove_suffix(1);  // the newline
    }
    if (text.empty() || netsvc::HasControlChar(text)) {
        VLIBC_LOG(LOG_ERR, "can't get workgroup name from file (1)\n");
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    if (!vlibc::CopyOut(text, szOut, cbOut)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOWinISearchLDAP(const char *szRealm) try {
    // A null realm gives 0, the same as a failed lookup, since this function uses 1 for success.
    // The output of net becomes the content of the KDC file, so its result is fetched with
    // VEXOWinIGetKDCIP.
    VLIBC_CHECK_ARG(((void *)0) != szRealm, 0);
    vlibc::ProcRedirect redirect;
    redirect.out = VEXO_KDC_IP;
    redirect.quiet = true;
    if (Run({netsvc::kNet, "lookup", "ldap", "--", szRealm}, redirect) != 0) {  // path-ok: a realm after "--"
        VLIBC_LOG(LOG_ERR, "lookup ldap fail,name=%s", szRealm);
        return 0;
    }
    syslog(LOG_INFO, "%s(%d) net lookup ldap success.", __func__, __LINE__);
    return 1;
} VLIBC_CATCH_ALL(0)

extern "C" int WINICheckAndJoinDomain(VEXO_WIN_JOIN_INFO *pInfo, int bAds, int bSigning) try {
    VLIBC_CHECK_ARG(((void *)0) != pInfo, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInfo->szUser, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInfo->szPassword, -1);
    std::vector<std::string> servers;
    if (pInfo->szPasswordServers[0]) {
        servers = netsvc::SplitComma(pInfo->szPasswordServers);
    }
    // smb.ads goes on every way out.
    vlibc::ScopeExit removeAds([] { unlink(VEXO_SMB_ADS); });  // path-ok: root's own /usr/vexo/etc
    {
        // The file has to be complete and closed before net runs, because net reads it through
        // "-s". The inner scope ends the descriptor's life, and the explicit reset makes a failed
        // close count as a failed write.
        vlibc::UniqueFd fd = vlibc::OpenFixedName(VEXO_SMB_ADS, O_WRONLY, vlibc::FixedName::kFresh);
        if (!fd) {
            VLIBC_LOG(LOG_ERR, "can't open smb.ads");
            WINIState1Set(kJoinStep, kSystemError);
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
        if (!WriteAll(fd.get(), SmbAdsText(pInfo, bAds, bSigning)) || fd.reset() != 0) {
            VLIBC_LOG(LOG_ERR, "write smb.ads fail");
            if (bAds) {
                WINIState1Set(kJoinStep, kSystemError);
            }
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
    }
    // net takes the password from PASSWD in its environment, which keeps it out of the argument
    // list that other users can see. env must stay alive through all the runs below, because
    // redirect.envp points into it.
    vlibc::ProcEnv env("PASSWD", pInfo->szPassword);
    vlibc::ProcRedirect redirect = vlibc::RedirectBoth(netsvc::kLastJoinInfo, true);
    redirect.envp = env.get();
    std::vector<std::string> words = {netsvc::kNet, bAds ? "ads" : "rpc", "join", "-U", pInfo->szUser,
                                      "-s", VEXO_SMB_ADS};
    const char *how = bSigning ? "with signing" : "";
    // The first run names no server and leaves the choice to net. An RPC join ends with this one
    // attempt. An ADS join goes on to the list: with "dc1,*,dc2" it tries dc2, skips "*" and then
    // tries dc1.
    int rc = Run(words, redirect);  // path-ok: the join's words: names and options, no path
    if (bAds) {
        // The servers are tried from the last one back; a name that is no
        // plain host text is never handed on.
        while (rc != 0 && !servers.empty()) {
            const std::string server = servers.back();
            servers.pop_back();
            if (!IsRetryServer(server)) {
                continue;
            }
            // Each retry starts from a fresh copy of the words, so that "-S" options do not pile
            // up. A skipped name leaves rc at the last failure, so a list without a usable server
            // still ends as a failed join.
            std::vector<std::string> retry = words;
            retry.insert(retry.end(), {"-S", server});
            rc = Run(retry, redirect);  // path-ok: the join's words and a server checked as a host name
        }
    }
    if (rc != 0) {
        WINIState1Set(kJoinStep, "join domain fail");
        return -1;
    }
    VLIBC_LOG(LOG_INFO, "joined domain %s", bAds ? how : "");
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINIAdsJoinSetConf(VEXO_WIN_JOIN_INFO *pInfo, int bSigning) {
    // The join runs first so that smb.conf never announces a domain the host failed to enter. Its
    // failures are recorded under its own step name, and this function adds an entry just for the
    // configuration edit.
    const int rc = WINICheckAndJoinDomain(pInfo, 1, bSigning);
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "check and join failed (%d) (%d)", rc, bSigning);
        return -1;
    }
    if (ErrWINISmbConfModify1(pInfo, 1, bSigning) != 0) {
        VLIBC_LOG(LOG_ERR, "modify configuration failed (%d)", bSigning);
        WINIState1Set("WINIAdsJoinSetConf", kSystemError);
        return -1;
    }
    return 0;
}

extern "C" int WININt4Join(VEXO_WIN_JOIN_INFO *pInfo) try {
    VLIBC_LOG(LOG_INFO, "Use rpc join");
    if (!pInfo || !pInfo->szDomain || !pInfo->szUser || !pInfo->szPassword) {
        VLIBC_LOG(LOG_ERR, "rpc join:invalid parameter");
        return -1;
    }
    // nb points into pInfo, so a name found here stays with the caller's data and is used again by
    // SmbAdsText and by the smb.conf edit.
    char *nb = pInfo->szNetBIOSDomain;
    const int cbNb = sizeof pInfo->szNetBIOSDomain;
    const char *servers = pInfo->szPasswordServers;
    if (nb[0]) {
        VLIBC_LOG(LOG_INFO, "rpc join: use NetBios name=%s", nb);
    } else if (servers[0] && WINIWorkgroup(nb, cbNb, servers) == 0) {
        VLIBC_LOG(LOG_INFO, "rpc join: get domain netbios name=%s", nb);
    }
    // These fallbacks apply when no server was named or the list holds a '*'. If explicit servers
    // gave no name, the join fails instead of guessing. A domain without a dot, such as "CORP", is
    // taken as the NetBIOS name itself. For "corp.example.com" the controllers in szDCList are
    // asked, or the realm when that list is empty.
    if (!nb[0] && (!servers[0] || strchr(servers, '*'))) {
        if (!strchr(pInfo->szDomain, '.')) {
            if (!vlibc::CopyOut(pInfo->szDomain, nb, cbNb)) {
                VLIBC_ERR(VLIBC_E_BUFFER);
                return -1;
            }
            VLIBC_LOG(LOG_INFO, "rpc join: use NetBios name=%s", nb);
        } else if ((pInfo->szDCList[0] && WINIWorkgroup(nb, cbNb, pInfo->szDCList) == 0) ||
                   (!pInfo->szDCList[0] && pInfo->szRealm[0] && WINIWorkgroup(nb, cbNb, pInfo->szRealm) == 0)) {
            VLIBC_LOG(LOG_INFO, "rpc join: get domain netbios name=%s", nb);
        } else {
            nb[0] = '\0';
        }
    }
    if (!nb[0]) {
        VLIBC_LOG(LOG_ERR, "rpc join: query netbios name failed");
        return -1;
    }
    // The host and the workgroup must not share a name, so this is checked before anything is sent
    // to the domain.
    if (WINIIsHostNameSameAsDC(nb)) {
        WINIState1Set("WININt4Join", netsvc::kInvalidWorkgroup);
        return -1;
    }
    vlibc::ProcRedirect redirect;
    redirect.out = VEXO_PDC_IP;
    redirect.quiet = true;
    // The "pdc" lookup is a second chance that writes to the same file. Its result is not tested,
    // so the join goes ahead even when both lookups fail.
    if (Run({netsvc::kNet, "lookup", "dc", "--", nb}, redirect) != 0) {  // path-ok: a NetBIOS name after "--"
        Run({netsvc::kNet, "lookup", "pdc", "--", nb}, redirect);  // path-ok: a NetBIOS name after "--"
    }
    if (WINICheckAndJoinDomain(pInfo, 0, 0) != 0) {
        syslog(LOG_ERR, "%s(%d) rpc join failed\n", __func__, __LINE__);
        return -1;
    }
    if (ErrWINISmbConfModify1(pInfo, 0, 0) != 0) {
        syslog(LOG_ERR, "%s(%d) modify configuration failed\n", __func__, __LINE__);
        WINIState1Set("WININt4Join", kSystemError);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINICreateKrb5Conf(VEXO_WIN_JOIN_INFO *pInfo, int bWithIP, int bFirstAttempt) try {
    VLIBC_CHECK_ARG(((void *)0) != pInfo, -1);
    VLIBC_SZLIST *list = VLIBCSzListAlloc(1024);
    if (!list) {
        VLIBC_LOG(LOG_ERR, "VLIBCSzListAlloc() failed.");
        return -1;
    }
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
    if (pInfo->szPasswordServers[0] && VLIBCStrSep(pInfo->szPasswordServers, ",", &list) < 0) {
        return -1;
    }
    const bool servers = list->nItem > 0;
    // DNS lookup of controllers is turned off in one case: addresses are wanted, a server list
    // exists, and this is the second attempt. The first attempt thus offers the listed servers and
    // DNS together, and the retry relies on the list.
    const bool dnsKdc = !(bWithIP && servers && !bFirstAttempt);
    std::string text = "[libdefaults]\n";
    Appendf(text, "\tdefault_realm = %s\n", pInfo->szRealm);
    text += "\tdns_lookup_realm = true\n";
    Appendf(text, "\tdns_lookup_kdc = %s\n\n", dnsKdc ? "true" : "false");
    text += "[realms]\n";
    Appendf(text, "\t%s = {\n", pInfo->szRealm);
    if (bWithIP) {
        for (int i = 0; i < list->nItem; ++i) {
            const std::string_view entry(list->ppszItem[i]);
            if (entry.empty() || entry == "*") {
                continue;
            }
            Appendf(text, "\t\tkdc = %s\n", std::string(entry.substr(0, entry.find(':'))).c_str());
        }
    }
    text += "\t}\n";
    // A new file renamed over the name: a FIFO or a link there is replaced, never opened.
    // Whatever step failed, the file could not be written: 0x0900.
    if (vlibc::ReplaceFile(kUnit, VEXO_KRB5_CONF, text, 0644) != 1) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    return 1;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINIDoKrb5Login(VEXO_WIN_JOIN_INFO *pInfo, int bWithIP) try {
    VLIBC_CHECK_ARG(((void *)0) != pInfo, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInfo->szUser, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInfo->szPassword, -1);
    // The realm is the operand of the time tool, which takes no "--".
    VLIBC_CHECK_ARG(!vlibc::IsOptionText(pInfo->szRealm), -1);
    int first = 1;
    for (;;) {
        // The loop runs at most twice, and the file is written anew each time because first
        // changes its DNS setting. The time tool then runs before kinit, since Kerberos rejects
        // clocks that differ too much; its result is not tested, and kinit has the final word.
        if (WINICreateKrb5Conf(pInfo, bWithIP, first) != 1) {
            VLIBC_LOG(LOG_ERR, "can't create krb5 conf");
            WINIState1Set("WINIDoKrb5Login", kSystemError);
            return -1;
        }
        // path-ok: a realm, refused above when it looks like an option
        Run({netsvc::kSyncDcTime, pInfo->szRealm}, vlibc::kRedirectQuiet);
        const std::string principal = std::string(pInfo->szUser) + "@" + pInfo->szRealm;
        // An error line counts as a failure even when kinit's status is 0. A silent run is a
        // success with status 0, and a system error otherwise.
        const KinitResult r = RunKinit(principal, pInfo->szPassword);
        // A kinit that could not be run says nothing on its error output:
        // its silence is no success.
        if (!r.started || (!r.errorLine && r.status != 0)) {
            VLIBC_LOG(LOG_ERR, "%s fail", netsvc::kKinit);
            WINIState1Set("WINIDoKrb5Login", kSystemError);
            return -1;
        }
        if (!r.errorLine) {
            VLIBC_LOG(LOG_INFO, "kinit success");
            return 0;
        }
        // Just the variant with addresses gets a second attempt, now without DNS lookup. Clearing
        // first also ends the loop, as the next failure falls through to the report. The first
        // error message is dropped, so the state file shows the one from the last attempt.
        if (bWithIP && first) {
            first = 0;
            continue;
        }
        std::string message = *r.errorLine;
        message.pop_back();  // its last character, the newline
        VLIBC_LOG(LOG_ERR, "kinit failed %s", message.c_str());
        WINIState1Set("WINIDoKrb5Login", message.c_str());
        return -1;
    }
} VLIBC_CATCH_ALL(-1)

extern "C" int ErrWINISmbConfModify1(VEXO_WIN_JOIN_INFO *pInfo, int bAds, int bSigning) try {
    VLIBC_CHECK_ARG(((void *)0) != pInfo, -1);
    VLIBC_CHECK_ARG(((void *)0) != pInfo->szDomain, -1);
    // The lock covers the whole read, edit and write, so a change by another holder of this lock
    // cannot be lost in between. It waits for a limited time, and a timeout leaves smb.conf alone.
    if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_EX, kSmbLockSeconds) != 0) {
        syslog(LOG_ERR, "%s(%d) lock file failed\n", __func__, __LINE__);
        return -1;
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_SMB); });
    char current[256];
    int inDomain = 0;
    if (WINIQuery1(current, sizeof current, &inDomain, nullptr) != 0) {
        return -1;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // The variable is captured by reference because later calls take &hash and are thus able to
    // change the pointer; the one current at the end is freed. Being declared after unlock, this
    // cleanup runs before the lock is released.
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (VLIBCFileGetSection(VEXO_SMB_CONF, "global", &hash) < 0) {
        syslog(LOG_ERR, "%s(%d) VLIBCFileGetSection failed [%X]!!", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    WINITrimMarkElements(hash);
    if (!EditGlobal(&hash, pInfo, inDomain, bAds, bSigning)) {
        return -1;
    }
    char workgroup[kWorkgroupSize] = "";
    const char *wg = nullptr;
    // An ADS join prefers the NetBIOS name in pInfo and otherwise takes the name WINIWorkgroup
    // stored. An RPC join or a leave falls back on szDomain instead, which is why that pointer was
    // checked at the top.
    if (pInfo->bJoin && bAds) {
        if (pInfo->szNetBIOSDomain[0]) {
            wg = pInfo->szNetBIOSDomain;
        } else if (WINIReadADSWorkgroup(workgroup, sizeof workgroup) == 0) {
            wg = workgroup;
        } else {
            return -1;  // smb.conf stays as it is
        }
    } else {
        wg = pInfo->szNetBIOSDomain[0] ? pInfo->szNetBIOSDomain : pInfo->szDomain;
    }
    syslog(LOG_INFO, "%s(%d) set hash workgroup to %s", __func__, __LINE__, wg);
    if (VLIBCSzHashSetValue(&hash, "workgroup", wg) < 0) {
        return -1;
    }
    // This step comes after EditGlobal and so decides the final value of the key: the given list
    // when there is one, no key when there is none.
    if (pInfo->szPasswordServers[0]) {
        if (VLIBCSzHashSetValue(&hash, "password server", pInfo->szPasswordServers) < 0) {
            return -1;
        }
    } else {
        VLIBCSzHashRemoveKey(hash, "password server");
    }
    const int rc = VLIBCFileSetSection(VEXO_SMB_CONF, "global", nullptr, hash, "\t%s=%s\n");
    if (rc < 0) {
        syslog(LOG_ERR, "%s(%d) VLIBCFileSetSection failed [%X]!!", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    // A result of 0 means that no [global] section was found to replace, so nothing was stored and
    // the edit counts as failed.
    if (rc == 0) {
        syslog(LOG_ERR, "%s(%d) VLIBCFileSetSection error [no glbal section]!!", __func__, __LINE__);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINIGetHostName(char *szBuf) {
    VLIBC_CHECK_ARG(((void *)0) != szBuf, -1);
    // The name set in smb.conf wins over the system's host name. szBuf must hold at least
    // kHostNameSize (64) bytes, since no size is passed in. When neither source gives a name, it
    // is left empty.
    if (VLIBCFileGetSectionValue(VEXO_SMB_CONF, "global", "netbios name", szBuf, kHostNameSize) == 0 && szBuf[0]) {
        return 0;
    }
    if (VEXOILnxGetHostname(szBuf) == 1 && szBuf[0]) {
        return 0;
    }
    szBuf[0] = '\0';
    VLIBC_LOG(LOG_ERR, "can't get HostName");
    return -1;
}

extern "C" int WINIIsHostNameSameAsDC(const char *szNetBIOSDomain) {
    if (!szNetBIOSDomain) {
        return 0;
    }
    char host[kHostNameSize] = "";
    // A host name that cannot be read counts as different, so the join is not stopped for that
    // reason. The comparison is exact, upper and lower case included.
    if (WINIGetHostName(host) != 0 || strcmp(host, szNetBIOSDomain) != 0) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "NAS HostName [%s] is the same as DC netbios name [%s]", host, szNetBIOSDomain);
    return 1;
}
