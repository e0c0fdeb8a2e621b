// The heartbeat interface, asked of the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlHeartbeatIFGet(char *szBuf, int cbBuf) {
    return vexoha::Forward<int, char *, int>("HAGetHeartbeatIF", -1, szBuf, cbBuf);
}
