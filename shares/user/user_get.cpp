// A user by name: local users from the user database, domain and LDAP users
// from the C library's name service.
#include <errno.h>
#include <pwd.h>
#include <shadow.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vlibc/szhash.h"
#include "user_internal.h"
#include "user_nss.h"
#include "vlibc/str.h"

// Finds a user by name and fills a VEXO_USER record. VEXOUserGet picks the source by the form of
// the name: domain and LDAP names go through UserGetByNss to UserFromNss, the rest through
// UserGetLocal to UserDBGet. The database path joins lines of the name, shadow and misc tables
// under one key, the upper-cased name, while the account lock is held. Both paths end in
// VEXOUserAlloc, which copies the strings, so the buffers they came from need to live only until
// it returns.
VLIBC_UNIT("user_get");

using namespace vexouser;

namespace {

// Holds copies, not views: UserDBGet reads the shadow line into the same string the passwd line
// came from.
struct PasswdEntry {
    std::string name, password, description, home, shell;
    uint32_t uid = 0, gid = 0;
};

// The numbers from lastChange to expiry use -1 for an empty field; an empty flag is read as 0.
struct ShadowEntry {
    std::string name, password;
    long lastChange = -1, minimum = -1, maximum = -1, warning = -1, inactivity = -1, expiry = -1, flag = 0;
};

// A stored number: a base-10 value of 32 bits, signed or not ("-1" for LDAP users).
bool StoredNumber(std::string_view field, uint32_t *pValue) {
    // strtoll needs a terminating NUL, which a view into a longer line does not have.
    const std::string copy(field);
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(copy.c_str(), &end, 10);
    // Rejects a field without digits and a value outside -2147483648 to 4294967295. "-1" passes
    // and is stored as 4294967295.
    if (end == copy.c_str() || errno != 0 || v < INT32_MIN || v > UINT32_MAX) {
        return false;
    }
    *pValue = static_cast<uint32_t>(v);
    return true;
}

// A shadow field: -1 when empty, else its value.
long ShadowNumber(std::string_view field) { return field.empty() ? -1 : atol(std::string(field).c_str()); }

int UserDBPasswdUnpack(std::string_view line, PasswdEntry *pEntry) {
    std::vector<std::string_view> f;
    vexoacct::SplitFields(line, ':', &f);
    // The directory's "name:x:-1:-1:::" has six colons and so seven fields, and passes.
    if (f.size() != 7) {
        VLIBC_ERR(VEXO_E_USER_FORMAT);
        return -1;
    }
    if (f[0].empty()) {
        VLIBC_ERR(VEXO_E_USER_NONAME);
        return -1;
    }
    if (!StoredNumber(f[2], &pEntry->uid) || !StoredNumber(f[3], &pEntry->gid)) {
        VLIBC_ERR(VEXO_E_USER_FORMAT);
        return -1;
    }
    pEntry->name = f[0];
    pEntry->password = f[1];
    pEntry->description = f[4];
    pEntry->home = f[5];
    pEntry->shell = f[6];
    return 0;
}

int UserDBShadowUnpack(std::string_view line, ShadowEntry *pEntry) {
    std::vector<std::string_view> f;
    vexoacct::SplitFields(line, ':', &f);
    if (f.size() != 9) {
        VLIBC_ERR(VEXO_E_USER_FORMAT);
        return -1;
    }
    if (f[0].empty()) {
        VLIBC_ERR(VEXO_E_USER_NONAME);
        return -1;
    }
    pEntry->name = f[0];
    pEntry->password = f[1];
    pEntry->lastChange = ShadowNumber(f[2]);
    pEntry->minimum = ShadowNumber(f[3]);
    pEntry->maximum = ShadowNumber(f[4]);
    pEntry->warning = ShadowNumber(f[5]);
    pEntry->inactivity = ShadowNumber(f[6]);
    pEntry->expiry = ShadowNumber(f[7]);
    pEntry->flag = atol(std::string(f[8]).c_str());
    return 0;
}

// The stored text of a key (up to its NUL); the table's code on failure.
int GetText(VLIBC_BDB *pTable, const char *szKey, std::string *pText) {
    vlibc::UniqueMalloc<void> buf;
    size_t cb = 0;
    // The key's NUL counts as part of it, as it does when the name table is built.
    if (VLIBCBdbGet(pTable, szKey, strlen(szKey) + 1, buf.addr(), &cb) != 0) {
        return -1;
    }
    pText->assign(vlibc::CText(std::string_view(static_cast<const char *>(buf.get()), cb)));
    return 0;
}

// "name:number:text": the number after the first ':', the text after the second.
int MiscUnpack(const std::string &line, int *pNumber, std::string *pText, bool *pHaveText) {
    size_t first = line.find(':');
    if (first == std::string::npos) {
        VLIBC_ERR(VEXO_E_USER_FORMAT);
        return -1;
    }
    *pNumber = atoi(line.c_str() + first + 1);
    // Only the first two colons split: "alice:12:a:b" gives 12 and "a:b". "alice:12" gives 12 and
    // no text, which is not an error.
    size_t second = line.find(':', first + 1);
    *pHaveText = second != std::string::npos;
    if (*pHaveText) {
        pText->assign(line, second + 1);
    }
    return 0;
}

// The comment field of a local user: ";," stands for ':' and ";;" for ';'.
std::string DecodeDescription(const std::string &text) {
    std::string out(text.size() + 1, '\0');
    int n = VLIBCStrDecodeColon(text.c_str(), out.data(), static_cast<int>(out.size()));
    // A text that cannot be decoded becomes an empty description and does not fail the lookup.
    // "a;,b" decodes to "a:b", so 5 bytes are cut to 3.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

int UserGetLocal(const char *szUserName, VEXO_USER **ppUser) {
    if (VEXOUserNameTypeGet(szUserName) != VEXO_USER_NAME_LOCAL) {
        return -1;
    }
    char upper[kUpperLookup];
    if (!vexoacct::Upper(szUserName, upper, sizeof upper)) {
        VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed, str=%s", szUserName);
        return -1;
    }
    vexoacct::AccountLock lock;
    if (lock.Take() != 0) {
        return -1;
    }
    VEXO_USER_DB *pDb = VEXOUserDBOpen();
    if (!pDb) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    int rc = UserDBGet(pDb, upper, ppUser);
    VEXOUserDBClose(pDb);
    // A failed release makes the result -1 even when the record was read; *ppUser may be filled by
    // then and is still the caller's to free.
    return lock.Release() == 0 ? rc : -1;
}

int UserGetByNss(const char *szUserName, VEXO_USER **ppUser) {
    struct passwd pw, *found = nullptr;
    std::vector<char> buf;
    // pw's strings point into buf, so buf has to outlive the UserFromNss call below.
    int rc = NssCall(buf, [&](char *b, size_t cb) { return getpwnam_r(szUserName, &pw, b, cb, &found); });
    if (rc == ERANGE) {
        VLIBC_LOG(LOG_ERR, "getpwnam_r failed. [%s]. Too many buffer needed.", szUserName);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (!found) {
        VLIBC_ERR(rc == 0 ? VEXO_E_USER_NOTFOUND : VEXO_E_USER_NSS);
        return -1;
    }
    return UserFromNss(pw, ppUser);
}

}  // namespace

namespace vexouser {

int UserFromNss(const struct passwd &pw, VEXO_USER **ppUser) {
    struct spwd sp, *found = nullptr;
    std::vector<char> buf;
    // A buffer of its own is needed here, as pw still points into the caller's. The shadow entry
    // is optional: without one the record gets an empty password, expiry -1 and aged 0.
    int rc = NssCall(buf, [&](char *b, size_t cb) { return getspnam_r(pw.pw_name, &sp, b, cb, &found); });
    if (rc == ERANGE) {
        VLIBC_LOG(LOG_ERR, "getspnam_r failed. [%s]. Too many buffer needed.", pw.pw_name);
        found = nullptr;
    }
    const char *password = nullptr;
    long expiry = -1;
    int aged = 0;
    if (found) {
        password = sp.sp_pwdp;
        expiry = sp.sp_expire;
        aged = time(nullptr) / 86400 - sp.sp_lstchg < sp.sp_min;
    }
    return VEXOUserAlloc(ppUser, pw.pw_name, password, pw.pw_uid, pw.pw_gid, pw.pw_gecos, pw.pw_dir, pw.pw_shell,
                         static_cast<int>(expiry), aged, nullptr);
}

int UserDBGet(VEXO_USER_DB *pDb, const char *szKey, VEXO_USER **ppUser) {
    std::string line;
    if (GetText(pDb->pName, szKey, &line) != 0) {
        // Only a missing key is turned into the user code; other table errors keep theirs for the
        // caller.
        if (VLIBCErrGet() == VLIBC_E_NOTFOUND) {
            VLIBC_ERR(VEXO_E_USER_NOTFOUND);
        }
        return -1;
    }
    PasswdEntry pw;
    if (UserDBPasswdUnpack(line, &pw) != 0) {
        return -1;
    }
    // The directory's users (the LDAP lines of the name table) have no more than that.
    if (VEXOUserNameTypeGet(pw.name.c_str()) != VEXO_USER_NAME_LOCAL) {
        return VEXOUserAlloc(ppUser, pw.name.c_str(), nullptr, pw.uid, pw.gid, pw.description.c_str(),
                             pw.home.c_str(), pw.shell.c_str(), -1, 0, nullptr);
    }
    ShadowEntry sp;
    // A local user must have a shadow line: without it the whole lookup fails, unlike the misc
    // line below.
    if (GetText(pDb->pShadow, szKey, &line) != 0 || UserDBShadowUnpack(line, &sp) != 0) {
        return -1;
    }
    int number = 0;
    std::string extra;
    bool haveExtra = false;
    // A misc line that cannot be read leaves number 0 and no extra; one that is found but has no
    // colon fails the lookup.
    if (GetText(pDb->pMisc, szKey, &line) == 0 && MiscUnpack(line, &number, &extra, &haveExtra) != 0) {
        return -1;
    }
    const std::string description = DecodeDescription(pw.description);
    // Comes before extraNumber is set, because VEXOUserAlloc resets that field to 0 and may move
    // the record.
    if (VEXOUserAlloc(ppUser, pw.name.c_str(), sp.password.c_str(), pw.uid, pw.gid, description.c_str(),
                      pw.home.c_str(), pw.shell.c_str(), static_cast<int>(sp.expiry), sp.minimum >= sp.maximum,
                      haveExtra ? extra.c_str() : nullptr) != 0) {
        return -1;
    }
    (*ppUser)->extraNumber = number;
    return 0;
}

}  // namespace vexouser

// *ppUser must be null or a record from an earlier call, which is then reused; the caller releases
// it with VEXOUserFree.
extern "C" int VEXOUserGet(const char *szUserName, VEXO_USER **ppUser) try {
    VLIBC_CHECK_ARG(((void *)0) != szUserName, -1);
    VLIBC_CHECK_ARG(NULL != ppUser, -1);
    const int kind = VEXOUserNameTypeGet(szUserName);
    if (kind == VEXO_USER_NAME_DOMAIN || kind == VEXO_USER_NAME_LDAP) {
        return UserGetByNss(szUserName, ppUser);
    }
    return UserGetLocal(szUserName, ppUser);
} VLIBC_CATCH_ALL(-1)
