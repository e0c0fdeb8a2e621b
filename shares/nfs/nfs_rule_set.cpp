// Replacing or deleting the rules of one target in an exports file.
#include "nfs_internal.h"
#include "vlibc/impl/unit.h"

// Stores plain or extended rules for one target in the given exports file, turning plain ones into
// extended ones first; deleting is the same call with a null list.
VLIBC_UNIT("nfs_rule_set");

int NFSExtRuleSet(const char *szFile, const char *szTarget, const VEXO_NFS_EXT_RULE_LIST *pList) {
    return NFSExportsFileRuleSet(szFile, szTarget, pList);
}

extern "C" int VEXONFSRuleSet(const char *szExportsFile, const char *szTarget, const VEXO_NFS_RULE_LIST *pList) {
    VEXO_NFS_EXT_RULE_LIST *pExt = nullptr;
    // A null list skips the mapping and leaves pExt null, which is passed on as the delete request
    // and is accepted by VEXONFSExtRuleListFree.
    if (pList && VEXONFSMapRuleToExtRule(pList, &pExt) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXONFSMapRuleToExtRule faild");
        return -1;
    }
    int rc = NFSExtRuleSet(szExportsFile, szTarget, pExt);
    VEXONFSExtRuleListFree(pExt);
    return rc;
}

extern "C" int VEXONFSRuleDelete(const char *szExportsFile, const char *szTarget) {
    return VEXONFSRuleSet(szExportsFile, szTarget, nullptr);
}
