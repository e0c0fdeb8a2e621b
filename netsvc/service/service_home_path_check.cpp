// Whether a path lies in a user's home folder, from the path alone and, when
// asked, against the "homes" share, the user-home switches and the user.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vexo/service_home.h"
#include "vexo/share.h"
#include "vexo/user.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/impl/unit.h"

// The path is cut into components, the position of the user's component is worked out from the
// kind of path, and the user name and home folder are rebuilt from there. Both strings travel
// through a hash into one result block, which is then filled with the switches and the expiry
// state. The final answer is 1 for a home path, 0 for any other and -1 for an error. A result may
// be filled even when the answer is 0, so callers must go by the return value and free the block
// either way.
VLIBC_UNIT("service_home_path_check");

namespace {

constexpr size_t kMaxPath = 4095;
constexpr size_t kMaxParts = 6;
constexpr char kFakeHomeLink[] = "/volume1/@fake_home_link";
constexpr char kUserName[] = "user name";
constexpr char kHomePath[] = "home path";

// The first six components of the path, empty ones skipped.
std::vector<std::string> FirstParts(const char *szPath) {
    // Six are enough for the deepest form, a domain home on a USB volume: volume, folder, homes,
    // @DH- folder, number and leaf. The path //a/b/ gives just a and b.
    std::vector<std::string> parts;
    std::string_view path(szPath);
    size_t at = 0;
    while (parts.size() < kMaxParts && at < path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) {
            parts.emplace_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts;
}

// substr stops at the end of s, so an s shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A whole decimal number.
bool IsNumber(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A missing, unreadable or overlong value counts as no.
bool SettingIsYes(const char *szKey) {
    char value[16] = {};
    return VLIBCFileGetKeyValue(VLIBC_INFO_CONF, szKey, value, sizeof value, 0) > 0 && strcmp(value, "yes") == 0;
}

}  // namespace

// Builds the result as one block, the structure followed by both strings, so a single free
// releases it. *ppResult must be null or an earlier result, whose size field is taken as the
// capacity of the block to reuse.
extern "C" int VEXOServiceHomeCheckResultAlloc(VEXO_SERVICE_HOME_CHECK_RESULT **ppResult, const VLIBC_SZHASH *pHash) {
    if (!ppResult || !pHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *szUser = VLIBCSzHashGetValue(pHash, kUserName);
    const char *szHome = VLIBCSzHashGetValue(pHash, kHomePath);
    if (!szUser || !szHome) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const size_t cchUser = strlen(szUser);
    const size_t cchHome = strlen(szHome);
    // Both terminators are counted: user bob with a home path of 20 characters needs the structure
    // plus 4 plus 21 bytes.
    const size_t cbNeed = sizeof(VEXO_SERVICE_HOME_CHECK_RESULT) + cchUser + 1 + cchHome + 1;
    void *p = *ppResult;
    size_t cbAlloc = p ? static_cast<size_t>((*ppResult)->size) : 0;
    if (VLIBCCheckAndRealloc(&p, &cbAlloc, cbNeed) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCCheckAndRealloc() failed! " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    auto *pResult = static_cast<VEXO_SERVICE_HOME_CHECK_RESULT *>(p);
    *ppResult = pResult;
    // Kept so that a later call with this block knows how much it can hold.
    pResult->size = static_cast<int>(std::max(cbAlloc, cbNeed));
    // The string pointers lead into the block itself, so they are set anew on each call, as the
    // block may have moved. A plain copy of the structure would still point into the old block.
    pResult->user_name = reinterpret_cast<char *>(pResult + 1);
    pResult->home_path = pResult->user_name + cchUser + 1;
    memcpy(pResult->user_name, szUser, cchUser + 1);
    memcpy(pResult->home_path, szHome, cchHome + 1);
    return 0;
}

extern "C" void VEXOServiceHomeCheckResultFree(VEXO_SERVICE_HOME_CHECK_RESULT *pResult) { free(pResult); }

// Gives 1 or 0 with no separate error: a failed lookup reads as disabled. The general switch and
// the homes link must both be in place before the switch of the home type counts.
extern "C" int VEXOServiceUserHomeIsEnabled(int homeType, const int *pUid) {
    if (homeType != VEXO_HOME_LOCAL && homeType != VEXO_HOME_DOMAIN && homeType != VEXO_HOME_LDAP) {
        return 0;
    }
    if (!SettingIsYes("userHomeEnable")) {
        return 0;
    }
    struct stat st {};
    // lstat looks at the entry itself; stat would follow the link and never report one.
    if (lstat(VEXO_SERVICE_HOMES, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return 0;
    }
    char target[4096];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = readlink(VEXO_SERVICE_HOMES, target, sizeof target - 1);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "readlink(%s) failed (%m)", VEXO_SERVICE_HOMES);
        return 0;
    }
    target[n] = '\0';
    // A link to this placeholder means that homes are off, although the link exists.
    if (strcmp(target, kFakeHomeLink) == 0) {
        return 0;
    }
    if (homeType == VEXO_HOME_DOMAIN) {
        return SettingIsYes("enableduserhome") ? 1 : 0;
    }
    if (homeType == VEXO_HOME_LDAP) {
        return SettingIsYes("enableluserhome") ? 1 : 0;
    }
    if (pUid) {
        // Uids 1 to 1023 and 1025 have no home; 0, 1024 and 1026, for example, do. The test
        // applies to local users alone.
        return *pUid != 1025 && (*pUid <= 0 || *pUid >= 1024) ? 1 : 0;
    }
    return 1;
}

extern "C" int VEXOServiceHomePathCheck(const char *szPath, int checkMode, int checkUser,
                                        VEXO_SERVICE_HOME_CHECK_RESULT **ppResult) try {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG('/' == szPath[0], -1);
    VLIBC_CHECK_ARG(((void *)0) != ppResult, -1);
    if (strlen(szPath) >= kMaxPath) {
        VLIBC_LOG(LOG_ERR, "Input length larget than VEXO_MAXPATH! (errno=%m)");
        VLIBC_ERR(VLIBC_E_BUFFER);
        VLIBC_LOG(LOG_ERR, "Fail to tokenize %s! " VLIBC_ERR_FMT, szPath, VLIBC_ERR_ARGS);
        return -1;
    }
    const std::vector<std::string> parts = FirstParts(szPath);
    // The shortest home path, such as /volume1/homes/bob, has three components, so parts[0] to
    // parts[2] can be used from here on.
    if (parts.size() < 3) {
        return 0;
    }
    const std::string &first = parts[0];
    bool inHomes = false;
    bool homesShareMatches = true;
    // Index of the component that names the user; each branch sets it to the one behind the homes
    // folder.
    size_t next = 1;
    if (!StartsWith(first, "volume")) {
        inHomes = StartsWith("/" + first + "/" + parts[1] + "/" + parts[2], VEXO_SERVICE_HOMES);
        next = 3;
    } else {
        // USB volumes have one more folder level: /volume1/homes/bob against
        // /volumeUSB1/x/homes/bob.
        const bool usb = StartsWith(first, "volumeUSB");
        if (checkMode == 0) {
            next = usb ? 2 : 1;
            if (next >= parts.size()) {
                return 0;
            }
            inHomes = StartsWith(parts[next], "homes");
            ++next;
        } else {
            VEXO_SHARE *pShare = nullptr;
            if (VEXOShareGet("homes", &pShare) != 0) {
                VEXOShareFree(pShare);
                // A system without a homes share is no error: inHomes stays false and the answer
                // will be 0, but the result is still filled.
                if (VLIBCErrGet() != VEXO_E_SHARE_NOTFOUND) {
                    VLIBC_LOG(LOG_ERR, "VEXOShareGet() failed! " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
                    return -1;
                }
                next = usb ? 3 : 2;
            } else {
                std::string built = "/" + first + "/" + parts[1];
                next = 2;
                if (usb) {
                    built += "/" + parts[2];
                    next = 3;
                }
                const size_t cch = strlen(pShare->szPath);
                inHomes = built.compare(0, cch, pShare->szPath) == 0 && built.size() >= cch;
                homesShareMatches = inHomes;
                VEXOShareFree(pShare);
            }
        }
    }
    // The path ends at the homes folder itself and names no user.
    if (next >= parts.size()) {
        return 0;
    }
    const std::string &u = parts[next];
    int type = VEXO_HOME_LOCAL;
    std::string user = u;
    std::string home = std::string(VEXO_SERVICE_HOMES) + "/" + u;
    // Domain and LDAP homes lie two levels deeper, below a numbered folder. The components
    // @DH-CORP, 7 and bob-1105 give user CORP\bob, and with @LH-CORP the user is bob@CORP.
    if (StartsWith(u, "@DH-") || StartsWith(u, "@LH-")) {
        type = u[1] == 'D' ? VEXO_HOME_DOMAIN : VEXO_HOME_LDAP;
        const std::string domain = u.substr(u.find('-') + 1);
        if (domain.empty() || next + 2 >= parts.size() || !IsNumber(parts[next + 1])) {
            return 0;
        }
        const std::string &leaf = parts[next + 2];
        // The last dash splits off the number, so a name may hold dashes itself: ann-lee-1105
        // gives ann-lee. A dash at position 0 would leave an empty name.
        const size_t dash = leaf.rfind('-');
        if (dash == std::string::npos || dash == 0 || !IsNumber(std::string_view(leaf).substr(dash + 1))) {
            return 0;
        }
        const std::string name = leaf.substr(0, dash);
        user = type == VEXO_HOME_DOMAIN ? domain + "\\" + name : name + "@" + domain;
        home = std::string(VEXO_SERVICE_HOMES) + "/" + u + "/" + parts[next + 1] + "/" + leaf;
    }
    VLIBC_SZHASH *pHash = VLIBCSzHashAlloc(1024);
    if (!pHash || VLIBCSzHashSetValue(&pHash, kUserName, user.c_str()) < 0 ||
        VLIBCSzHashSetValue(&pHash, kHomePath, home.c_str()) < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to allocate config hash!" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        VLIBCSzHashFree(pHash);
        return -1;
    }
    const int filled = VEXOServiceHomeCheckResultAlloc(ppResult, pHash);
    // The strings were copied into the result, so the hash can go before the outcome is checked.
    VLIBCSzHashFree(pHash);
    if (filled != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to allocate check result!" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    VEXO_SERVICE_HOME_CHECK_RESULT *pResult = *ppResult;
    pResult->check_mode = checkMode;
    pResult->check_user = checkUser;
    pResult->home_type = type;
    // No uid is known at this point, so the uid rule for local users is not applied.
    pResult->user_home_enabled = VEXOServiceUserHomeIsEnabled(type, nullptr);
    pResult->user_expired = 0;
    // In mode 1 switched-off homes turn the answer to 0; in other modes the switch is just
    // reported in the result.
    if (!inHomes || (checkMode == 1 && (!pResult->user_home_enabled || !homesShareMatches))) {
        return 0;
    }
    if (checkUser == 1) {
        VEXO_USER *pUser = nullptr;
        if (VEXOUserGet(user.c_str(), &pUser) != 0) {
            VEXOUserFree(pUser);
            // An unknown user means that this is nobody's home, not that the check failed.
            return VLIBCErrGet() == VEXO_E_USER_NOTFOUND ? 0 : -1;
        }
        pResult->user_expired = VEXOUserCheckExpired(pUser->expireDay) == 1 ? 1 : 0;
        // Compared before the free, since szHome belongs to pUser. The expiry is stored first, so
        // the result carries it even when the homes differ.
        const bool same = home == pUser->szHome;
        VEXOUserFree(pUser);
        if (!same) {
            return 0;
        }
    }
    return 1;
} VLIBC_CATCH_ALL(-1)
