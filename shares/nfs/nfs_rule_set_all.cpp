// The rules of a path in /etc/exports and, where it applies, in the exports map.
#include "nfs_internal.h"
#include "vexo/hw.h"
#include "vlibc/impl/unit.h"

// Stores the rules of a path in the main exports file first and then, for some paths or models, in
// the exports map as well.
VLIBC_UNIT("nfs_rule_set_all");

namespace {

bool StartsWith(const char *sz, const char *prefix) { return strncmp(sz, prefix, strlen(prefix)) == 0; }

}  // namespace

int NFSExtRuleSetAll(const char *szPath, const VEXO_NFS_EXT_RULE_LIST *pList) {
    // If this write fails the map is not touched; if the map write fails, this one has already
    // been done.
    if (NFSExportsFileRuleSet(VEXO_NFS_EXPORTS, szPath, pList) != 0) {
        return -1;
    }
    // "/volumeUSB1/data" goes to the map on any model, "/volume1/data" only where
    // VEXOEunitSupportGet returns nonzero.
    if (VEXOEunitSupportGet() || StartsWith(szPath, "/volumeUSB") || StartsWith(szPath, "/volumeSATA")) {
        return NFSExportsMapRuleSet(szPath, pList);
    }
    return 0;
}

extern "C" int VEXONFSRuleSetAll(const char *szPath, const VEXO_NFS_RULE_LIST *pList) {
    if (!szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_NFS_EXT_RULE_LIST *pExt = nullptr;
    if (pList && VEXONFSMapRuleToExtRule(pList, &pExt) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXONFSMapRuleToExtRule faild");
        return -1;
    }
    int rc = NFSExtRuleSetAll(szPath, pExt);
    VEXONFSExtRuleListFree(pExt);
    return rc;
}
