// The record of a removable-disk share, from the share-right map.
#include <string.h>

#include <string>

#include "share_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_map_get");

namespace {

// The pairs of one map section into *ppHash: their number (0 when absent), or -1 logged.
int ReadMapSection(const char *szSection, VLIBC_SZHASH **ppHash) {
    const int n = VLIBCFileGetSection(VEXO_SHARE_RIGHT_MAP, szSection, ppHash);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get %s from /usr/vexo/etc/share_right.map, errno=0x%04X", szSection, VLIBCErrGet());
    }
    return n;
}

}  // namespace

extern "C" int VEXOShareMapGet(const char *szKey, VEXO_SHARE **ppShare) try {
    if (!szKey || !*szKey || !ppShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXOShareFree(*ppShare);
    *ppShare = nullptr;
    if (access(VEXO_SHARE_RIGHT_MAP, F_OK) != 0) {
        return 0;
    }
    vexoshare::OwnedHash section;
    if (!section.p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    int n = ReadMapSection(szKey, &section.p);
    if (n <= 0) {
        return n;
    }
    if (const char *guid = VLIBCSzHashGetValue(section.p, "guid")) {
        // A redirect names the settings section of the share; it is followed once, so that a map
        // whose redirects loop cannot send the lookup round for ever.
        const std::string target = guid;
        if (target == szKey) {
            VLIBC_LOG(LOG_ERR, "[%s] of /usr/vexo/etc/share_right.map redirects to itself", szKey);
            VLIBC_ERR(VEXO_E_SHARE_FORMAT);
            return -1;
        }
        VLIBCSzHashClear(section.p);
        n = ReadMapSection(target.c_str(), &section.p);
        if (n <= 0) {
            return n;
        }
        if (VLIBCSzHashGetValue(section.p, "guid")) {
            VLIBC_LOG(LOG_ERR, "[%s] of /usr/vexo/etc/share_right.map redirects to another redirect [%s]", szKey,
                      target.c_str());
            VLIBC_ERR(VEXO_E_SHARE_FORMAT);
            return -1;
        }
    }
    const char *display = VLIBCSzHashGetValue(section.p, "display name");
    if (!display) {
        return 0;
    }
    const std::string name = display;
    vlibc::UniqueMalloc<VEXO_SHARE> existing;
    const bool exists = VEXOShareGet(name.c_str(), existing.addr()) == 0;
    VEXO_SHARE *pShare = ShareAllocFromConf(name.c_str(), section.p);
    if (!pShare) {
        VLIBC_LOG(LOG_ERR, "Failed to ShareAllocFromConf(%s), vexoerr=0x%04X", name.c_str(), VLIBCErrGet());
        return -1;
    }
    *ppShare = pShare;
    if (exists) {
        VLIBC_ERR(VEXO_E_SHARE_EXISTS);
        return 2;
    }
    return 1;
}
VLIBC_CATCH_ALL(-1)
