// The SSD-cache library, /lib/libvexoflashcache.so: the closed library that
// stacks a cache device of an SSD-cache space on a space's device, and keeps
// the cache configurations.  Callers load it at run time and look its entry
// points up by name; nothing here links against it.
//
// Records are plain words of the native size; texts are pointers to
// NUL-terminated strings.  The library allocates the configuration and
// statistics records and frees them itself (VEXOFlashCacheConfigFree,
// VEXOFlashCacheStatFree); only the words named here are the caller's to read,
// and in a configuration record the caller may replace the texts it names,
// freeing the old text with free() and putting a malloc'd copy in its place.
// Results below 0 are errors unless said.
#ifndef PLATFORM_FLASHCACHE_H
#define PLATFORM_FLASHCACHE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_FLASHCACHE_LIB "/lib/libvexoflashcache.so"

// The size of the device-path buffers that the library writes.
#define FLASHCACHE_DEV_PATH_SIZE 128

// One cache configuration, a member of the library's configuration list.
typedef struct FLASHCACHE_CONF {
    char *szSsdUuid;        // the UUID of the SSD-cache space
    char *szSsdPath;        // the device path of the SSD-cache space
    char *szRaidUuid;       // the RAID UUID of the cached space
    char *szDevPath;        // the device path of the cached device
    char *szReferencePath;  // the reference path of the cached space
    // Cache parameters, handed on unchanged to VEXOFlashCacheCreate; the first
    // is 1 when the cache already exists on the SSD and only needs loading.
    intptr_t params[4];
    intptr_t reserved9[2];
    char *szDiskList;       // the SSD space's member disks, "<container>-<slot>,..." (written by the caller)
    intptr_t reserved12[2];
    int raidNotCrashed;     // 1 when the SSD space's RAID is not crashed (written by the caller)
} FLASHCACHE_CONF;

// Search keys: every word 0 but the kind and the word of that kind.
enum {
    FLASHCACHE_KEY_RAID_UUID = 2,  // szMatch: a RAID UUID
    FLASHCACHE_KEY_REFERENCE = 5,  // szReferencePath: the reference path of a cached space
    FLASHCACHE_KEY_CACHE_DEV = 6,  // szMatch: the device path of a cache
};

typedef struct FLASHCACHE_KEY {
    intptr_t kind;  // FLASHCACHE_KEY_
    intptr_t reserved[2];
    const char *szMatch;
    const char *szReferencePath;
} FLASHCACHE_KEY;

// The cache modes of the statistics.
enum {
    // The cache must have fast_remove set to 0 before it is unloaded, and be
    // destroyed after.
    FLASHCACHE_MODE_DESTROY = 1,
};

// The statistics of one cache.
typedef struct FLASHCACHE_STAT {
    char *szSsdPath;  // the device path of the SSD-cache space
    intptr_t reserved;
    intptr_t mode;  // FLASHCACHE_MODE_
} FLASHCACHE_STAT;

// What VEXOFlashCacheCreate builds.
typedef struct FLASHCACHE_CREATE_PARAM {
    const char *szSsdPath;  // the device path of the SSD-cache space
    const char *szDevPath;  // the device the cache sits on
    intptr_t reserved;      // 0
    uint64_t ullMaxKiB;     // the largest cache, in KiB
    intptr_t params[4];     // the configuration's parameters
} FLASHCACHE_CREATE_PARAM;

// The fcache tunable that VEXOFlashCacheDoSysctls sets to 0.
#define FLASHCACHE_SYSCTL_FAST_REMOVE 4

// All cache configurations, as a list (*ppList, freed with
// VEXOFlashCacheConfigFree).  flags 0.
int VEXOFlashCacheConfigGet(int flags, FLASHCACHE_CONF **ppList);
// Stores one configuration.
int VEXOFlashCacheConfigSet(FLASHCACHE_CONF *pConf);
// Deletes the configurations that match a key of kind 2 or 5.
int VEXOFlashCacheConfigDelete(const FLASHCACHE_KEY *pKey);
void VEXOFlashCacheConfigFree(FLASHCACHE_CONF *pList);
// The member of the list that matches a key of kind 5 (its reference path,
// also given as szReferencePath): exactly 1 when found, with *ppFound set.
int VEXOFlashCacheConfSearch(const FLASHCACHE_KEY *pKey, FLASHCACHE_CONF *pList, FLASHCACHE_CONF **ppFound,
                             const char *szReferencePath);
// The statistics of the cache of a key of kind 6 (*ppStat, freed with
// VEXOFlashCacheStatFree): below 0 error, 0 no such cache, above 0 found.
int VEXOFlashCacheStatGet(const FLASHCACHE_KEY *pKey, FLASHCACHE_STAT **ppStat);
void VEXOFlashCacheStatFree(FLASHCACHE_STAT **ppStat);
// Creates a cache; writes its device path into szOut (cbOut bytes).
int VEXOFlashCacheCreate(const FLASHCACHE_CREATE_PARAM *pParam, char *szOut, int cbOut);
// Loads the cache that exists on the SSD space szSsdPath over szDevPath; writes
// its device path into szOut.
int VEXOFlashCacheLoad(const char *szSsdPath, const char *szDevPath, char *szOut, int cbOut);
// Takes the cache device down.
int VEXOFlashCacheUnload(const char *szCacheDev);
// Destroys the cache data on the SSD space.
int VEXOFlashCacheDestroy(const char *szSsdPath);
// Sets the tunable (FLASHCACHE_SYSCTL_) of the cache of the SSD space over
// szDevPath to value.
int VEXOFlashCacheDoSysctls(int sysctl, int value, const char *szSsdPath, const char *szDevPath);
// The cache size in bytes that a memory budget in bytes supports, with blocks
// of cbBlock bytes, into *pullBytes.
int VEXOFlashCacheCountByMemSize(uint64_t ullBudget, int cbBlock, int reserved1, int reserved2,
                                 uint64_t *pullBytes);
// The bytes already taken by the existing caches, into *pullBytes.  flags 0.
int VEXOFlashCacheCacheSizeGet(int flags, uint64_t *pullBytes);

#ifdef __cplusplus
}
#endif

#endif
