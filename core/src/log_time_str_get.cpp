// A time as the event log's readers show it.
#include <time.h>

#include "vlibc/log.h"

extern "C" const char *VEXOLogTimeStrGet(time_t t) {
    static char szTime[101];
    struct tm tm {};
    szTime[0] = '\0';
    if (localtime_r(&t, &tm)) {
        strftime(szTime, sizeof szTime - 1, "%Y/%m/%d %H:%M:%S", &tm);
    }
    return szTime;
}
