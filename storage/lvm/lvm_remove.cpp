// Removing a volume group with its physical volumes and device nodes.
#include "lvm_internal.h"

VLIBC_UNIT("lvm_remove");

extern "C" int VEXOLvmRemove(const char *szVgPath, const VLIBC_SZLIST *pPvList) try {
    if (!szVgPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (VEXOLvmVgRemove(szVgPath) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove VG %s", szVgPath);
    }
    for (int i = 0; pPvList && i < pPvList->nItem; ++i) {
        VEXOLvmPvRemove(VLIBCSzListGet(pPvList, i));
    }
    VEXOLvmRemoveDev(szVgPath);
    return 0;
} VLIBC_CATCH_ALL(-1)
