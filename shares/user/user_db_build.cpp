// Building the user database's tables from the account files.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "user_internal.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("user_db_build");

using namespace vexouser;
using vexoacct::Source;
using vexoacct::Stored;

namespace {

constexpr char kNextUidKey[] = "#CURRENT_UID";  // stored without its NUL
constexpr char kNextUidMarker[] = "_@UID__INDEX@_";
constexpr long kNextUidLow = 1024;
constexpr long kNextUidHigh = 5120;
constexpr int kUpperPasswd = 493;
constexpr int kUpperLdap = 984;

// The modification times of the sources as they were read.
struct SyncTimes {
    time_t passwd = 0;
    time_t shadow = 0;
    time_t userConf = 0;
    time_t smbPasswd = 0;
    time_t appPrivilege = 0;
};

// /etc/passwd into the name table (name -> line) and the uid table (uid -> name).
int UserDBPasswdBuild(VEXO_USER_DB *pDb, SyncTimes *pTimes) {
    Source src;
    if (!vexoacct::ReadBuildSource(kPasswd, &src, vexoacct::ReadMessage::kFeof)) {
        return -1;
    }
    pTimes->passwd = src.mtime;
    int rc = 0;
    std::vector<std::string_view> fields;
    vexoacct::ForEachSourceLine(src.data, [&](std::string_view line) {
        if (line.empty() || line[0] == '#') {
            return true;
        }
        vexoacct::SplitFields(line, ':', &fields);
        if (fields.size() < 4) {
            return true;  // fewer than three ':'
        }
        char upper[kUpperPasswd];
        if (!vexoacct::Upper(fields[0], upper, sizeof upper)) {
            VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed [%.*s]", static_cast<int>(fields[0].size()),
                      fields[0].data());
            return true;
        }
        uint32_t uid = 0;
        if (!vexoacct::ParseId(fields[2], &uid)) {
            VLIBC_ERR(VEXO_E_USER_FORMAT);
            rc = -1;
            return false;
        }
        const size_t cbUpper = strlen(upper) + 1;
        const vexoacct::IdKey key(uid);
        if (Stored(vexoacct::StoreLine(pDb->pName, upper, cbUpper, line)) != 0 ||
            Stored(VLIBCBdbSet(pDb->pUid, key.sz, sizeof key.sz, upper, cbUpper)) != 0) {
            rc = -1;
            return false;
        }
        return true;
    });
    return rc;
}

// "#CURRENT_UID": the marker's number in /etc/vexouser.conf, else the largest uid.
int UserDBNextUidBuild(VEXO_USER_DB *pDb) {
    Source src;
    if (!vexoacct::ReadBuildSource(kUserConf, &src, vexoacct::ReadMessage::kFeof)) {
        return -1;
    }
    long value = 0;
    bool have = vexoacct::FindNextId(src.data, kNextUidMarker, &value);
    return vexoacct::StoreNextId(pDb->pUid, kNextUidKey, have, value, kNextUidLow, kNextUidHigh);
}

// The LDAP users, when the host is bound to a directory: name -> "name:x:-1:-1:::".
int UserDBLDAPBuild(VEXO_USER_DB *pDb) {
    return vexoacct::LdapListBuild(vexoacct::Account::kUser, pDb->pName, kLdapUsers, kUpperLdap);
}

// A file of lines keyed by their first field: each line is stored whole.
int UserDBGetLineBuild(VLIBC_BDB *pTable, const char *szPath, time_t *pMtime) {
    return vexoacct::LineTableBuild(vexoacct::Account::kUser, pTable, szPath, kUpperLookup, pMtime);
}

// A line's privileges, decoded, as a sorted list.  false drops the line.
bool PrivilegeList(const std::vector<std::string_view> &fields, VLIBC_SZLIST **ppList, char **pszBuf,
                   size_t *pcbBuf) {
    VLIBCSzListRemoveAll(*ppList);
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string field(fields[i]);
        if (*pcbBuf < field.size() + 1) {
            *pszBuf = static_cast<char *>(VLIBCReallocOrFree(*pszBuf, field.size() + 1));
            *pcbBuf = *pszBuf ? field.size() + 1 : 0;
            if (!*pszBuf) {
                VLIBC_LOG(LOG_ERR, "reallocf failed.");
                return false;
            }
        }
        if (VLIBCStrDecodeColon(field.c_str(), *pszBuf, static_cast<int>(*pcbBuf)) < 0 ||
            VLIBCSzListPush(ppList, *pszBuf) < 0) {
            return false;
        }
    }
    VLIBCSzListSort(*ppList, VLIBC_SZLIST_SORT_BYTE);
    return true;
}

