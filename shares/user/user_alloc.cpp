// The user record: one heap block, the strings packed behind the header.
#include <stdlib.h>
#include <string.h>

#include "user_internal.h"
#include "vlibc/str.h"
#include "vlibc/impl/unit.h"

// Builds a user record in a single allocation and tells a name's kind by its separators.
// VEXOUserAlloc checks its arguments, adds up the size, grows the block if needed and then copies
// the strings in, so one free releases them all. A non-null *ppUser is an earlier record to
// refill; its cbAlloc must be right, since the overlap check and the resize both rely on it.
VLIBC_UNIT("user_alloc");

namespace {

bool Inside(const void *p, const VEXO_USER *pBlock) {
    const char *c = static_cast<const char *>(p);
    const char *base = reinterpret_cast<const char *>(pBlock);
    return c && c >= base && c < base + pBlock->cbAlloc;
}

}  // namespace

extern "C" int VEXOUserNameTypeGet(const char *szName) {
    if (!szName || !*szName) {
        return 0;
    }
    // The backslash is tested before '@', so "DOM\bob@corp" is a domain name and not an LDAP one.
    if (strchr(szName, '\\')) {
        return VEXO_USER_NAME_DOMAIN;
    }
    return strchr(szName, '@') ? VEXO_USER_NAME_LDAP : VEXO_USER_NAME_LOCAL;
}

extern "C" int VEXOUserAlloc(VEXO_USER **ppUser, const char *szName, const char *szPassword, uint32_t uid,
                             uint32_t gid, const char *szDescription, const char *szHome, const char *szShell,
                             int expireDay, int bPasswordAged, const char *szExtra) {
    if (!ppUser || !szName || !*szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *strings[] = {szName, szPassword, szDescription, szHome, szShell, szExtra};
    size_t need = sizeof(VEXO_USER);
    // All sources are checked and measured before the resize, which may move or free the old
    // block.
    for (const char *s : strings) {
        // A refill never copies from the block it overwrites.
        if (*ppUser && Inside(s, *ppUser)) {
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
        need += s ? strlen(s) + 1 : 0;
    }
    void *block = *ppUser;
    size_t cbAlloc = block ? (*ppUser)->cbAlloc : 0;
    if (VLIBCCheckAndRealloc(&block, &cbAlloc, need) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCCheckAndRealloc failed. vexoerr=0x%04X", VLIBCErrGet());
        *ppUser = nullptr;  // a block that could not grow is gone
        return -1;
    }
    auto *u = static_cast<VEXO_USER *>(block);
    char *pool = reinterpret_cast<char *>(u + 1);
    char *slots[6];
    for (size_t i = 0; i < 6; ++i) {
        if (strings[i]) {
            size_t cb = strlen(strings[i]) + 1;
            memcpy(pool, strings[i], cb);
            slots[i] = pool;
            pool += cb;
        } else {
            slots[i] = nullptr;
        }
    }
    // What was not given reads as "": the name's terminator.
    char *empty = slots[0] + strlen(slots[0]);
    u->szName = slots[0];
    u->szPassword = slots[1] ? slots[1] : empty;
    u->uid = uid;
    u->gid = gid;
    u->szDescription = slots[2] ? slots[2] : empty;
    u->szHome = slots[3] ? slots[3] : empty;
    u->szShell = slots[4] ? slots[4] : empty;
    u->expireDay = expireDay;
    u->bPasswordAged = bPasswordAged;
    u->szExtra = slots[5] ? slots[5] : empty;
    u->nameType = VEXOUserNameTypeGet(szName);
    // A reused block still holds the earlier record's number, so a caller with one to store sets
    // it after this call.
    u->extraNumber = 0;
    // The size of the block, not of this record: room for 41 string bytes stays on record after a
    // refill that needs 7.
    u->cbAlloc = cbAlloc;
    *ppUser = u;
    return 0;
}

extern "C" void VEXOUserFree(VEXO_USER *pUser) { free(pUser); }
