// Moving the rules of a path to a new path.
#include "nfs_internal.h"
#include "vlibc/impl/unit.h"

// Reads the rules of the old path, puts the new path into the list and stores it through
// NFSExtRuleSetAll with the old path as the target.
VLIBC_UNIT("nfs_rule_change_path");

extern "C" int VEXONFSRuleChangePath(const char *szExportsFile, const char *szOldPath, const char *szNewPath) {
    // The length limit on the new path bounds the strcpy into szPath below.
    if (!szExportsFile || !*szExportsFile || !NFSIsVolumePath(szOldPath) || !NFSIsVolumePath(szNewPath) ||
        strlen(szNewPath) >= VEXO_NFS_PATH_MAX) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_NFS_EXT_RULE_LIST *pList = nullptr;
    int rc = VEXONFSExtRuleGet(szExportsFile, szOldPath, &pList);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get NFS rule by %s", szOldPath);
        return -1;
    }
    // No rules means nothing to move, which counts as success; pList is null here and needs no
    // free.
    if (rc == 0) {
        return 0;
    }
    strcpy(pList->szPath, szNewPath);
    rc = NFSExtRuleSetAll(szOldPath, pList);
    VEXONFSExtRuleListFree(pList);
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set path NFS rule from %s to %s", szOldPath, szNewPath);
        return -1;
    }
    return 0;
}