// /etc/vexoappprivilege.conf: name -> the packed list of the line's other fields.
int UserDBAppPrivBuild(VEXO_USER_DB *pDb, SyncTimes *pTimes) {
    Source src;
    if (!vexoacct::ReadBuildSource(kAppPrivilege, &src, vexoacct::ReadMessage::kFeof)) {
        return -1;
    }
    pTimes->appPrivilege = src.mtime;
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    if (!list) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    char *buf = nullptr;
    size_t cbBuf = 0;
    vlibc::ScopeExit freeAll([&] {
        VLIBCSzListFree(list);
        free(buf);
    });
    int rc = 0;
    std::vector<std::string_view> fields;
    vexoacct::ForEachSourceLine(src.data, [&](std::string_view line) {
        if (!line.empty() && line[0] == '#') {
            return true;
        }
        vexoacct::SplitFields(line, ':', &fields);
        if (!PrivilegeList(fields, &list, &buf, &cbBuf)) {
            return true;  // a line that cannot be decoded is dropped
        }
        const std::string key(fields[0]);
        if (VLIBCListDBSetEx(pDb->pAppPrivilege, key.c_str(), list, 0) == 0) {
            return true;
        }
        // A name whose upper case is longer than itself cannot be a key: that line alone is dropped.
        if (VLIBCErrGet() == VLIBC_E_BUFFER) {
            VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed [%s]", key.c_str());
            return true;
        }
        Stored(-1);
        rc = -1;
        return false;
    });
    return rc;
}

// Each table's sync time: the modification time of its source as it was read.
int UserDbConfSyncTimeSet(VEXO_USER_DB *pDb, const SyncTimes &times) {
    const vexoacct::SyncTime rows[] = {
        {pDb->pName, times.passwd},   {pDb->pUid, times.passwd}, {pDb->pShadow, times.shadow},
        {pDb->pMisc, times.userConf}, {pDb->pSmb, times.smbPasswd}, {pDb->pAppPrivilege, times.appPrivilege},
    };
    return vexoacct::StoreSyncTimes(rows, std::size(rows));
}

}  // namespace

extern "C" int VEXOUserDBBuild(VEXO_USER_DB *pDb) try {
    if (!pDb || !pDb->pName || !pDb->pUid) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexoacct::RootEuid root(true);
    SyncTimes times;
    if (UserDBPasswdBuild(pDb, &times) != 0) {
        VLIBC_LOG(LOG_ERR, "UserDBPasswdBuild() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    if (UserDBNextUidBuild(pDb) != 0) {
        VLIBC_LOG(LOG_ERR, "UserDBNextUidBuild() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    if (UserDBLDAPBuild(pDb) != 0) {
        VLIBC_LOG(LOG_ERR, "UserDBLDAPBuild() failed! VexoErr=[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                  VLIBCErrLineGet());
        vexoacct::ReportLdapFailure();
    }
    if (UserDBGetLineBuild(pDb->pShadow, kShadow, &times.shadow) != 0 ||
        UserDBGetLineBuild(pDb->pMisc, kUserConf, &times.userConf) != 0 ||
        UserDBGetLineBuild(pDb->pSmb, kSmbPasswd, &times.smbPasswd) != 0) {
        VLIBC_LOG(LOG_ERR, "UserDBGetLineBuild() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    if (UserDBAppPrivBuild(pDb, &times) != 0) {
        VLIBC_LOG(LOG_ERR, "UserDBAppPrivBuild() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    if (UserDbConfSyncTimeSet(pDb, times) != 0) {
        VLIBC_LOG(LOG_ERR, "UserDbConfSyncTimeSet() failed! vexoerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
