// The configuration upgrade: the build upgraded from, read from a version
// file, and two tables of handlers run by event and build.
#ifndef VEXO_CONFIG_UPDATE_H
#define VEXO_CONFIG_UPDATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CONFIG_UPDATE_EVENT;
enum {
    CONFIG_UPDATE_BEFORE_NETWORK_START = 1,
    CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE = 2,
    CONFIG_UPDATE_BEFORE_VCEMD_START = 3,
    CONFIG_UPDATE_BEFORE_SERVICE_START = 4,
    CONFIG_UPDATE_ALL = 5,
};

typedef struct CONFIG_UPDATE_INFO {
    int32_t build;           // buildnumber of the version file, never 0 after success
    int32_t smallfixnumber;  // -1 when the file has none
    int32_t event;
} CONFIG_UPDATE_INFO;

typedef struct CONFIG_UPDATE_ROW {
    int32_t build;          // 0: every invocation; else the last old build needing it
    int (*handler)(void);   // NULL ends the table
    int32_t event;
} CONFIG_UPDATE_ROW;

// The update table (41 rows) and the migration table (9 rows), each with its end row.
extern const CONFIG_UPDATE_ROW gConfigUpdateTableA[];
extern const CONFIG_UPDATE_ROW gConfigUpdateTableB[];

int VEXOConfigUpdateInfoGet(const char *szVersionFile, const char *szEvent, CONFIG_UPDATE_INFO *pInfo);
int VEXOConfigUpdateApply(int32_t build, int32_t event, const CONFIG_UPDATE_ROW *pTable);

#ifdef __cplusplus
}
#endif

#endif
