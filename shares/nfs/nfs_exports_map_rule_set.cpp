// The entries of a path's device key in /etc/exports_map.
#include <string>

#include "nfs_internal.h"
#include "vexo/fs.h"
#include "vlibc/impl/unit.h"

// Writes a rule list to the exports map, keyed by the device guid and partition number when the
// lookup returns 1 and by the path itself otherwise.
VLIBC_UNIT("nfs_exports_map_rule_set");

int NFSExportsMapRuleSet(const char *szPath, const VEXO_NFS_EXT_RULE_LIST *pList) try {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char guid[64] = "";
    int part = 0;
    int rc = VEXOFSExtDevGuidPartNumGet(szPath, guid, sizeof guid, &part);
    if (rc < 0) {
        return -1;
    }
    std::string key = szPath;
    if (rc == 1) {
        // Room for 63 characters of guid, the bar, a positive int of up to 10 digits and the NUL.
        char buf[sizeof guid + 16];
        // Partition 2 gives "guid|2"; 1 or lower gives "guid|" with no number.
        if (part > 1) {
            snprintf(buf, sizeof buf, "%s|%d", guid, part);
        } else {
            snprintf(buf, sizeof buf, "%s|", guid);
        }
        key = buf;
    }
    return NFSExportsFileRuleSet(VEXO_NFS_EXPORTS_MAP, key.c_str(), pList);
}
VLIBC_CATCH_ALL(-1)
