// Questions about the host's Windows domain, answered by smb.conf, the trust
// listing and Samba's wbinfo and net.
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vexo/wins.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "win_internal.h"

// Answers who the host's domain, its trusted domains and its stored account are. Questions for
// wbinfo and net start the tool as a child, read its output through LineReader, cut the wanted
// field out as a view and copy it to the caller's buffer; since the view points into the reader's
// line buffer, the copy must come before the next read. Trust names come from a listing file
// instead, behind the checks of TrustInfoUsable. Success is not coded alike: the name and trust
// lookups return 0, while VEXODomainSidGet returns 1 for a SID found and 0 when no domain applies.
VLIBC_UNIT("win_domain_lookup");

namespace {

constexpr int kNameSize = 256;
constexpr int kLookupUpperSize = 256;

// A line of a tool's output, without its newline.
std::string_view ChompLine(const char *line) {
    // The view shares the caller's buffer and at most one newline is dropped, so it stays good
    // only as long as that buffer is neither refilled nor freed.
    std::string_view s(line);
    if (!s.empty() && s.back() == '\n') {
        s.remove_suffix(1);
    }
    return s;
}

// Reads a tool's output a line at a time; the line buffer is wiped when done.
class LineReader {
public:
    explicit LineReader(FILE *fp) : fp_(fp) {}
    ~LineReader() {
        // The wipe covers cap_, the whole allocation, and not just the last line: a short last
        // line would leave the tail of a longer earlier one behind it.
        if (line_) {
            explicit_bzero(line_, cap_);
            free(line_);
        }
    }
    // A copy would free the same line buffer a second time.
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // The next line with its newline, or nullptr at the end.
    const char *Next() { return getline(&line_, &cap_, fp_) > 0 ? line_ : nullptr; }

private:
    // Borrowed: closing the stream stays with the ProcReader it came from.
    FILE *fp_;
    // A null pointer with size 0 makes getline allocate the buffer itself and grow it for longer
    // lines.
    char *line_ = nullptr;
    size_t cap_ = 0;
};

// The trust listing must be there, and the feature and ADS membership on.
bool TrustInfoUsable() {
    // The first test that fails sets the error. A missing listing has a code of its own, while a
    // switched-off feature and a host without ADS share one.
    if (!VLIBCConfSupportCheck(netsvc::kTrustSupportKey)) {
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return false;
    }
    if (!WINIIsSecurityAds()) {
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return false;
    }
    if (VLIBCFileExist(VEXO_TRUST_DOMAIN_INFO) != 1) {
        VLIBC_LOG(LOG_ERR, "trust domain info miss");
        VLIBC_ERR(VLIBC_E_MISSING);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int WINIDomainSidGetByName(const char *szName, char *szSID, int cbSID) try {
    if (!szName || !szSID || cbSID <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::ProcArgv argv(netsvc::kWbinfo);
    argv.Push("-D");
    argv.Push(szName);
    vlibc::ProcReader wbinfo;
    if (!wbinfo.Open(netsvc::kWbinfo, argv.get())) {
        VLIBC_LOG(LOG_ERR, "Execute %s failed!", netsvc::kWbinfo);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    LineReader lines(wbinfo.get());
    // The first line that starts with "SID" decides the answer; other lines of the report are
    // skipped.
    while (const char *line = lines.Next()) {
        if (strncmp(line, "SID", 3) != 0) {
            continue;
        }
        std::string_view text = ChompLine(line);
        // In "SID : S-1-5" the colon is at 4, so the value starts at 6. In "SID :" the length is 5
        // and 6 lies past it, where substr would throw, so the value is taken as empty.
        const size_t colon = text.find(':');
        // The value begins two characters after the colon (": S-1-...").
        const std::string_view sid =
            colon == std::string_view::npos || colon + 2 > text.size() ? std::string_view() : text.substr(colon + 2);
        if (!vlibc::CopyOut(sid, szSID, cbSID)) {
            VLIBC_ERR(VEXO_E_OUTPUT);
            return -1;
        }
        return 0;
    }
    return -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXODomainSidGet(char *szSID, int cbSID) try {
    // Returns 1 with the SID, 0 when the host is in no domain or Samba is off, and -1 on failure.
    // On 0 the buffer is left untouched, so a caller that reads it anyway must have set it first.
    VLIBC_CHECK_ARG(((void *)0) != szSID, -1);
    VLIBC_CHECK_ARG(0 < cbSID, -1);
    char name[kNameSize];
    int inDomain = 0, sambaOn = 0;
    if (WINIQuery1(name, sizeof name, &inDomain, &sambaOn) != 0) {
        return -1;
    }
    if (!inDomain || !sambaOn) {
        return 0;
    }
    // For an ADS host the name is the realm, such as CORP.EXAMPLE; if wbinfo gives no SID for it,
    // the workgroup, such as CORP, is asked next.
    if (WINIDomainSidGetByName(name, szSID, cbSID) == 0) {
        return 1;
    }
    char workgroup[kNameSize];
    if (WINIWorkgroupGet(workgroup, sizeof workgroup) != 0) {
        return -1;
    }
    if (WINIDomainSidGetByName(workgroup, szSID, cbSID) == 0) {
        return 1;
    }
    VLIBC_ERR(VEXO_E_NOSID);
    return -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXODomainNameGetBySid(const char *szSID, char *szName, int cbName) try {
    if (!szSID || !szName || cbName <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::ProcArgv argv(netsvc::kWbinfo);
    argv.Push("-s");
    argv.Push(szSID);
    vlibc::ProcReader wbinfo;
    if (!wbinfo.Open(netsvc::kWbinfo, argv.get())) {
        VLIBC_LOG(LOG_ERR, "%s fail.", netsvc::kWbinfo);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    LineReader lines(wbinfo.get());
    // Only the first line of the answer is used.
    const char *line = lines.Next();
    if (!line) {
        VLIBC_LOG(LOG_ERR, "wbinfo Get name fail. sid=%s", szSID);
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    // "DOMAIN\name with blanks 2": the type number after the last blank goes.
    const std::string_view text = ChompLine(line);
    // Searching from the end keeps blanks inside the name: "CORP\Domain Users 2" has its last
    // blank at 17, and the first 17 characters are the answer.
    const size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos) {
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return -1;
    }
    if (!vlibc::CopyOut(text.substr(0, blank), szName, cbName)) {
        VLIBC_ERR(VEXO_E_OUTPUT);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int WINIWorkgroupGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    if (VLIBCFileGetSectionValue(VEXO_SMB_CONF, "global", "workgroup", szBuf, cbBuf) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get workgroup information.");
        return -1;
    }
    return 0;
}

// The comparison minds case, so with workgroup CORP the name "corp" is not the own domain. 0 also
// stands for an empty argument or an unreadable workgroup.
extern "C" int WINIIsOwnDomain(const char *szDomain) {
    if (!szDomain || !*szDomain) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    char workgroup[kNameSize];
    if (WINIWorkgroupGet(workgroup, sizeof workgroup) != 0) {
        return 0;
    }
    if (strcmp(workgroup, szDomain) != 0) {
        VLIBC_ERR(VEXO_E_NOTOWN);
        return 0;
    }
    return 1;
}

// Each domain has a section in the listing, titled with its name in upper case, and the DNS name
// is that section's FQDN key. The argument is therefore converted before the lookup.
extern "C" int VEXOWinTrustFQDNGetByDomain(const char *szDomain, char *szFQDN, int cbFQDN) {
    VLIBC_CHECK_ARG(((void *)0) != szDomain, -1);
    VLIBC_CHECK_ARG('\0' != *szDomain, -1);
    VLIBC_CHECK_ARG(((void *)0) != szFQDN, -1);
    VLIBC_CHECK_ARG(0 < cbFQDN, -1);
    if (!TrustInfoUsable()) {
        return -1;
    }
    char upper[kLookupUpperSize];
    if (!netsvc::UpperName(szDomain, upper, sizeof upper)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return VLIBCFileGetSectionValue(VEXO_TRUST_DOMAIN_INFO, upper, "FQDN", szFQDN, cbFQDN) == 0 ? 0 : -1;
}

// The reverse lookup reads a plain key and no section: the DNS name in upper case is the key and
// the domain its value.
extern "C" int VEXOWinTrustDomainGetByFQDN(const char *szFQDN, char *szDomain, int cbDomain) {
    VLIBC_CHECK_ARG(((void *)0) != szFQDN, -1);
    VLIBC_CHECK_ARG('\0' != *szFQDN, -1);
    VLIBC_CHECK_ARG(((void *)0) != szDomain, -1);
    VLIBC_CHECK_ARG(0 < cbDomain, -1);
    if (!TrustInfoUsable()) {
        return -1;
    }
    char upper[kLookupUpperSize];
    if (!netsvc::UpperName(szFQDN, upper, sizeof upper)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    // This reader returns a positive number for a value found, so an absent or empty entry ends as
    // -1 too.
    return VLIBCFileGetKeyValue(VEXO_TRUST_DOMAIN_INFO, upper, szDomain, cbDomain, 0) > 0 ? 0 : -1;
}

extern "C" int VEXOWinGetWbinfoAuthUser(char *szDomain, int cbDomain, char *szUser, int cbUser, char *szPass,
                                        int cbPass) try {
    if (!szDomain || cbDomain <= 0 || !szUser || cbUser <= 0 || !szPass || cbPass <= 0) {
        VLIBC_LOG(LOG_ERR, "get auth user parameter fail");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The answer carries the password: the stream's buffer is ours, and wiped.
    char streamBuf[BUFSIZ];
    // Declared before the child's reader, so on each way out it runs after the reader is destroyed
    // and the stream no longer uses the buffer.
    vlibc::ScopeExit wipe([&] { explicit_bzero(streamBuf, sizeof streamBuf); });
    vlibc::ProcArgv argv(netsvc::kNet);
    argv.Push("getauthuser");
    vlibc::ProcReader net;
    if (!net.Open(netsvc::kNet, argv.get())) {
        VLIBC_LOG(LOG_ERR, "get auth user fail");
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // setvbuf has to come before the first read of the stream.
    setvbuf(net.get(), streamBuf, _IOFBF, sizeof streamBuf);
    LineReader lines(net.get());
    const char *line = lines.Next();
    if (!line) {
        net.Close();
        VLIBC_LOG(LOG_ERR, "get auth user fail");
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    // DOMAIN\user%password
    const std::string_view text = ChompLine(line);
    // For "CORP\svc%a%b" the backslash is at 4 and the percent at 8, giving "CORP", "svc" and
    // "a%b". The first percent after the backslash ends the user, so a password may hold more of
    // them. Without a backslash percent becomes npos as well, and one test covers both.
    const size_t slash = text.find('\\');
    const size_t percent = slash == std::string_view::npos ? slash : text.find('%', slash + 1);
    if (percent == std::string_view::npos) {
        net.Close();
        VLIBC_LOG(LOG_ERR, "verify auth user fail");
        VLIBC_ERR(VLIBC_E_LINEFORMAT);
        return -1;
    }
    // The copies stop at the first that does not fit, so on -1 the buffers before it may already
    // be filled.
    const char *tooSmall = nullptr;
    if (!vlibc::CopyOut(text.substr(0, slash), szDomain, cbDomain)) {
        tooSmall = "get auth user, domain buffer size not enough";
    } else if (!vlibc::CopyOut(text.substr(slash + 1, percent - slash - 1), szUser, cbUser)) {
        tooSmall = "get auth user, user buffer size not enough";
    } else if (!vlibc::CopyOut(text.substr(percent + 1), szPass, cbPass)) {
        tooSmall = "get auth user, pass buffer size not enough";
    }
    net.Close();  // before the stream's buffer goes out of scope
    if (tooSmall) {
        VLIBC_LOG(LOG_ERR, "%s", tooSmall);
        VLIBC_ERR(VEXO_E_OUTPUT);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOWinEnableTrustDomain(int bEnable) {
    if (!VLIBCConfSupportCheck(netsvc::kTrustSupportKey)) {
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return -1;
    }
    // Any nonzero argument is stored as "yes".
    return VLIBCINFOSetKeyValue("enabletrustdomain", bEnable ? "yes" : "no");
}
