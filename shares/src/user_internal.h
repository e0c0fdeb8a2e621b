// Shared by the units of the user database and the user lookups.
#ifndef VEXO_USER_INTERNAL_H
#define VEXO_USER_INTERNAL_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account_internal.h"
#include "vexo/group.h"
#include "vexo/user.h"

namespace vexouser {

// The handle's members in order, as the cache engine's slots.
enum Slot { kSlotName, kSlotUid, kSlotSmb, kSlotMisc, kSlotShadow, kSlotAppPrivilege, kSlots };
static_assert(sizeof(VEXO_USER_DB) == kSlots * sizeof(VLIBC_BDB *));
static_assert(offsetof(VEXO_USER_DB, pAppPrivilege) == kSlotAppPrivilege * sizeof(VLIBC_BDB *));

inline VLIBC_BDB **Tables(VEXO_USER_DB *pDb) { return reinterpret_cast<VLIBC_BDB **>(pDb); }
inline VEXO_USER_DB *Handle(VLIBC_BDB **ppTable) { return reinterpret_cast<VEXO_USER_DB *>(ppTable); }

// Sizes of the buffers that names are upper-cased into.
inline constexpr int kUpperLookup = 492;  // lookups and table keys of the line tables
inline constexpr int kUpperList = 493;    // user lists, the passwd build, stored forms

// The name table's file.
inline constexpr char kNameSuffix[] = ".name.3827";
inline constexpr char kNameTable[] = VEXO_USER_DB_PREFIX ".name.3827";

// The sources.
inline constexpr char kPasswd[] = "/etc/passwd";
inline constexpr char kShadow[] = "/etc/shadow";
inline constexpr char kUserConf[] = "/etc/vexouser.conf";
inline constexpr char kSmbPasswd[] = "/usr/vexo/etc/private/smbpasswd";
inline constexpr char kAppPrivilege[] = "/etc/vexoappprivilege.conf";
inline constexpr char kLdapUsers[] = "/usr/vexo/etc/private/ldap_user";

// The record of the user stored under szKey (an upper-cased name) in an open database.
int UserDBGet(VEXO_USER_DB *pDb, const char *szKey, VEXO_USER **ppUser);
// Whether the user exists; its stored name into szOut (NULL only with cbOut 0).
// pScratch (may be NULL) holds the value read, for a loop of lookups.
bool UserDBCheckExists(VEXO_USER_DB *pDb, const char *szUpperName, int cchName, char *szOut, int cbOut,
                       vexoacct::ValueBuffer *pScratch = nullptr);
// What the list filter asks of the domain: whether domain names count (the
// host is a member with SMB enabled) and whether the caches' domain entries
// are due, when domain names stand as given.  Read at the first domain name
// met, once for one list or for many lists over the same databases.
class ValidListDomain {
public:
    ValidListDomain(VEXO_GROUP_DB *pGroupDb, VEXO_USER_DB *pUserDb) : group_(pGroupDb), user_(pUserDb) {}
    bool domainNames() { return Read().domainNames; }
    bool usersAsGiven() { return Read().usersAsGiven; }
    bool groupsAsGiven() { return Read().groupsAsGiven; }

private:
    struct State {
        bool groupsAsGiven = false;
        bool usersAsGiven = false;
        bool domainNames = false;
    };
    const State &Read();
    VEXO_GROUP_DB *group_;
    VEXO_USER_DB *user_;
    bool read_ = false;
    State state_;
};

// What the filter found for a name: its upper-cased form and, when it is
// kept, the name as stored.
struct ValidName {
    std::string upper;
    bool found = false;
    std::string stored;
};
// The names filtered before, for many lists over the same databases and
// domain state.
struct ValidNameCache {
    std::unordered_map<std::string, ValidName> names;
};
// Filters the names (see VEXOUserGetValidUserList2); pDomain NULL reads the
// domain state for this list alone; pCache (may be NULL) answers names met
// before.
// The names are NUL-terminated (see CutList).
int UserGetValidUserList(const std::vector<const char *> &names, char **pszOut, int *pcbOut, VEXO_GROUP_DB *pGroupDb,
                         VEXO_USER_DB *pUserDb, ValidListDomain *pDomain = nullptr, ValidNameCache *pCache = nullptr);
// One copy of a ',' list in *pText, cut at each ',' into its names (empty ones
// kept), which *pNames points at.
void CutList(const char *szList, std::string *pText, std::vector<const char *> *pNames);

}  // namespace vexouser

#endif
