// Logical-volume records and their lists.
#include "lvm_internal.h"

// Allocates, chains, copies and frees logical-volume records linked through pNext. Records come
// zeroed from calloc, and a pushed one is linked in without a copy, so the list's free releases
// it.
VLIBC_UNIT("lvm_lv_info_alloc");

extern "C" LVM_LV_INFO *VEXOLvmLvInfoAlloc(void) {
    auto *info = static_cast<LVM_LV_INFO *>(calloc(1, sizeof(LVM_LV_INFO)));
    if (!info) {
        VLIBC_LOG(LOG_ERR, "Failed to calloc, errno=%m");
    }
    return info;
}

extern "C" int VEXOLvmLvInfoListPush(LVM_LV_INFO **ppList, LVM_LV_INFO *pInfo) {
    if (!ppList || !pInfo) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Any chain the record still carried is cut off, so exactly one record joins the tail.
    pInfo->pNext = nullptr;
    LVM_LV_INFO **tail = ppList;
    while (*tail) {
        tail = &(*tail)->pNext;
    }
    *tail = pInfo;
    return 0;
}

extern "C" LVM_LV_INFO *VEXOLvmLvInfoListDup(const LVM_LV_INFO *pList) {
    LVM_LV_INFO *copy = nullptr;
    LVM_LV_INFO **tail = &copy;
    for (; pList; pList = pList->pNext) {
        LVM_LV_INFO *info = VEXOLvmLvInfoAlloc();
        if (!info) {
            VEXOLvmLvInfoListFree(copy);
            return nullptr;
        }
        *info = *pList;
        // The struct copy also brought the source's pNext, which would tie the copy to the source
        // list.
        info->pNext = nullptr;
        *tail = info;
        tail = &info->pNext;
    }
    return copy;
}

extern "C" void VEXOLvmLvInfoListFree(LVM_LV_INFO *pList) {
    while (pList) {
        // Read first, because pNext lies in the record being freed.
        LVM_LV_INFO *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
