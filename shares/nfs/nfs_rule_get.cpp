// The rules of a path under /volume.
#include "nfs_internal.h"
#include "vlibc/impl/unit.h"

// Reads the extended rules of a /volume path and hands them back as plain rules, returning 1 with
// a list, 0 for no rules or -1.
VLIBC_UNIT("nfs_rule_get");

extern "C" int VEXONFSRuleGet(const char *szExportsFile, const char *szTargetPath, VEXO_NFS_RULE_LIST **ppList) {
    if (!NFSIsVolumePath(szTargetPath) || !ppList) {
        VLIBC_LOG(LOG_ERR, "Bad paramters: szTargetPath=%s", szTargetPath ? szTargetPath : "(null)");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_NFS_EXT_RULE_LIST *pExt = nullptr;
    int rc = VEXONFSExtRuleGet(szExportsFile, szTargetPath, &pExt);
    // For 0 and -1 *ppList is not written, so callers must go by the return value.
    if (rc != 1) {
        return rc;
    }
    rc = VEXONFSMapExtRuleToRule(pExt, ppList);
    VEXONFSExtRuleListFree(pExt);
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "VEXONFSMapExtRuleToRule faild");
        return -1;
    }
    return 1;
}
