// Filtering a list of users and groups into the names that exist, as stored.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "user_internal.h"
#include "vexo/wins.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("user_valid_list");

using namespace vexouser;

namespace {

constexpr int kDomainName = 256;

// Text built at its end in place: room is made without being filled, and only
// what is used counts.
class Text {
public:
    // Room for cb more bytes, or NULL when memory runs out.
    char *Room(size_t cb) {
        if (cb > cap_ - len_) {
            const size_t cap = std::max({2 * cap_, len_ + cb, size_t{256}});
            auto *p = static_cast<char *>(realloc(p_.get(), cap));
            if (!p) {
                return nullptr;
            }
            p_.release();
            p_.reset(p);
            cap_ = cap;
        }
        return p_.get() + len_;
    }
    void Use(size_t cb) { len_ += cb; }
    const char *data() const { return p_.get(); }
    size_t size() const { return len_; }

private:
    vlibc::UniqueMalloc<char> p_;
    size_t len_ = 0;
    size_t cap_ = 0;
};

// The upper-cased names met so far, for lists of any length: the names in one
// arena, each with its NUL, their places in an open-addressing table kept at
// most half full.  A slot is 8 bytes (a check value from the hash and the
// name's place in the arena), and the table is touched once per name at a
// place that Prefetch asked for while the name before it was looked up, so
// even a list of 100,000 names does not wait for memory name by name.
class NameSet {
public:
    explicit NameSet(size_t nNames) {
        size_t cap = 16;
        while (cap < 2 * nNames) {
            cap <<= 1;
        }
        slots_.resize(cap);
    }
    // Where the next name goes (cb bytes at most, with its NUL), or NULL.
    char *Room(size_t cb) { return arena_.size() < UINT32_MAX - cb ? arena_.Room(cb) : nullptr; }
    // The name written at Room (cch bytes and a NUL): 1 when it is new (it
    // stays), 0 when it was met before.
    int Insert(size_t cch) {
        const char *szName = arena_.data() + arena_.size();
        const size_t cb = cch + 1;
        const uint64_t hash = Hash(szName, cch);
        const auto check = static_cast<uint32_t>(hash >> 32);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &s = slots_[i];
            if (s.place == 0) {
                s = {check, static_cast<uint32_t>(arena_.size() + 1)};
                arena_.Use(cb);
                return 1;
            }
            if (s.check == check && strcmp(arena_.data() + s.place - 1, szName) == 0) {
                return 0;
            }
        }
    }
    // A hint: the slot of a name not yet upper-cased.  ASCII letters hash
    // alike in either case, so for a name whose upper case differs from it in
    // ASCII letters only this is the slot that Insert will read.
    void Prefetch(const char *szName) const {
        const Slot *p = slots_.data() + (Hash(szName, strlen(szName)) & (slots_.size() - 1));
        __builtin_prefetch(p);
        // Without a use of p, g++ drops the hint together with the hashing
        // that feeds it.
        asm volatile("" : : "r"(p));
    }

private:
    static uint64_t Hash(const char *p, size_t cb) {
        uint64_t h = 14695981039346656037u;  // FNV-1a over the bytes, ASCII letters folded
        for (size_t i = 0; i < cb; ++i) {
            unsigned c = static_cast<unsigned char>(p[i]);
            if (c - 'a' < 26) {
                c -= 'a' - 'A';
            }
            h = (h ^ c) * 1099511628211u;
        }
        h ^= h >> 32;  // spread into the low bits, which pick the slot
        h *= 0xd6e8feb86659fd93u;
        return h ^ (h >> 32);
    }
    struct Slot {
        uint32_t check = 0;
        uint32_t place = 0;  // 1 + the name's offset in the arena, 0 when free
    };
    std::vector<Slot> slots_;
    Text arena_;
};

// The kept names, joined with ',': each is written in place at Next and
// counted by Keep.
class NameList {
public:
    // Where a name of cch bytes at most goes, with room for its NUL; NULL when
    // memory runs out.
    char *Next(size_t cch) {
        char *p = text_.Room(cch + 2);
        if (p && text_.size() > 0) {
            *p++ = ',';
        }
        return p;
    }
    void Keep(size_t cch) { text_.Use(cch + (text_.size() > 0)); }
    // The names into the caller's buffer, grown to fit and cleared first.
    int Deliver(char **pszOut, int *pcbOut) const {
        const size_t need = text_.size() + 1;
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
        if (text_.size() > 0) {
            memcpy(*pszOut, text_.data(), text_.size());
        }
        return 0;
    }

private:
    Text text_;
};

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

