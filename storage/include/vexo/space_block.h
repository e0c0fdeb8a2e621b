// The super block of a storage space, kept on every disk of the space.
//
// Each disk that carries a space holds a small block in the unpartitioned gap
// between the partition table and partition 1, at byte 20480 of the whole
// disk.  It names the space (reference path, type, reuse id), its SSD-cache
// binding, its LVM volume group and the UUIDs of its md arrays, so that a
// space can be recognised from its disks alone.  On disk every integer is 32
// bits big-endian and every text has a fixed width, the text followed by zero
// bytes; five versions of the layout exist, blocks built here are version 5.
//
// These operations log their failures and leave the error state to the steps
// they call.
#ifndef VEXO_SPACE_BLOCK_H
#define VEXO_SPACE_BLOCK_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SPACE_INFO SPACE_INFO;  // a storage space (vexo/space.h)

#define VEXO_BLOCK_MAGIC "VEXOTRON_SUPER_BLOCK"
#define VEXO_BLOCK_VERSION 5
// Where the block starts on the whole disk, and the earliest start of
// partition 1, which no block may reach.
#define VEXO_BLOCK_OFFSET 20480
#define VEXO_BLOCK_END 32256
// The cache mode of a block without a bound SSD cache.
#define VEXO_BLOCK_CACHE_NONE 3

// One super block in memory.
typedef struct VEXO_BLOCK {
    char szMagic[64];        // VEXO_BLOCK_MAGIC in a valid block
    int32_t version;         // 1 to 5
    int32_t spaceType;       // space-type bit of the space record
    char szSpacePath[256];   // the space's reference path (/volume1)
    char szReuseSpaceId[128];     // "reuse_<n>" for spaces that get one, else empty
    char szExtra[512];       // free text of a kind-1 request; nothing reads it
    int32_t isCross;           // 1 when the space's disks lie in more than one enclosure
    int32_t cacheMode;       // the SSD-cache mode; VEXO_BLOCK_CACHE_NONE without a cache
    char szCacheUuid[256];   // the bound SSD cache, empty when none
    int32_t isLvm;             // non-zero when the space lives in an LVM volume group
    char szVgPath[128];      // /dev/vg1
    char szVgUuid[256];
    int32_t pvCount;         // physical volumes the volume group is designed to have
    VLIBC_SZLIST *pRaidUuidList;  // owned: the UUIDs of the space's md arrays, 63 characters at most
} VEXO_BLOCK;

// Kinds of VEXO_BLOCK_INIT_PARAM.
enum {
    VEXO_BLOCK_INIT_SPACE = 0,    // from a space record
    VEXO_BLOCK_INIT_FIELDS = 1,   // from the fields of the request
    VEXO_BLOCK_INIT_UUIDS = 2,    // a new RAID UUID list for the block
    VEXO_BLOCK_INIT_DEVICE = 3,   // from a device path
    VEXO_BLOCK_INIT_DEFAULT = 4,  // /volume1, a volume
};

// What VEXOSpaceBlockInit builds a block from.
typedef struct VEXO_BLOCK_INIT_PARAM {
    int32_t kind;               // VEXO_BLOCK_INIT_
    SPACE_INFO *pSpace;         // kind 0
    const char *szRaidPath;     // kind 0, optional: an array being added to the space
    // kind 1 (the LVM fields also kind 3): the block's fields
    int32_t spaceType;
    char szSpacePath[256];
    char szReuseSpaceId[128];
    char szExtra[512];
    int32_t isCross;
    int32_t cacheMode;
    char szCacheUuid[256];
    int32_t isLvm;
    char szVgPath[128];
    char szVgUuid[256];
    int32_t pvCount;
    VLIBC_SZLIST *pRaidUuidList;   // kinds 2 and 3
    VLIBC_SZLIST *pRaidPaths;   // kind 1, optional: arrays whose UUIDs are appended
    VLIBC_SZLIST *pDisks;       // kinds 1 to 3: the disks, for the cross flag
    void *pReserved;
    const char *szDevPath;      // kind 3
} VEXO_BLOCK_INIT_PARAM;

// What VEXOSpaceBlockUpdate changes after an array of a space was added or replaced.
typedef struct VEXO_BLOCK_UPDATE_PARAM {
    SPACE_INFO *pSpace;
    void *pReserved;
    const char *szRaidPath;   // the array being added, or null
    const char *szOldUuid;    // the UUID it replaces, or null
    const char *szNewUuid;
    VLIBC_SZLIST *pNewDisks;  // required
} VEXO_BLOCK_UPDATE_PARAM;

// A zeroed block: no magic, version 0, cache mode 3, an empty UUID list; null
// when it cannot be had (logged).
VEXO_BLOCK *VEXOSpaceBlockAlloc(void);
// Frees the block with its list; null allowed.
void VEXOSpaceBlockFree(VEXO_BLOCK *pBlock);
// Empties the magic and every field: version 5, cache mode 3, an empty UUID
// list.  Null allowed.
void VEXOSpaceBlockReset(VEXO_BLOCK *pBlock);

// The block of a disk; a partition path names its disk (/dev/sdb5 reads
// /dev/sdb), a path of unknown port kind or a boot device is refused.  1 read,
// 0 the disk has none (another magic, version 0), -1 (also for a version above
// 5 or a UUID count that would run the block into partition 1).
int VEXOSpaceDiskBlockGet(const char *szDiskPath, VEXO_BLOCK *pBlock);
// Writes the block to each listed disk in order, in the layout of its version
// (versions 0 and 4 in the version-4 layout).  A disk that is a whole-disk
// member of an array above md100 is left alone.  0, or -1 at the first disk
// that fails (the disks before it keep the new block).
int VEXOSpaceDiskBlockSet(const VLIBC_SZLIST *pDisks, const VEXO_BLOCK *pBlock);
// Writes a fresh block (no magic, version 0) to every listed disk.  0, or -1.
int VEXOSpaceDiskBlockRemove(const VLIBC_SZLIST *pDisks);

// The block of a space: that of its disk for a single-disk space, else that
// of the first array of the space that has one.  1, 0 none, -1.
int VEXOSpaceBlockGet(SPACE_INFO *pSpace, VEXO_BLOCK *pBlock);
// Writes the block to every disk of the space.  0, or -1.
int VEXOSpaceBlockSet(SPACE_INFO *pSpace, const VEXO_BLOCK *pBlock);
// Writes a fresh block to every disk of the space.  0, or -1.
int VEXOSpaceBlockRemove(SPACE_INFO *pSpace);
// Builds a block from a request (see VEXO_BLOCK_INIT_PARAM).  0, or -1.
int VEXOSpaceBlockInit(const VEXO_BLOCK_INIT_PARAM *pParam, VEXO_BLOCK *pBlock);
// After an array of a space was added or replaced: rebuilds the space's block,
// puts the new UUID in place of the old one, and writes the block to the new
// disks and then to every disk of the space.  0, or -1.
int VEXOSpaceBlockUpdate(const VEXO_BLOCK_UPDATE_PARAM *pParam);
// Forgets the space's SSD cache: in the block of a space without a volume
// group, in the pool metadata of its group otherwise.  0 (also for a space type
// that cannot have a cache), or -1.
int VEXOSpaceCacheInfoDelete(SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
