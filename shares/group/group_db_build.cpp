// Building the group database's tables from /etc/group, /etc/group_desc and
// the LDAP group list; member lists filtered through the user database.
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "account_internal.h"
#include "user_internal.h"
#include "vexo/group.h"
#include "vexo/user.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("group_db_build");

using vexoacct::Source;
using vexoacct::Stored;

namespace {

constexpr char kGroup[] = "/etc/group";
constexpr char kGroupDesc[] = "/etc/group_desc";
constexpr char kLdapGroups[] = "/usr/vexo/etc/private/ldap_group";
constexpr char kNextGidKey[] = "#CURRENT_GID";  // stored without its NUL
constexpr char kNextGidMarker[] = "_@GID__INDEX@_";
constexpr long kNextGidLow = 65536;
constexpr long kNextGidHigh = 95536;
constexpr int kUpperGroup = 129;
constexpr int kUpperDesc = 128;
constexpr int kUpperLdap = 256;

struct SyncTimes {
    time_t group = 0;
    time_t desc = 0;
};

// /etc/group into the name table (name -> "name:password:gid:valid members")
// and the id table (gid -> name).
int GroupDBGroupBuild(VEXO_GROUP_DB *pDb, SyncTimes *pTimes) {
    Source src;
    if (!vexoacct::ReadBuildSource(kGroup, &src, vexoacct::ReadMessage::kFeof)) {
        return -1;
    }
    pTimes->group = src.mtime;
    VEXO_USER_DB *pUserDb = VEXOUserDBOpen();
    if (!pUserDb) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // The member checks read the name table alone, through a handle of its own.
    VEXO_USER_DB lookup = *pUserDb;
    // path-ok: root's user cache table at its fixed name in sticky /tmp, reopened as the core's db open does
    VLIBC_BDB *pNameReader = VLIBCBdbOpenReader(pUserDb->pName, vexouser::kNameTable, 0);
    if (pNameReader) {
        lookup.pName = pNameReader;
    }
    char *members = nullptr;
    int cbMembers = 0;
    char *value = nullptr;
    size_t cbValue = 0;
    vlibc::ScopeExit done([&] {
        free(members);
        free(value);
        if (pNameReader) {
            VLIBCBdbClose(pNameReader);
        }
        VEXOUserDBClose(pUserDb);
    });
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
        char upper[kUpperGroup];
        if (!vexoacct::Upper(fields[0], upper, sizeof upper)) {
            VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed [%.*s]", static_cast<int>(fields[0].size()),
                      fields[0].data());
            return true;
        }
        uint32_t gid = 0;
        if (!vexoacct::ParseId(fields[2], &gid)) {
            VLIBC_ERR(VEXO_E_USER_FORMAT);
            rc = -1;
            return false;
        }
        // Everything after the third ':' is the member list.
        const size_t head = static_cast<size_t>(fields[2].data() + fields[2].size() - line.data());
        const std::string list(line.substr(head + 1));
        if (VEXOUserGetValidUserList2(list.c_str(), &members, &cbMembers, nullptr, &lookup) != 0) {
            VLIBC_LOG(LOG_ERR, "VEXOUserGetValidUserList2() failed! vexoerr=0x%04X", VLIBCErrGet());
            rc = -1;
            return false;
        }
        // name:password:gid and the members as stored.
        const std::string head3(line.substr(0, head));
        const size_t cchMembers = strlen(members);
        const size_t cbNeed = head3.size() + 1 + cchMembers + 1;
        if (VLIBCCheckAndRealloc(reinterpret_cast<void **>(&value), &cbValue, cbNeed) != 0) {
            VLIBC_LOG(LOG_ERR, "VLIBCCheckAndRealloc() failed! vexoerr=0x%04X", VLIBCErrGet());
            rc = -1;
            return false;
        }
        // "%s:%s" of the two, written as snprintf would write it.
        const size_t cchHead3 = strlen(head3.c_str());
        memcpy(value, head3.data(), cchHead3);
        value[cchHead3] = ':';
        memcpy(value + cchHead3 + 1, members, cchMembers + 1);
        const vexoacct::IdKey key(gid);
        const size_t cbUpper = strlen(upper) + 1;
        if (Stored(VLIBCBdbSet(pDb->pName, upper, cbUpper, value, cbNeed)) != 0 ||
            Stored(VLIBCBdbSet(pDb->pId, key.sz, sizeof key.sz, upper, cbUpper)) != 0) {
            rc = -1;
            return false;
        }
        return true;
    });
    return rc;
}

// "#CURRENT_GID": the marker's number in /etc/group, else the largest gid.
int GroupDBNextGidBuild(VEXO_GROUP_DB *pDb) {
    Source src;
    if (!vexoacct::ReadBuildSource(kGroup, &src, vexoacct::ReadMessage::kFeof)) {
        return -1;
    }
    long value = 0;
    bool have = vexoacct::FindNextId(src.data, kNextGidMarker, &value);
    return vexoacct::StoreNextId(pDb->pId, kNextGidKey, have, value, kNextGidLow, kNextGidHigh);
}

// The LDAP groups, when the host is bound to a directory: name -> "name:x:-1:".
int GroupDBLDAPBuild(VEXO_GROUP_DB *pDb) {
    return vexoacct::LdapListBuild(vexoacct::Account::kGroup, pDb->pName, kLdapGroups, kUpperLdap);
}

// /etc/group_desc: each line stored whole under its first field.
int GroupDBDescBuild(VEXO_GROUP_DB *pDb, SyncTimes *pTimes) {
    if (!pDb->pDesc) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return vexoacct::LineTableBuild(vexoacct::Account::kGroup, pDb->pDesc, kGroupDesc, kUpperDesc, &pTimes->desc);
}

int GroupDbConfSyncTimeSet(VEXO_GROUP_DB *pDb, const SyncTimes &times) {
    const vexoacct::SyncTime rows[] = {{pDb->pId, times.group}, {pDb->pName, times.group}, {pDb->pDesc, times.desc}};
    return vexoacct::StoreSyncTimes(rows, std::size(rows));
}

}  // namespace

extern "C" int VEXOGroupDBBuild(VEXO_GROUP_DB *pDb) try {
    if (!pDb || !pDb->pName || !pDb->pId) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    SyncTimes times;
    if (GroupDBGroupBuild(pDb, &times) != 0 || GroupDBNextGidBuild(pDb) != 0) {
        return -1;
    }
    if (GroupDBLDAPBuild(pDb) != 0) {
        VLIBC_LOG(LOG_ERR, "GroupDBLDAPBuild() failed! [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                  VLIBCErrLineGet());
        vexoacct::ReportLdapFailure();
    }
    if (GroupDBDescBuild(pDb, &times) != 0 || GroupDbConfSyncTimeSet(pDb, times) != 0) {
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
