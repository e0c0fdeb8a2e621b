// Records of the building-space files.
#include "vexo/space_build.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Creates, frees and links the records that VEXOSpaceBuildFileGet fills. Each record owns two
// string lists, and a chain is freed through its head together with the lists of its records.
VLIBC_UNIT("space_build_obj_alloc");

extern "C" SPACE_BUILD_INFO *VEXOSpaceBuildObjAlloc(void) {
    auto *info = static_cast<SPACE_BUILD_INFO *>(calloc(1, sizeof(SPACE_BUILD_INFO)));
    if (!info) {
        VLIBC_LOG(LOG_DEBUG, "Failed to alloc space building object, errno=%m");
        return nullptr;
    }
    info->pBuildingDevices = VLIBCSzListAlloc(64);
    // Tried only once the first list exists, so the single test of pDisks below catches a failure
    // of either.
    info->pDisks = info->pBuildingDevices ? VLIBCSzListAlloc(64) : nullptr;
    if (!info->pDisks) {
        VLIBC_LOG(LOG_DEBUG, "Failed to alloc space building device, errno=0x%X", VLIBCErrGet());
        VLIBCSzListFree(info->pBuildingDevices);
        free(info);
        return nullptr;
    }
    return info;
}

extern "C" void VEXOSpaceBuildObjFree(SPACE_BUILD_INFO *pList) {
    while (pList) {
        SPACE_BUILD_INFO *next = pList->pNext;
        VLIBCSzListFree(pList->pBuildingDevices);
        VLIBCSzListFree(pList->pDisks);
        free(pList);
        pList = next;
    }
}

// Keeps the first record as head and puts later ones right behind it: inserting A, B, C gives A,
// C, B. pInfo must be a single record, since its pNext is overwritten.
extern "C" void SpaceBuildObjInsert(SPACE_BUILD_INFO **ppList, SPACE_BUILD_INFO *pInfo) {
    if (!ppList || !pInfo) {
        return;
    }
    if (!*ppList) {
        pInfo->pNext = nullptr;
        *ppList = pInfo;
        return;
    }
    pInfo->pNext = (*ppList)->pNext;
    (*ppList)->pNext = pInfo;
}
