// SSD-cache spaces: an SSD cache is a space of its own (an md array over
// solid-state disks) whose cache device, driven by the SSD-cache library
// (platform/flashcache.h), is stacked on another space as its FCACHE layer.
// Here: the sizing of a new cache, the preparation of solid-state disks, the
// SSD space behind a cache, and the space lists they are taken from.
#ifndef VEXO_SPACE_SSD_CACHE_H
#define VEXO_SPACE_SSD_CACHE_H

#include <stdint.h>

#include "vexo/space.h"
#include "vexo/vspace.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// What VEXOSSDCacheSpaceGet looks for: a cached space by its reference path or
// space path, or an SSD-cache space by its path.
typedef struct SSD_CACHE_QUERY {
    const char *szReferencePath;
    const char *szSpacePath;
    const char *szSsdPath;
} SSD_CACHE_QUERY;

// Unlinks pMember from *ppList and hands it over with its next link cleared;
// null when it is not in the list or for null arguments (logged).
SPACE_INFO *VEXOSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pMember);

// The largest cache, in KiB, of the SSD device szSsdPath over the device
// szDevPath: the smaller of both device sizes and the factory max_cache_gb (when
// set), lowered to what the memory allows (VEXOSSDCacheSizeEvaluate).  0 when a
// size cannot be had (logged) or the memory allows no cache.
uint64_t FlashCache_MaxSizeGet(const char *szSsdPath, const char *szDevPath);
// The bytes of cache that the memory still allows, from the settings
// mem_for_cache_factor (the share of the memory, 1/4 by default),
// free_mem_threshold_factor (the free memory must be at least 1/10 of it by
// default) and min_cache_size_gb (bytes; 10 GiB by default): *pOk 1 with the
// size, or *pOk 0 with size 0 when the allowance is below the minimum or the
// memory is short.  0, or -1 (0x0D00; the memory or the library cannot be
// asked, logged).
int VEXOSSDCacheSizeEvaluate(uint64_t *pullSize, int *pOk);
// The SSD-cache spaces of a cache (by the cached space's reference or space
// path, through its FCACHE layer's statistics) or of an SSD path, in
// *ppList.  0, or -1 (0x0D00 for bad arguments; logged).
int VEXOSSDCacheSpaceGet(const SSD_CACHE_QUERY *pQuery, SPACE_INFO **ppList);
// Prepares solid-state disks for an SSD-cache space, in list order: each
// leaves the system arrays md0 and md1 (never the last active member of
// either) and the swap list, loses all its partitions and gets partition 1
// (type fd) over the whole disk but the first 256 sectors.  0 with the new
// partitions' paths in a new list *ppParts, or -1 (the disks done before the
// failure stay done).
int VEXOSSDCacheDiskInit(const VLIBC_SZLIST *pDisks, VLIBC_SZLIST **ppParts);
// Deletes the SSD-cache space szSsdPath.  0, or -1.
int VEXOSSDCacheSpaceDelete(const char *szSsdPath);

// --- the operations of the FCACHE layer (the SSD cache over a space), as the
// layer table calls them.  The configurations are the library's
// (FLASHCACHE_CONF, platform/flashcache.h).

// The library's configuration list (free it with FlashCache_ConfFree), or null.
void *FlashCache_ConfGet(void);
// The space's configuration in the list, by its reference path: nonzero with
// *ppConf set when found.
int FlashCache_ConfSearch(const VSPACE_LAYER_SEARCH_INPUT *pInput, void **ppConf);
void FlashCache_ConfFree(void *pConfList);
// Whether the unit supports SSD caches (support_ssd_cache).
int FlashCache_IsSupport(void);
// Whether the action may run: on volumes and iSCSI target spaces only, and a
// create, load or reference change only with a configuration (or flags bit 0).
int FlashCache_ParamCheck(const VSPACE_LAYER_CHECK_INPUT *pInput);
// *pLive 1 when the cache szLayerPath is there.  0, or -1.
int FlashCache_Stat(const VSPACE_LAYER_STAT_INPUT *pInput, int *pLive);
// Creates the cache of the configuration pConf over szUnderPath, its device
// path into szOut (128 bytes); without a configuration nothing is made and
// nothing written.  0, or -1.
int FlashCache_Create(const VSPACE_LAYER_INPUT *pInput, char *szOut);
// Brings the cache of the configuration up (refreshing the configuration's
// SSD disks and state first): loads a cache the SSD holds, or creates one.
// 0 with its device path in szOut (128 bytes), or -1 (a crashed SSD space
// is never loaded).
int FlashCache_Load(const VSPACE_LAYER_INPUT *pInput, char *szOut);
// Takes the cache device down.  0, or -1.
int FlashCache_UnLoad(const VSPACE_LAYER_UNLOAD_INPUT *pInput);
// Takes the cache down for good: its data, its SSD-cache space and its
// configuration go.  0, or -1.
int FlashCache_Delete(const VSPACE_LAYER_DEL_INPUT *pInput);
// Follows a new reference path (flags bit 0) or RAID UUID (bit 1) of the
// cached space in its configuration.  0 (also when the space has none), or -1.
int FlashCache_ReferenceChange(const VSPACE_LAYER_CHANGE_INPUT *pInput);

#ifdef __cplusplus
}
#endif

#endif
