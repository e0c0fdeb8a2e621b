// An event-log line for the partner node, through the HA library.
#include "ha_internal.h"
#include "vexo/ha.h"

extern "C" int VEXOHADlLogMessageSend(int type, int level, const char *szText, const char *szUser) {
    return vexoha::Forward<int, int, int, const char *, const char *>("HALogMessageSend", -1, type, level, szText,
                                                                      szUser);
}