int UserGetValidUserList(const std::vector<const char *> &names, char **pszOut, int *pcbOut, VEXO_GROUP_DB *pGroupDb,
                         VEXO_USER_DB *pUserDb, ValidListDomain *pDomain, ValidNameCache *pCache) {
    if (!pUserDb || !pszOut || !pcbOut) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    ValidListDomain own(pGroupDb, pUserDb);
    ValidListDomain &domain = pDomain ? *pDomain : own;

    NameSet seen(names.size());
    NameList kept;
    vexoacct::ValueBuffer scratch;
    std::string key;
    for (size_t i = 0; i < names.size(); ++i) {
        const char *szName = names[i];
        if (i + 1 < names.size()) {
            seen.Prefetch(names[i + 1]);
        }
        const int kind = VEXOUserNameTypeGet(szName);
        if (strcasecmp(szName, "nobody") == 0 || (kind == VEXO_USER_NAME_DOMAIN && !domain.domainNames())) {
            continue;
        }
        const ValidName *known = nullptr;
        if (pCache) {
            key.assign(szName);
            auto it = pCache->names.find(key);
            if (it != pCache->names.end()) {
                known = &it->second;
            }
        }
        char *upper = seen.Room(kUpperList);
        if (!upper) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        size_t cchUpper = 0;
        if (known) {
            cchUpper = known->upper.size();
            memcpy(upper, known->upper.c_str(), cchUpper + 1);
        } else if (!vexoacct::Upper(szName, upper, kUpperList, &cchUpper)) {
            VLIBC_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed, str=%s", szName);
            return -1;
        }
        // Until the next Room, upper stays where it is.
        if (seen.Insert(cchUpper) == 0) {
            continue;
        }
        if (known) {
            if (known->found) {
                char *out = kept.Next(known->stored.size());
                if (!out) {
                    VLIBC_ERR(VLIBC_E_NOMEM);
                    return -1;
                }
                memcpy(out, known->stored.data(), known->stored.size());
                kept.Keep(known->stored.size());
            }
            continue;
        }
        const bool group = szName[0] == '@';
        if (group && !pGroupDb) {
            VLIBC_ERR(VEXO_E_USER_FORMAT);
            return -1;
        }
        // A name is written where it is kept: one not found leaves nothing.
        const bool asGiven =
            kind == VEXO_USER_NAME_DOMAIN && (group ? domain.groupsAsGiven() : domain.usersAsGiven());
        const size_t cchGiven = asGiven ? strlen(szName) : 0;
        char *out = kept.Next(asGiven ? cchGiven : kUpperList);
        if (!out) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        bool found = true;
        size_t cchOut = cchGiven;
        if (asGiven) {
            memcpy(out, szName, cchGiven);
        } else {
            if (group) {
                out[0] = '@';  // and the group's stored form behind it
                found = GroupDBCheckExists(pGroupDb, upper + 1, static_cast<int>(cchUpper - 1), out + 1, kUpperList);
            } else {
                found = UserDBCheckExists(pUserDb, upper, static_cast<int>(cchUpper), out, kUpperList + 1, &scratch);
            }
            cchOut = found ? strlen(out) : 0;
        }
        if (found) {
            kept.Keep(cchOut);
        }
        if (pCache) {
            ValidName &v = pCache->names[key];
            v.upper.assign(upper, cchUpper);
            v.found = found;
            v.stored.assign(out, cchOut);
        }
    }
    return kept.Deliver(pszOut, pcbOut);
}

void CutList(const char *szList, std::string *pText, std::vector<const char *> *pNames) {
    std::string &text = *pText;
    text.assign(szList);
    pNames->clear();
    char *p = text.data();
    char *const end = p + text.size();
    pNames->push_back(p);
    while ((p = static_cast<char *>(memchr(p, ',', static_cast<size_t>(end - p))))) {
        *p++ = '\0';
        pNames->push_back(p);
    }
}

}  // namespace vexouser

extern "C" int VEXOUserGetValidUserList2(const char *szList, char **pszOut, int *pcbOut, VEXO_GROUP_DB *pGroupDb,
                                         VEXO_USER_DB *pUserDb) try {
    if (!szList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string text;
    std::vector<const char *> names;
    CutList(szList, &text, &names);
    return UserGetValidUserList(names, pszOut, pcbOut, pGroupDb, pUserDb);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOUserGetValidUserList(const char **pszNames, char **pszOut, int *pcbOut) try {
    if (!pszNames) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::vector<const char *> names;
    for (const char **p = pszNames; *p; ++p) {
        names.push_back(*p);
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
