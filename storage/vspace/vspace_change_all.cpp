// Carrying a change of reference path or RAID UUID through a space's layers.
#include <stdio.h>
#include <string.h>

#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vspace_change_internal.h"
#include "vlibc/impl/unit.h"

// Gives a space a new reference path, a new RAID UUID or both. VEXOVSpaceChangeAll checks the
// request, asks VEXOVSpaceCanDo, and then updates in turn the layers, the stored line and the
// in-memory SPACE_INFO. When layers come down around the change, the caller's callback is notified
// before and after it.
VLIBC_UNIT("vspace_change_all");

extern "C" void VEXOVSpaceChangeNotify(VSPACE_CHANGE_CALLBACK pfnCallback, int event) {
    if (pfnCallback) {
        const VSPACE_CHANGE_EVENT ev{event, 0, 0};
        pfnCallback(&ev);
    }
}

namespace {

// The space's line under its new key and with its new reference path.  The
// old line goes only once the new one is written, so a failed write never
// leaves the space without a line.  Failures are logged and change nothing else.
void RecordWrite(const VSPACE_CHANGE_REQUEST &req, vexovspace::WorkingSet &ws) {
    if ((req.flags & VSPACE_CHANGE_REFERENCE) &&
        VLIBCSzHashSetValue(ws.hashAddr(), "REFERENCE", req.szNewReferencePath) < 0) {
        return;
    }
    if (!(req.flags & VSPACE_CHANGE_RAID_UUID)) {
        VEXOVSpaceLayerSet(ws.uuid(), ws.hash());
        return;
    }
    if (VEXOVSpaceLayerSet(req.szNewRaidUuid, ws.hash()) < 0) {
        return;
    }
    // With an unchanged UUID both keys name the same line, and deleting it would lose what was
    // just written.
    if (ws.uuid() && strcmp(ws.uuid(), req.szNewRaidUuid) != 0) {
        VEXOVSpaceLayerDelete(ws.uuid(), 1);
    }
}

}  // namespace

extern "C" int VEXOVSpaceChangeAll(const VSPACE_CHANGE_REQUEST *pRequest) {
    // Each flag needs its own string, and a request without flags is an error rather than a no-op.
    if (!pRequest || !pRequest->pSpaceInfo || !pRequest->flags ||
        ((pRequest->flags & VSPACE_CHANGE_REFERENCE) && !pRequest->szNewReferencePath) ||
        ((pRequest->flags & VSPACE_CHANGE_RAID_UUID) && !pRequest->szNewRaidUuid)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_CHANGE_REQUEST &req = *pRequest;
    SPACE_INFO *space = req.pSpaceInfo;
    int takeDown = 0;
    if (VEXOVSpaceCanDo(space, VSPACE_ACTION_CHANGE, VSPACE_LAYER_ALL, &takeDown) != 1) {
        return -1;
    }
    vexovspace::WorkingSet ws;
    if (ws.Get(space) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    // Both pairs of events hang on takeDown alone: once the first is sent, the second follows even
    // if the layer count fails.
    if (takeDown) {
        VEXOVSpaceChangeNotify(req.pfnCallback, 8);
        VEXOVSpaceChangeNotify(req.pfnCallback, 10);
    }
    int ret = 0;
    int carried = 0;
    if (VEXOVSpaceLayerNumGet(space, &carried) < 0) {
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        ret = -1;
    } else {
        // Runs while space still holds the old path and UUID; the new values are passed beside it.
        VEXOVSpaceImplReferenceChangeAll(space, req.flags, req.szNewReferencePath, ws.uuid(), req.szNewRaidUuid,
                                         carried);
        RecordWrite(req, ws);
        if (req.flags & VSPACE_CHANGE_RAID_UUID) {
            // Only the first RAID of the list takes the new UUID; without one the error is logged
            // and ret stays 0.
            RAID_INFO *raid = space->pRaidList ? space->pRaidList->pInfo : nullptr;
            if (raid) {
                snprintf(raid->szUuid, sizeof raid->szUuid, "%s", req.szNewRaidUuid);
            } else {
                VLIBC_LOG(LOG_ERR, "Not found RAID. Failed to change RAID UUID [%s] of space [%s]", req.szNewRaidUuid,
                          space->szSpacePath);
            }
        }
        if (req.flags & VSPACE_CHANGE_REFERENCE) {
            snprintf(space->szReferencePath, sizeof space->szReferencePath, "%s", req.szNewReferencePath);
        }
    }
    if (takeDown) {
        VEXOVSpaceChangeNotify(req.pfnCallback, 11);
        VEXOVSpaceChangeNotify(req.pfnCallback, 9);
    }
    return ret;
}
