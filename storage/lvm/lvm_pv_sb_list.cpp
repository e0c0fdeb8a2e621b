// Lists of the physical-volume records of the pvs tool.
#include "lvm_internal.h"

// Keeps physical-volume records in a linked list whose nodes each hold their own copy, so the
// caller's record may go after the push.
VLIBC_UNIT("lvm_pv_sb_list");

extern "C" int VEXOLvmPvSbListPush(LVM_PV_SB_LIST **ppList, const LVM_PV_SB *pPv) {
    if (!ppList || !pPv) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    auto *node = static_cast<LVM_PV_SB_LIST *>(calloc(1, sizeof(LVM_PV_SB_LIST)));
    if (!node) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc, errno=%m");
        return -1;
    }
    node->pvSb = *pPv;
    // New nodes go to the front: lines A, B, C are walked as C, B, A.
    node->pNext = *ppList;
    *ppList = node;
    return 0;
}

extern "C" void VEXOLvmPvSbListFree(LVM_PV_SB_LIST *pList) {
    while (pList) {
        LVM_PV_SB_LIST *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
