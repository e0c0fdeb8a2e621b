// The row of the HA layer: the HA mirror (DRBD) built by the HA library.
#include "vexo/ha.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Adapts the HA library to the layer table, so the dispatchers can stack a DRBD device like other
// layers. HaRow fills the slots; creating, deleting and resizing go to the library, while loading
// only asks it for the device name. The layer has no configuration, so those slots are stubs that
// find nothing.
VLIBC_UNIT("vspace_impl_ha");

// The szOut buffer must hold VSPACE_LAYER_PATH_SIZE bytes, since that size is passed to the
// library; CallBuild supplies such a buffer.
extern "C" int HA_Create(const VSPACE_LAYER_INPUT *pInput, char *szOut) {
    VLIBC_LOG(LOG_DEBUG, "HA_Create.");
    if (!pInput || !pInput->szUnderPath || !pInput->pSpaceInfo || !szOut) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VEXOHADlSpaceCreate(pInput->pSpaceInfo, pInput->szUnderPath) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to create drbd %s", pInput->pSpaceInfo->szSpacePath);
        return -1;
    }
    if (VEXOHADlDrbdNameGet(pInput->pSpaceInfo, szOut, VSPACE_LAYER_PATH_SIZE) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to get drbd dev name for %s", pInput->pSpaceInfo->szSpacePath);
        return -1;
    }
    return 0;
}

// Nothing is started here. The path below is required but not used, as the name comes from the
// space alone.
extern "C" int HA_Load(const VSPACE_LAYER_INPUT *pInput, char *szOut) {
    VLIBC_LOG(LOG_DEBUG, "HA_Load.");
    if (!pInput || !pInput->pSpaceInfo || !pInput->szUnderPath || !szOut) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VEXOHADlDrbdNameGet(pInput->pSpaceInfo, szOut, VSPACE_LAYER_PATH_SIZE) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to get drbd dev name for %s", pInput->pSpaceInfo->szSpacePath);
        return -1;
    }
    return 0;
}

// The path below is not read, so the empty one that VEXOVSpaceDeleteAll passes when its lookup
// fails makes no difference.
extern "C" int HA_Delete(const VSPACE_LAYER_DEL_INPUT *pInput) {
    VLIBC_LOG(LOG_DEBUG, "HA_Delete.");
    if (!pInput || !pInput->pSpaceInfo) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (VEXOHADlSpaceDelete(pInput->pSpaceInfo) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove drbd %s", pInput->pSpaceInfo->szSpacePath);
        return -1;
    }
    return 0;
}

// Reports success without touching the device. For this layer, VEXOVSpaceImplUnload therefore
// changes only the record.
extern "C" int HA_UnLoad(const VSPACE_LAYER_UNLOAD_INPUT *) {
    VLIBC_LOG(LOG_DEBUG, "HA_UnLoad.");
    return 0;
}

extern "C" int HA_SizeUpdate(const VSPACE_LAYER_SIZE_INPUT *pInput) {
    if (!pInput || !pInput->pSpaceInfo || !pInput->szUnderPath) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (VEXOHADlSpaceExpandResize(pInput->pSpaceInfo, pInput->szUnderPath) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to update size on %s", pInput->szUnderPath);
        return -1;
    }
    return 0;
}

// Depends on the space type alone: the action and the configuration are ignored, so load, create
// and unload get the same answer.
extern "C" int HA_ParamCheck(const VSPACE_LAYER_CHECK_INPUT *pInput) {
    if (!pInput) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    return pInput->spaceType == SPACE_TYPE_VOLUME || pInput->spaceType == SPACE_TYPE_ISCSI;
}

extern "C" int HA_IsSupport(void) { return VEXOHAIsRunning(); }

namespace {

int HaStat(const VSPACE_LAYER_STAT_INPUT *, int *) { return -1; }
int HaInit(int) { return 0; }
// Leaves the caller's conf pointer untouched, so it keeps the null it was set to.
// VEXOVSpaceImplLoadAbove does not even get here, because HaConfGet gives it no list.
int HaConfSearch(const VSPACE_LAYER_SEARCH_INPUT *, void **) { return 0; }
void *HaConfGet() { return nullptr; }
void HaConfFree(void *) {}

}  // namespace

VSPACE_LAYER_OPS vexovspace::HaRow() {
    // The braces zero the row, so a slot not assigned below is null, which the dispatchers read as
    // absent.
    VSPACE_LAYER_OPS row{};
    row.type = VSPACE_LAYER_HA;
    row.name = "HA";
    row.pfnCreate = HA_Create;
    row.pfnDelete = HA_Delete;
    row.pfnLoad = HA_Load;
    row.pfnUnload = HA_UnLoad;
    row.pfnSizeUpdate = HA_SizeUpdate;
    row.pfnStat = HaStat;
    row.pfnInit = HaInit;
    row.pfnParamCheck = HA_ParamCheck;
    row.pfnIsSupport = HA_IsSupport;
    row.pfnConfSearch = HaConfSearch;
    row.pfnConfGet = HaConfGet;
    row.pfnConfFree = HaConfFree;
    return row;
}
