// Removes the HA layer of a space through the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlSpaceDelete(SPACE_INFO *pSpace) {
    return vexoha::Forward<int, SPACE_INFO *>("VEXOHASpaceDelete", -1, pSpace);
}
