// The layer paths of a space record.
#include "vexo/vspace.h"
#include "vlibc_internal.h"

VLIBC_UNIT("vspace_info_check");

// No layer status file is kept yet: every space is one without layers.
extern "C" int VEXOVSpaceInfoCheck(SPACE_INFO *pSpace) {
    if (!pSpace) {
        return 0;
    }
    pSpace->szSnapOriginPath[0] = '\0';
    pSpace->szTopLayerPath[0] = '\0';
    return 0;
}
