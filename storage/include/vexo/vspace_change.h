// Adding, removing and changing the virtual-space layers of a space.
#ifndef VEXO_VSPACE_CHANGE_H
#define VEXO_VSPACE_CHANGE_H

#include "vexo/space.h"
#include "vexo/vspace.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a change of the layers' stack tells its caller: events 8 and then 10
// before the layers go down for it, 11 and then 9 after they are back.
typedef struct VSPACE_CHANGE_EVENT {
    int event;
    int arg;       // 0
    int reserved;  // 0
} VSPACE_CHANGE_EVENT;

typedef void (*VSPACE_CHANGE_CALLBACK)(const VSPACE_CHANGE_EVENT *pEvent);

// A change of a space's reference path or RAID UUID, carried through its layers.
typedef struct VSPACE_CHANGE_REQUEST {
    int flags;  // VSPACE_CHANGE_REFERENCE, VSPACE_CHANGE_RAID_UUID (vexo/vspace.h)
    SPACE_INFO *pSpaceInfo;
    const char *szNewReferencePath;
    const char *szNewRaidUuid;
    VSPACE_CHANGE_CALLBACK pfnCallback;  // may be null
} VSPACE_CHANGE_REQUEST;

// Codes of VEXOVSpaceCanDo's refusals, beside 0x0D00 and 0xBC00 (no such layer type).
enum {
    VSPACE_E_NOT_ALLOWED = 0x0300,    // the layer type refuses the action on this space
    VSPACE_E_LAYER_STEP = 0x8100,     // a layer step or the record's write failed
    VSPACE_E_LAYER_PRESENT = 0xC000,  // the space carries the layer already
    VSPACE_E_NOT_SUPPORTED = 0xD100,  // the layer type is not available here
};

// Whether an action (0 to 12) may run on a space whose layers of the mask (0,
// 7 or one type bit) are considered: 1 yes, 0 no (the code tells why), -1 for
// a null space (0x0D00).  *pTakeDown (when given) tells whether the space's
// layers must be taken down around the action; it is left alone when the
// decision ends before the action is looked at, or for an unknown action.
int VEXOVSpaceCanDo(SPACE_INFO *pSpace, int action, int mask, int *pTakeDown);
// Adds the layer of one type to a space with the configuration (null: the
// space's own, when the type keeps any): the layers above it come down and
// go up again on the new device.  The space's top device is copied to szOut
// (when given with a size above 0).  0, or -1.
int VEXOVSpaceCreate(SPACE_INFO *pSpace, int type, void *pConf, char *szOut, int cbOut);
// Removes the layer of one type from a space; the layers above it go up
// again on the device below it.  0, or -1.
int VEXOVSpaceDelete(SPACE_INFO *pSpace, int type, char *szOut, int cbOut);
// Removes every layer of a space from the top down and the space's line;
// szOut receives the space path.  When a layer fails, the line is rewritten
// without the layers already gone.  0, or -1.
int VEXOVSpaceDeleteAll(SPACE_INFO *pSpace, char *szOut, int cbOut);
// Carries a change of reference path or RAID UUID through the space's layers,
// its line in the status file and the space record.  0, or -1.
int VEXOVSpaceChangeAll(const VSPACE_CHANGE_REQUEST *pRequest);
// Calls a non-null callback with {event, 0, 0}.
void VEXOVSpaceChangeNotify(VSPACE_CHANGE_CALLBACK pfnCallback, int event);

// The configurations of one layer type; an entry of type 0 ends an array.
typedef struct VSPACE_CONF {
    int type;         // the layer type bit (4 HA, 2 snapshot origin, 1 SSD cache)
    void *pConfList;  // the type's configuration list, or null
} VSPACE_CONF;

// The configurations of every layer type, in layer order, into *ppConf
// (freed with VEXOVSpaceConfFree): the number of entries before the end
// entry, or -1 (0x0D00 for a null address).
int VEXOVSpaceConfEnum(VSPACE_CONF **ppConf);
// Frees an array from VEXOVSpaceConfEnum with its lists; null allowed.
void VEXOVSpaceConfFree(VSPACE_CONF *pConf);

#ifdef __cplusplus
}
#endif

#endif
