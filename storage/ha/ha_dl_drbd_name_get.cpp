// The DRBD device of a space, asked of the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlDrbdNameGet(SPACE_INFO *pSpace, char *szBuf, int cbBuf) {
    return vexoha::Forward<int, SPACE_INFO *, char *, int>("VEXODrbdNameGet", -1, pSpace, szBuf, cbBuf);
}
