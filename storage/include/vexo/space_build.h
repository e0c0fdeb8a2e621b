// The progress files of spaces being built.
//
// While a space is created, expanded or repaired, the process doing the work
// describes its job in a key=value file /tmp/space/space_building_<pid>_<n>.
// This library only reads them; a file whose process has ended is stale and
// is removed by the reader.
#ifndef VEXO_SPACE_BUILD_H
#define VEXO_SPACE_BUILD_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// One building file.
typedef struct SPACE_BUILD_INFO {
    int32_t pid;         // the building process
    int32_t seq;         // the <n> of the file name
    int32_t spaceType;   // space type bits
    int32_t deviceType;  // device type 1 to 6
    int32_t buildTask;
    int32_t step;
    char szPath[257];    // the reference path of a volume or LUN, the space path of other types
    VLIBC_SZLIST *pBuildingDevices;
    VLIBC_SZLIST *pDisks;
    char szPoolPath[128];
    int32_t raidLevel;   // RAID level bits
    int32_t isAddSpare;  // non-zero: the last listed disk is added as a spare
    char szReuseSpaceId[128];
    struct SPACE_BUILD_INFO *pNext;
    char szTargetSpacePath[257];
} SPACE_BUILD_INFO;

// The records of all live building files in *ppList (null when there are
// none), removing the files of ended processes.  *ppList must be null on
// entry.  0, or -1 (*ppList untouched; 0x0700 when a file or the folder
// vanished) also when a live process's file holds no key.
int VEXOSpaceBuildFileGet(SPACE_BUILD_INFO **ppList);
// A zeroed record with its two lists, or null.
SPACE_BUILD_INFO *VEXOSpaceBuildObjAlloc(void);
// Frees a list of records with their lists; null allowed.
void VEXOSpaceBuildObjFree(SPACE_BUILD_INFO *pList);
// The first record becomes the head; each later one is linked in directly after the head.
void SpaceBuildObjInsert(SPACE_BUILD_INFO **ppList, SPACE_BUILD_INFO *pInfo);

#ifdef __cplusplus
}
#endif

#endif
