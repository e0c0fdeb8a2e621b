// The UUID of a space.
#include "vexo/space.h"
#include "vlibc/impl/unit.h"

// Gives the identifier of a space as a heap string that the caller must free. The source depends
// on the space: its own path for a single device, the UUID of its first array when space path and
// device path are equal, the lvs tool for other volumes, and the volume group for a pool. Null
// stands for a failure or a missing source.
VLIBC_UNIT("space_uuid_get");

namespace {

char *Copy(const char *text) {
    char *copy = strdup(text);
    if (!copy) {
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return copy;
}

// From the lvs tool.  The buffer starts cleared: a tool that prints nothing
// gives the empty UUID, never stale bytes.
char *LvUuid(const char *lvPath) {
    char uuid[256] = {};
    if (VEXOLvmLvUuidGet(lvPath, uuid, sizeof uuid) != 0) {
        return nullptr;
    }
    return Copy(uuid);
}

}  // namespace

extern "C" char *VEXOSpaceUuidGet(const SPACE_INFO *pSpace) {
    if (!pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    switch (pSpace->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        if (pSpace->deviceType == SPACE_DEVICE_SINGLE) {
            return Copy(pSpace->szSpacePath);
        }
        // With /dev/md2 as both paths, the array's UUID is copied; /dev/vg1/volume_1 on /dev/vg1
        // differs and goes to lvs.
        if (pSpace->deviceType != SPACE_DEVICE_FXR && strcmp(pSpace->szSpacePath, pSpace->szDevicePath) == 0) {
            const RAID_LIST *first = pSpace->pRaidList;
            return first && first->pInfo ? Copy(first->pInfo->szUuid) : nullptr;
        }
        return LvUuid(pSpace->szSpacePath);
    case SPACE_TYPE_POOL:
        return pSpace->pVg ? Copy(pSpace->pVg->szUuid) : nullptr;
    default:
        VLIBC_LOG(LOG_ERR, "Unknown space type: [%s]/[%d]", pSpace->szReferencePath, pSpace->spaceType);
        return nullptr;
    }
}
