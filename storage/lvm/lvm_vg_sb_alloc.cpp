// The volume-group records of the vgs tool and their lists.
#include "lvm_internal.h"
#include "vlibc/szlist.h"

// Allocates and frees the volume-group records that VEXOLvmVgSbEnum fills, and the list nodes that
// own them. A record is handed out only with its physical-volume list in place, so the enumeration
// reads nItem without a null check.
VLIBC_UNIT("lvm_vg_sb_alloc");

extern "C" LVM_VG_SB *VEXOLvmVgSbAlloc(void) {
    auto *sb = static_cast<LVM_VG_SB *>(calloc(1, sizeof(LVM_VG_SB)));
    if (!sb) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate LVM_VG_SB , errno=%m");
        return nullptr;
    }
    sb->pPvList = VLIBCSzListAlloc(256);
    if (!sb->pPvList) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate list, errno=0x%X", VLIBCErrGet());
        free(sb);
        return nullptr;
    }
    return sb;
}

extern "C" void VEXOLvmVgSbFree(LVM_VG_SB *pSb) {
    if (!pSb) {
        return;
    }
    VLIBCSzListFree(pSb->pPvList);
    VEXOLvmLvInfoListFree(pSb->pLvList);
    free(pSb);
}

extern "C" void VEXOLvmVgSbListFree(LVM_VG_SB_LIST *pList) {
    while (pList) {
        // Saved first, because the node is freed after the record it owns.
        LVM_VG_SB_LIST *next = pList->pNext;
        VEXOLvmVgSbFree(pList->pVgSb);
        free(pList);
        pList = next;
    }
}
