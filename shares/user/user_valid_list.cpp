// Filtering a list of users and groups into the names that exist, as stored.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "user_internal.h"
#include "vexo/wins.h"
#include "vlibc_internal.h"

VLIBC_UNIT("user_valid_list");

using namespace vexouser;

namespace {

constexpr int kDomainName = 256;

// The upper-cased names met so far, for lists of any length: the names in one
// arena, each with its NUL, their places in an open-addressing table kept at
// most half full.  A slot is 8 bytes (a check value from the hash and the
// name's place in the arena), so the table of a list of 100,000 names stays
// small enough for the caches, and the arena is read only when the check
// values match.
class NameSet {
public:
    explicit NameSet(size_t nNames, size_t cbNames) {
        size_t cap = 16;
        while (cap < 2 * nNames) {
            cap <<= 1;
        }
        slots_.resize(cap);
        arena_.reserve(cbNames);
    }
    // 1 when the name is new, 0 when it was met before, -1 when the arena
    // cannot hold it.
    int Insert(const char *szName) {
        const size_t cb = strlen(szName) + 1;
        const size_t hash = std::hash<std::string_view>{}(std::string_view(szName, cb - 1));
        const auto check = static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &s = slots_[i];
            if (s.place == 0) {
                if (arena_.size() >= UINT32_MAX - cb) {
                    return -1;
                }
                s = {check, static_cast<uint32_t>(arena_.size() + 1)};
                arena_.append(szName, cb);
                return 1;
            }
            if (s.check == check && strcmp(arena_.data() + s.place - 1, szName) == 0) {
                return 0;
            }
        }
    }

private:
    struct Slot {
        uint32_t check = 0;
        uint32_t place = 0;  // 1 + the name's offset in the arena, 0 when free
    };
    std::vector<Slot> slots_;
    std::string arena_;
};

// The kept names into the caller's buffer, grown to fit and cleared first.
int Deliver(const std::string &text, char **pszOut, int *pcbOut) {
    const size_t need = text.size() + 1;
    if (need > static_cast<size_t>(INT_MAX)) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (!*pszOut || *pcbOut < static_cast<int>(need)) {
        char *p = static_cast<char *>(realloc(*pszOut, need));
        if (!p) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        *pszOut = p;
        *pcbOut = static_cast<int>(need);
    }
    memset(*pszOut, 0, static_cast<size_t>(*pcbOut));
    memcpy(*pszOut, text.c_str(), need);
    return 0;
}

}  // namespace

namespace vexouser {

const ValidListDomain::State &ValidListDomain::Read() {
    if (read_) {
        return state_;
    }
    read_ = true;
    // Domain names stand as given while the caches hold no fresh domain entries.
    state_.groupsAsGiven = group_ && VEXOWinBdbIsNeedToRebuild(group_->pName) == 1;
    state_.usersAsGiven = user_ && VEXOWinBdbIsNeedToRebuild(user_->pName) == 1;
    char domain[kDomainName];
    int inDomain = 0, sambaOn = 0;
    if (WINIQuery1(domain, sizeof domain, &inDomain, &sambaOn) != 0) {
        inDomain = 0;
    }
    state_.domainNames = inDomain && sambaOn;
    return state_;
}

int UserGetValidUserList(const std::vector<std::string_view> &names, char **pszOut, int *pcbOut,
                         VEXO_GROUP_DB *pGroupDb, VEXO_USER_DB *pUserDb, ValidListDomain *pDomain,
                         ValidNameCache *pCache) {
    if (!pUserDb || !pszOut || !pcbOut) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    ValidListDomain own(pGroupDb, pUserDb);
    ValidListDomain &domain = pDomain ? *pDomain : own;

    vexoacct::ValueBuffer scratch;
    std::string name;
    size_t cbList = 0;
    for (std::string_view item : names) {
        cbList += item.size() + 1;
    }
    // Upper-cased and stored names are as long as given, mostly.
    NameSet seen(names.size(), cbList);
    std::string kept;
    kept.reserve(cbList);
    auto keep = [&](std::string_view name) {
        if (!kept.empty()) {
            kept += ',';
        }
        kept += name;
    };
    ValidName fresh;
    for (std::string_view item : names) {
        name.assign(item);
        const int kind = VEXOUserNameTypeGet(name.c_str());
        if (strcasecmp(name.c_str(), "nobody") == 0 || (kind == VEXO_USER_NAME_DOMAIN && !domain.domainNames())) {
            continue;
        }
        const ValidName *v = nullptr;
        if (pCache) {
            auto it = pCache->names.find(name);
            if (it != pCache->names.end()) {
                v = &it->second;
            }
        }
        if (!v) {
            char upper[kUpperList];
            if (!vexoacct::Upper(name, upper, sizeof upper)) {
                VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed, str=%s", name.c_str());
                return -1;
            }
            fresh.upper = upper;
            fresh.found = false;
            char stored[kUpperList + 1];
            if (name[0] == '@') {
                if (!pGroupDb) {
                    VLIBC_ERR(VEXO_E_USER_FORMAT);
                    return -1;
                }
                stored[0] = '@';
                if (kind == VEXO_USER_NAME_DOMAIN && domain.groupsAsGiven()) {
                    fresh.found = true;
                    fresh.stored = name;
                } else if (GroupDBCheckExists(pGroupDb, upper + 1, static_cast<int>(strlen(upper + 1)), stored + 1,
                                              sizeof stored - 1)) {
                    fresh.found = true;
                    fresh.stored = stored;
                }
            } else if (kind == VEXO_USER_NAME_DOMAIN && domain.usersAsGiven()) {
                fresh.found = true;
                fresh.stored = name;
            } else if (UserDBCheckExists(pUserDb, upper, static_cast<int>(strlen(upper)), stored, sizeof stored,
                                         &scratch)) {
                fresh.found = true;
                fresh.stored = stored;
            }
            v = pCache ? &(pCache->names[name] = fresh) : &fresh;
        }
        const int met = seen.Insert(v->upper.c_str());
        if (met < 0) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        if (met == 1 && v->found) {
            keep(v->stored);
        }
    }
    return Deliver(kept, pszOut, pcbOut);
}

}  // namespace vexouser

extern "C" int VEXOUserGetValidUserList2(const char *szList, char **pszOut, int *pcbOut, VEXO_GROUP_DB *pGroupDb,
                                         VEXO_USER_DB *pUserDb) try {
    if (!szList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::vector<std::string_view> names;
    vexoacct::SplitFields(szList, ',', &names);
    return UserGetValidUserList(names, pszOut, pcbOut, pGroupDb, pUserDb);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOUserGetValidUserList(const char **pszNames, char **pszOut, int *pcbOut) try {
    if (!pszNames) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::vector<std::string_view> names;
    for (const char **p = pszNames; *p; ++p) {
        names.emplace_back(*p);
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
    int rc = UserGetValidUserList(names, pszOut, pcbOut, nullptr, pDb);
    VEXOUserDBClose(pDb);
    return lock.Release() == 0 ? rc : -1;
} VLIBC_CATCH_ALL(-1)
