// The stored form of a name: as the user database or the domain user database
// spells it.
#include <sqlite3.h>
#include <string.h>

#include "user_internal.h"
#include "vexo/wins.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("user_real_name");

using namespace vexouser;

namespace {

// The domain user database, read-only: a plain open would create an empty file.  Only a
// regular file is opened (a FIFO there would hang the open), never through a link.
int DomainRealName(const char *szName, char *szBuf, int cbBuf) {
    if (!vlibc::OpenRegular(VEXO_DOMAIN_USER_DB, O_RDONLY | O_NOFOLLOW)) {
        // SQLite's own words for a database it cannot open, as its open logs them.
        VLIBC_LOG(LOG_ERR, "Can't open database: %s", sqlite3_errstr(SQLITE_CANTOPEN));
        return -1;
    }
    sqlite3 *db = nullptr;
    // path-ok: checked as a regular file just above, opened without following a link
    if (sqlite3_open_v2(VEXO_DOMAIN_USER_DB, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        VLIBC_LOG(LOG_ERR, "Can't open database: %s", db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return -1;
    }
    int found = VEXOWinDbCheckDomainUserExist(db, szName, szBuf, cbBuf);
    sqlite3_close(db);
    return found == 1 ? 0 : -1;
}

int LocalRealName(const char *szUpper, char *szBuf, int cbBuf) {
    vexoacct::AccountLock lock;
    if (lock.Take() != 0) {
        return -1;
    }
    VEXO_USER_DB *pDb = VEXOUserDBOpen();
    if (!pDb) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    bool found = UserDBCheckExists(pDb, szUpper, static_cast<int>(strlen(szUpper)), szBuf, cbBuf);
    VEXOUserDBClose(pDb);
    return lock.Release() == 0 && found ? 0 : -1;
}

}  // namespace

namespace vexouser {

bool UserDBCheckExists(VEXO_USER_DB *pDb, const char *szUpperName, int cchName, char *szOut, int cbOut,
                       vexoacct::ValueBuffer *pScratch) {
    if (!pDb || !szUpperName || cchName < 0 || (!szOut && cbOut != 0)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return false;
    }
    if (VEXOUserNameTypeGet(szUpperName) == VEXO_USER_NAME_DOMAIN) {
        char scratch[kUpperList];
        return szOut ? USERGetRealUsername(szUpperName, szOut, cbOut) == 0
                     : USERGetRealUsername(szUpperName, scratch, sizeof scratch) == 0;
    }
    switch (vexoacct::ReadStoredName(pDb->pName, szUpperName, static_cast<size_t>(cchName) + 1, szOut, cbOut,
                                     pScratch)) {
        case vexoacct::StoredName::kAbsent:
            VLIBC_ERR(VEXO_E_USER_NOTFOUND);
            return false;
        case vexoacct::StoredName::kCopied:
            return true;
        case vexoacct::StoredName::kNotCopied:
            break;
    }
    return false;
}

}  // namespace vexouser

extern "C" int USERGetRealUsername(const char *szName, char *szBuf, int cbBuf) try {
    if (!szName || !szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "USERGetRealUsername Input NULL");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    char upper[kUpperList];
    if (!vexoacct::Upper(szName, upper, sizeof upper)) {
        VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed, str=%s", szName);
        return -1;
    }
    int rc = -1;
    switch (VEXOUserNameTypeGet(szName)) {
        case VEXO_USER_NAME_DOMAIN:
            rc = DomainRealName(szName, szBuf, cbBuf);
            break;
        case VEXO_USER_NAME_LOCAL:
        case VEXO_USER_NAME_LDAP:
            rc = LocalRealName(upper, szBuf, cbBuf);
            break;
        default:
            VLIBC_ERR(VEXO_E_USER_NOTFOUND);
            break;
    }
    if (rc != 0) {
        szBuf[0] = '\0';
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
