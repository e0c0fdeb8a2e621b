// Switching the snapshot-origin layer on and off, for one volume or for all.
#include "vexo/snap_origin.h"
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("snap_origin_switch");

namespace {

// Adds the layer to one volume: 0, 1 when the volume carries it already, -1 (logged).
int Add(SPACE_INFO *pSpace) {
    if (VEXOVSpaceCreate(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, nullptr, 0) == 0) {
        return 0;
    }
    if (VLIBCErrGet() == VSPACE_E_LAYER_PRESENT) {
        return 1;
    }
    VLIBC_LOG(LOG_ERR, "failed to create snapshot-origin on [%s] " VLIBC_ERR_FMT, pSpace->szReferencePath,
              VLIBC_ERR_ARGS);
    return -1;
}

int Remove(SPACE_INFO *pSpace) {
    if (VEXOVSpaceDelete(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, 0) == 0) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "failed to delete snapshot_origin on [%s] " VLIBC_ERR_FMT, pSpace->szReferencePath,
              VLIBC_ERR_ARGS);
    return -1;
}

// Owns a list of space records.
struct Volumes {
    ~Volumes() { VEXOSpaceInfoFree(list); }
    SPACE_INFO *list = nullptr;
};

}  // namespace

extern "C" int VEXOSnapOriginEnable(SPACE_INFO *pSpace) {
    if (!pSpace) {
        return -1;
    }
    if (VEXOVSpaceCreate(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, nullptr, 0) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to create snapshot-origin on [%s] " VLIBC_ERR_FMT, pSpace->szReferencePath,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int VEXOSnapOriginDisable(SPACE_INFO *pSpace) {
    if (!pSpace) {
        return -1;
    }
    return Remove(pSpace);
}

extern "C" int VEXOSnapOriginEnableAll(void) {
    if (VLIBCINFOSetKeyValue(VEXO_SNAP_ORIGIN_SWITCH, "yes") < 0) {
        VLIBC_LOG(LOG_ERR, "failed to set key value [%s] to yes", VEXO_SNAP_ORIGIN_SWITCH);
    } else {
        Volumes volumes;
        if (VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &volumes.list) < 0) {
            VLIBC_LOG(LOG_ERR, "Space enumeration fail\n");
        } else {
            int failed = 0, done = 0;
            for (SPACE_INFO *v = volumes.list; v; v = v->pNext) {
                // A volume that carries its origin already (a second switch-on) counts as done.
                ++(Add(v) < 0 ? failed : done);
            }
            if (failed == 0 || done > 0) {
                return 0;
            }
        }
    }
    // Nothing could be switched on: the layer is reported unavailable again.
    if (VLIBCINFOSetKeyValue(VEXO_SNAP_ORIGIN_SWITCH, "no") < 0) {
        VLIBC_LOG(LOG_ERR, "failed to set key value [%s] to no", VEXO_SNAP_ORIGIN_SWITCH);
    }
    return -1;
}

extern "C" int VEXOSnapOriginDisableAll(void) {
    Volumes volumes;
    if (VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &volumes.list) < 0) {
        VLIBC_LOG(LOG_ERR, "Space enumeration fail\n");
        return -1;
    }
    for (SPACE_INFO *v = volumes.list; v; v = v->pNext) {
        Remove(v);
    }
    return 0;
}
