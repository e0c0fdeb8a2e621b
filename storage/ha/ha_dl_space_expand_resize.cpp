// Grows the HA layer of a space through the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlSpaceExpandResize(SPACE_INFO *pSpace, const char *szDevBelow) {
    return vexoha::Forward<int, SPACE_INFO *, const char *>("VEXOHASpaceExpandResize", -1, pSpace, szDevBelow);
}
