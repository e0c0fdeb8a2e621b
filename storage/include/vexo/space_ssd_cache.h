// SSD-cache spaces and the space lists they are taken from.
#ifndef VEXO_SPACE_SSD_CACHE_H
#define VEXO_SPACE_SSD_CACHE_H

#include "vexo/space.h"

#ifdef __cplusplus
extern "C" {
#endif

// Unlinks pMember from *ppList and hands it over with its next link cleared;
// null when it is not in the list or for null arguments (logged).
SPACE_INFO *VEXOSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pMember);

#ifdef __cplusplus
}
#endif

#endif
