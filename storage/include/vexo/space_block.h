// The super block of a storage space, kept on each of its disks.
#ifndef VEXO_SPACE_BLOCK_H
#define VEXO_SPACE_BLOCK_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// One super block in memory.
typedef struct VEXO_BLOCK {
    char szMagic[64];         // "VEXOTRON_SUPER_BLOCK" in a valid block
    int32_t version;          // 1 to 5
    int32_t spaceType;        // space type bits
    char szSpacePath[256];    // the space's reference path (/volume1)
    char szReuseSpaceId[128]; // "reuse_<n>" for spaces that get one, else empty
    char szExtra[512];
    int32_t isCross;          // the disks lie in more than one enclosure
    int32_t cacheMode;        // 3: no SSD cache bound
    char szCacheUuid[256];    // the bound SSD cache, empty when none
    int32_t isLvm;            // the space lives in an LVM volume group
    char szVgPath[128];       // /dev/vg1
    char szVgUuid[256];
    int32_t pvCount;          // the physical volumes the group is designed to have
    VLIBC_SZLIST *pRaidUuidList;  // the UUIDs of the space's md arrays (owned)
} VEXO_BLOCK;

#ifdef __cplusplus
}
#endif

#endif
