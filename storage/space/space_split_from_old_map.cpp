// Taking a space of the current map over into a map being rebuilt, for an
// array whose space the rebuild cannot describe from the disks.
#include "space_internal.h"
#include "vexo/space_map.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_split_from_old_map");

namespace {

// The first space of the list that has the array, when the new list has no space of its space path.
SPACE_INFO *Candidate(SPACE_INFO *list, const RAID_INFO &raid, const SPACE_INFO *newList) {
    SPACE_FILTER byRaid = {};
    byRaid.szRaidPath = raid.szDevPath;
    SPACE_INFO *found = nullptr;
    if (VEXOSpaceInfoSearch(list, &byRaid, &found) != 1 || !found) {
        return nullptr;
    }
    SPACE_FILTER byPath = {};
    byPath.szSpacePath = found->szSpacePath;
    if (VEXOSpaceInfoSearch(const_cast<SPACE_INFO *>(newList), &byPath, nullptr) == 1) {
        return nullptr;
    }
    return found;
}

}  // namespace

extern "C" int SpaceSplitFromOldMap(const RAID_INFO *pRaid, const SPACE_INFO *pNewList, SPACE_INFO **ppSpace) try {
    if (!pRaid || !ppSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    SPACE_INFO *pools = nullptr;
    SPACE_INFO *volumes = nullptr;
    vlibc::ScopeExit freeLists([&] {
        VEXOSpaceInfoFree(pools);
        VEXOSpaceInfoFree(volumes);
    });
    if (VEXOSpaceInfoEnumByType(SPACE_TYPE_POOL | SPACE_TYPE_SSD_CACHE | SPACE_TYPE_UNUSED, &pools) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to enum pool. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    if (VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI, &volumes) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to enum volume/Lun. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    SPACE_INFO *taken = nullptr;
    if (SPACE_INFO *pool = Candidate(pools, *pRaid, pNewList)) {
        taken = VEXOSpaceSplitFromList(&pools, pool);
    } else if (SPACE_INFO *volume = Candidate(volumes, *pRaid, pNewList);
               volume && strcmp(volume->szSpacePath, volume->szDevicePath) == 0) {
        taken = VEXOSpaceSplitFromList(&volumes, volume);
    }
    if (!taken) {
        return 0;
    }
    switch (taken->spaceType) {
    case SPACE_TYPE_POOL: vexospace::SetField(taken->szReferencePath, "@storage_pool"); break;
    case SPACE_TYPE_UNUSED: vexospace::SetField(taken->szReferencePath, "@unused"); break;
    case SPACE_TYPE_SSD_CACHE: vexospace::SetField(taken->szReferencePath, "@ssd_cache"); break;
    default: break;
    }
    *ppSpace = taken;
    return 1;
}
VLIBC_CATCH_ALL(-1)
