// A comma-separated list of names without repeated ones.
#include <string.h>

#include <string>

#include "share_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("remove_same_users");

namespace {

constexpr int kHashPool = 1024;

}  // namespace

extern "C" int RemoveSameUsers(char *szUserList) try {
    if (!szUserList) {
        VLIBC_LOG(LOG_ERR, "szUserList is NULL!!\n");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!*szUserList) {
        return 0;
    }
    // One name, already alone.
    if (!strchr(szUserList, ',')) {
        return 1;
    }
    VLIBC_SZHASH *names = VLIBCSzHashAlloc(kHashPool);
    vlibc::ScopeExit freeNames([&] { VLIBCSzHashFree(names); });
    if (!names) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // The items, each ended by a NUL in place of its comma.
    std::string items(szUserList);
    for (char &c : items) {
        if (c == ',') {
            c = '\0';
        }
    }
    for (size_t at = 0; at < items.size();) {
        const char *item = items.c_str() + at;
        const size_t len = strlen(item);
        if (len && VLIBCSzHashSetValue(&names, item, "") < 0) {
            return -1;
        }
        at += len + 1;
    }
    // Written back in the hash's slot order; never longer than before.
    char *out = szUserList;
    for (int i = 0; i < names->nSlot; ++i) {
        const char *key = names->slots[i].szKey;
        if (!key) {
            continue;
        }
        if (out != szUserList) {
            *out++ = ',';
        }
        const size_t len = strlen(key);
        memcpy(out, key, len);
        out += len;
    }
    *out = '\0';
    return 1;
} VLIBC_CATCH_ALL(-1)
