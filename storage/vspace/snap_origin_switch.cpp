// Switching the snapshot-origin layer on and off, for one volume or for all.
#include "../space/space_internal.h"
#include "vexo/snap_origin.h"
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("snap_origin_switch");

namespace {

// Adds the layer to one volume: 0, or -1 (logged).  With presentIsDone a volume that
// carries the layer already counts as done.
int Add(SPACE_INFO *pSpace, bool presentIsDone) {
    if (VEXOVSpaceCreate(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, nullptr, 0) == 0 ||
        (presentIsDone && VLIBCErrGet() == VSPACE_E_LAYER_PRESENT)) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "failed to create snapshot-origin on [%s] [0x%04X %s:%d]", pSpace->szReferencePath,
              VLIBC_ERR_ARGS);
    return -1;
}

int RemoveOrigin(SPACE_INFO *pSpace) {
    if (VEXOVSpaceDelete(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, 0) == 0) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "failed to delete snapshot_origin on [%s] [0x%04X %s:%d]", pSpace->szReferencePath,
              VLIBC_ERR_ARGS);
    return -1;
}

// The volumes of the unit into *pList; false (logged) when they cannot be listed.
bool ListVolumes(vexospace::SpacePtr *pList) {
    SPACE_INFO *list = nullptr;
    const int n = VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &list);
    pList->reset(list);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Space enumeration fail\n");
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOSnapOriginEnable(SPACE_INFO *pSpace) {
    if (!pSpace) {
        return -1;
    }
    return Add(pSpace, false);
}

extern "C" int VEXOSnapOriginDisable(SPACE_INFO *pSpace) {
    if (!pSpace) {
        return -1;
    }
    return RemoveOrigin(pSpace);
}

extern "C" int VEXOSnapOriginEnableAll(void) {
    vexospace::SpacePtr volumes;
    if (VLIBCINFOSetKeyValue(VEXO_SNAP_ORIGIN_SWITCH, "yes") < 0) {
        VLIBC_LOG(LOG_ERR, "failed to set key value [%s] to yes", VEXO_SNAP_ORIGIN_SWITCH);
    } else if (ListVolumes(&volumes)) {
        int failed = 0, done = 0;
        for (SPACE_INFO *v = volumes.get(); v; v = v->pNext) {
            // A volume that carries its origin already (a second switch-on) counts as done.
            ++(Add(v, true) < 0 ? failed : done);
        }
        if (failed == 0 || done > 0) {
            return 0;
        }
    }
    // Nothing could be switched on: the layer is reported unavailable again.
    if (VLIBCINFOSetKeyValue(VEXO_SNAP_ORIGIN_SWITCH, "no") < 0) {
        VLIBC_LOG(LOG_ERR, "failed to set key value [%s] to no", VEXO_SNAP_ORIGIN_SWITCH);
    }
    return -1;
}

extern "C" int VEXOSnapOriginDisableAll(void) {
    vexospace::SpacePtr volumes;
    if (!ListVolumes(&volumes)) {
        return -1;
    }
    for (SPACE_INFO *v = volumes.get(); v; v = v->pNext) {
        RemoveOrigin(v);
    }
    return 0;
}
