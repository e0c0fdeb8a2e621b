// The snapshot-origin row of the layer table: its operations over the device helpers.
#include <stdio.h>

#include "vexo/snap_origin.h"
#include "vexo/vspace.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Adapts the device helpers to the callback table that the generic layer code calls through.
// Create and load share one path, as do unload and delete. The device path recorded in SPACE_INFO
// decides whether there is work: creating with one recorded, or removing with none, succeeds
// without running dmsetup. The layer counts as supported only while both its support key and its
// switch are on, and its parameter check accepts only volumes.
VLIBC_UNIT("snap_origin_layer");

extern "C" int SnapshotOrigin_Create(const VSPACE_LAYER_INPUT *pInput, char *szOut) try {
    if (!pInput || !pInput->pSpaceInfo || !pInput->szUnderPath || !szOut) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VEXOSnapOriginCreate(pInput->pSpaceInfo, pInput->szUnderPath) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create snapshot-origin of %s is failed", pInput->szUnderPath);
        return -1;
    }
    // VEXOSnapOriginCreate also returns 0 for an origin already recorded, so the path is reported
    // in both cases. szOut must have room for VSPACE_LAYER_PATH_SIZE bytes.
    vlibc::UniqueMalloc<char> path(VEXOSnapOriginPathGet(pInput->pSpaceInfo->szReferencePath));
    if (!path.get()) {
        return -1;
    }
    snprintf(szOut, VSPACE_LAYER_PATH_SIZE, "%s", path.get());
    return 0;
}
VLIBC_CATCH_ALL(-1)

// The origin keeps no state beyond its device: loading it is creating it.
extern "C" int SnapshotOrigin_Load(const VSPACE_LAYER_INPUT *pInput, char *szOut) {
    return SnapshotOrigin_Create(pInput, szOut);
}

namespace {

// Both callers turn a null input into a null space and rely on the check here.
int Remove(SPACE_INFO *pSpace) {
    if (!pSpace) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (VEXOSnapOriginDelete(pSpace) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove snapshot-origin %s", pSpace->szSpacePath);
        return -1;
    }
    return 0;
}

}  // namespace

// Unloading and deleting are the same: the device goes, nothing else is kept.
extern "C" int SnapshotOrigin_UnLoad(const VSPACE_LAYER_UNLOAD_INPUT *pInput) {
    return Remove(pInput ? pInput->pSpaceInfo : nullptr);
}

extern "C" int SnapshotOrigin_Delete(const VSPACE_LAYER_DEL_INPUT *pInput) {
    return Remove(pInput ? pInput->pSpaceInfo : nullptr);
}

extern "C" int SnapshotOrigin_SizeUpdate(const VSPACE_LAYER_SIZE_INPUT *pInput) {
    if (!pInput || !pInput->pSpaceInfo || !pInput->szUnderPath) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    // A space with no recorded origin gets 0 here without any command; otherwise a new table is
    // loaded and goes live through suspend and resume.
    if (VEXOSnapOriginResize(pInput->pSpaceInfo, pInput->szUnderPath) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to update size on %s", pInput->szUnderPath);
        return -1;
    }
    return 0;
}

extern "C" int SnapshotOrigin_Init(int spaceType) {
    if (spaceType != SPACE_TYPE_VOLUME && spaceType != SPACE_TYPE_ISCSI) {
        return 0;
    }
    if (VEXOSnapOriginModuleInit() < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to init snapshot origin, [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

// Answers 1 or 0, never -1: LayerAllows tests it as a truth value, so bad input must refuse with
// 0.
extern "C" int SnapshotOrigin_ParamCheck(const VSPACE_LAYER_CHECK_INPUT *pInput) {
    if (!pInput) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    return pInput->spaceType == SPACE_TYPE_VOLUME;
}

// VEXOSnapOriginEnableAll sets the switch to "yes" before it adds layers, since VEXOVSpaceCreate
// is refused while this gives 0.
extern "C" int SnapshotOrigin_IsSupport(void) {
    return VLIBCConfSupportCheck(VEXO_SNAP_ORIGIN_SUPPORT) == 1 &&
           VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, VEXO_SNAP_ORIGIN_SWITCH, "yes", 0) == 1;
}

namespace {

// Reports the layer live without looking at the device or the input.
int Stat(const VSPACE_LAYER_STAT_INPUT *, int *pfLive) {
    if (pfLive) {
        *pfLive = 1;
    }
    return 0;
}
// This layer has no configuration, so the lookup finds nothing and there is nothing to free.
int ConfSearch(const VSPACE_LAYER_SEARCH_INPUT *, void **) { return 0; }
void *ConfGet() { return nullptr; }
void ConfFree(void *) {}

}  // namespace

VSPACE_LAYER_OPS vexovspace::SnapshotOriginRow() {
    // Value-initialised, so a callback not set below stays null.
    VSPACE_LAYER_OPS row{};
    row.type = VSPACE_LAYER_SNAPSHOT_ORG;
    row.name = "SNAPSHOT_ORG";
    row.pfnCreate = SnapshotOrigin_Create;
    row.pfnDelete = SnapshotOrigin_Delete;
    row.pfnLoad = SnapshotOrigin_Load;
    row.pfnUnload = SnapshotOrigin_UnLoad;
    row.pfnSizeUpdate = SnapshotOrigin_SizeUpdate;
    row.pfnStat = Stat;
    row.pfnInit = SnapshotOrigin_Init;
    row.pfnParamCheck = SnapshotOrigin_ParamCheck;
    row.pfnIsSupport = SnapshotOrigin_IsSupport;
    row.pfnConfSearch = ConfSearch;
    row.pfnConfGet = ConfGet;
    row.pfnConfFree = ConfFree;
    return row;
}
