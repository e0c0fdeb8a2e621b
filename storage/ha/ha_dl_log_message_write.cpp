// An event-log line for the HA log database, through the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlLogMessageWrite(int type, int level, const char *szText, const char *szUser) {
    return vexoha::Forward<int, int, int, const char *, const char *>("HALogMessageWrite", -1, type, level, szText,
                                                                      szUser);
}
