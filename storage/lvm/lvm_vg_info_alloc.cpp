// The volume-group record of a space record.
#include "lvm_internal.h"
#include "vlibc/szlist.h"

// Allocates a volume-group record together with its physical-volume list, and releases it with
// both of its lists once no other holder is left.
VLIBC_UNIT("lvm_vg_info_alloc");

extern "C" LVM_VG_INFO *VEXOLvmVgInfoAlloc(void) {
    auto *info = static_cast<LVM_VG_INFO *>(calloc(1, sizeof(LVM_VG_INFO)));
    if (!info) {
        VLIBC_LOG(LOG_ERR, "failed to alloc VG info, errno=%m");
        return nullptr;
    }
    info->pPvList = VLIBCSzListAlloc(128);
    if (!info->pPvList) {
        VLIBC_LOG(LOG_ERR, "failed to alloc PV list, errno=%m");
        free(info);
        return nullptr;
    }
    return info;
}

extern "C" void VEXOLvmVgInfoRelease(LVM_VG_INFO *pInfo) {
    if (!pInfo) {
        return;
    }
    // shareCount counts the holders beyond the first: at 2, two releases only lower it and the
    // third frees the record.
    if (pInfo->shareCount > 0) {
        --pInfo->shareCount;
        return;
    }
    VLIBCSzListFree(pInfo->pPvList);
    VEXOLvmLvInfoListFree(pInfo->pLvList);
    free(pInfo);
}
