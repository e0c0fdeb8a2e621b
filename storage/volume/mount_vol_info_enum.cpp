// The internal volumes: one record per volume space, sorted by volume number.
#include <stdlib.h>
#include <syslog.h>

#include <algorithm>
#include <vector>

#include "vexo/fs.h"
#include "vexo/space.h"
#include "vexo/volume.h"
#include "volume_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds the caller's list of internal volumes from the volume spaces. VEXOMountVolInfoEnum makes
// a zeroed node per space, links it, lets Describe fill it, and has SortByNumber put the finished
// list in order. Scope guards own the spaces and the unfinished list, so a failure at any step
// gives nullptr and frees both.
VLIBC_UNIT("mount_vol_info_enum");

namespace {

using vexovol::SetField;

// The record of one volume space; false (logged) when its reference path is no volume path.
bool Describe(const SPACE_INFO *space, VEXOVOLINFO *v) {
    VOLUME_ID id = {0, 0};
    if (VEXOVolumePathTypeGet(space->szReferencePath, &id) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to parse volume path: %s", space->szReferencePath);
        return false;
    }
    v->number = id.number;
    v->kind = id.kind;
    v->location = space->containerType;
    SetField(v->szMountPath, space->szReferencePath);
    // The space's own path serves only when it has no top layer.
    SetField(v->szDevPath, space->szTopLayerPath[0] ? space->szTopLayerPath : space->szSpacePath);
    FS_INFO *fs = nullptr;
    vlibc::ScopeExit freeFs([&fs] { FSInfoFree(fs); });
    if (FSInfoGet(space->szReferencePath, &fs) != 1) {
        // Still a record: mounted, writable and the sizes keep the zeros of calloc, and only the
        // file system is marked unknown.
        v->fsType = -1;
        return true;
    }
    v->mounted = 1;
    v->ullAvail = fs->ullAvailBytes;
    v->ullTotal = fs->ullTotalBytes;
    v->fsType = fs->fsType;
    // A failed space counts as read-only even while its mount says read-write.
    v->writable = !VEXOSpaceIsFailed(space) && fs->mountMode == FS_MOUNT_RW;
    return true;
}

// Sorts a list by volume number; volumes of one number keep their order.
VEXOVOLINFOLIST *SortByNumber(VEXOVOLINFOLIST *list) {
    // Only pointers are gathered and sorted. Both steps may throw, but no pNext changes before
    // they are done, so the caller's list is then still whole and can be freed.
    std::vector<VEXOVOLINFOLIST *> nodes;
    for (VEXOVOLINFOLIST *p = list; p; p = p->pNext) {
        nodes.push_back(p);
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const VEXOVOLINFOLIST *a, const VEXOVOLINFOLIST *b) { return a->info.number < b->info.number; });
    VEXOVOLINFOLIST *head = nullptr;
    // Relinks from the back: for 1, 2, 3 the node 3 gets a null pNext, then 2 points to 3 and 1 to
    // 2, which ends as the head.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        (*it)->pNext = head;
        head = *it;
    }
    return head;
}

}  // namespace

// Returns nullptr both on failure and when there is no volume. With firstOnly the record is the
// first space enumerated, not necessarily the lowest number.
extern "C" VEXOVOLINFOLIST *VEXOMountVolInfoEnum(int firstOnly) {
    SPACE_INFO *spaces = nullptr;
    if (VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &spaces) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to enum volume info");
        return nullptr;
    }
    vlibc::ScopeExit freeSpaces([&spaces] { VEXOSpaceInfoFree(spaces); });
    VEXOVOLINFOLIST *list = nullptr;
    // By reference, so it frees whatever list holds at the return.
    vlibc::ScopeExit freeList([&list] { VEXOVolInfoListFree(list); });
    for (const SPACE_INFO *space = spaces; space; space = space->pNext) {
        auto *node = static_cast<VEXOVOLINFOLIST *>(calloc(1, sizeof(VEXOVOLINFOLIST)));
        if (!node) {
            VLIBC_LOG(LOG_ERR, "Failed to calloc, errno=%m");
            return nullptr;
        }
        // Linked before it is filled, so that the guard frees this node too when Describe fails.
        node->pNext = list;
        list = node;
        if (!Describe(space, &node->info)) {
            return nullptr;
        }
        if (firstOnly) {
            break;
        }
    }
    // No exception may leave a C function. If the sort throws, list still has its old head for the
    // guard.
    try {
        list = SortByNumber(list);
    } catch (...) {
        vlibc::ExceptionCaught(kUnit, __LINE__, false);
        return nullptr;
    }
    // From here the caller owns the list.
    freeList.dismiss();
    return list;
}
