// Whether an action may run on a space, and whether its layers come down around it.
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vlibc/impl/unit.h"

// Answers 1 when the action may run, 0 when it is refused and -1 for a null space. A single layer
// type in mask is first checked against its own row by LayerAllows; then the layers the space
// carries decide, by action, both the answer and whether they must come down.
VLIBC_UNIT("vspace_can_do");

namespace {

// The checks of one layer type: its row, whether it is available, whether it
// lets the action run on this space.  0 with the code set when not.
int LayerAllows(SPACE_INFO *pSpace, int action, int type) {
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    if (!row) {
        VLIBC_ERR(VSPACE_E_NO_LAYER_TYPE);
        return 0;
    }
    void *list = VEXOVSpaceImplConfGet(type);
    const VSPACE_LAYER_SEARCH_INPUT search{pSpace, list};
    void *conf = VEXOVSpaceImplConfSearch(type, &search);
    int allowed = 1;
    if (!row->pfnIsSupport || !row->pfnIsSupport()) {
        VLIBC_ERR(VSPACE_E_NOT_SUPPORTED);
        allowed = 0;
    } else {
        const VSPACE_LAYER_CHECK_INPUT check{pSpace->spaceType, conf, action,
                                             action == VSPACE_ACTION_CREATE ? 1 : 0};
        if (!row->pfnParamCheck || !row->pfnParamCheck(&check)) {
            VLIBC_ERR(VSPACE_E_NOT_ALLOWED);
            allowed = 0;
        }
    }
    // conf was looked up in list, so list is released only after the parameter check has used it.
    VEXOVSpaceImplConfFree(type, list);
    return allowed;
}

}  // namespace

extern "C" int VEXOVSpaceCanDo(SPACE_INFO *pSpace, int action, int mask, int *pTakeDown) {
    if (!pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (mask != 0 && mask != VSPACE_LAYER_ALL && !LayerAllows(pSpace, action, mask)) {
        return 0;
    }
    int carried = 0;
    if (VEXOVSpaceLayerNumGet(pSpace, &carried) < 0) {
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        return 0;
    }
    // carried is a bit set: 0x6 with mask 0x2 is present, with mask 0x1 it is not.
    const bool present = (carried & mask) != 0;
    int allowed = 1;
    int takeDown = 0;
    switch (action) {
    // These need the layer absent; a refusal also leaves takeDown at 0.
    case 0: case 2: case 5: case 7: case 8:
        if (present) {
            VLIBC_ERR(VSPACE_E_LAYER_PRESENT);
            allowed = 0;
        }
        takeDown = allowed;
        break;
    case 1: case 3: case 6: case 9: case 10:
        takeDown = carried != 0;
        break;
    // This one needs the layer present, so mask 0 is refused.
    case 4:
        allowed = present;
        takeDown = 1;
        break;
    case 11:
        takeDown = carried != 0 && !VEXOVSpaceImplCanResizeOnline(carried);
        break;
    case 12:
        break;
    default:
        VLIBC_LOG(LOG_ERR, "bad action (%d) [%s]", action, pSpace->szSpacePath);
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // The earlier returns leave *pTakeDown untouched, so a caller that reads it after a refusal
    // must set it first.
    if (pTakeDown) {
        *pTakeDown = takeDown;
    }
    return allowed;
}
