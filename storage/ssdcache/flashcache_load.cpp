// Bringing the cache of the FCACHE layer up.
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "../space/space_internal.h"
#include "ssdcache_internal.h"
#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/szlist.h"

// Brings a configured cache up over the layer below. FlashCache_Load finds the SSD space by its
// UUID and takes its array, then refreshes the crash state and disk list in the configuration and
// stores it. Only after that does it load the cache or create a new one. The caller's
// configuration is changed in place, even when a later step fails, while szOut is written only on
// success.
VLIBC_UNIT("flashcache_load");

namespace {

// The SSD-cache space of the configuration's SSD UUID among all SSD-cache spaces; nullptr (logged,
// 0x8100) when there is none.
SPACE_INFO *SsdSpaceFind(const FLASHCACHE_CONF &conf, vexospace::SpacePtr &all) {
    SPACE_INFO *list = nullptr;
    const int count = VEXOSpaceInfoEnumByType(SPACE_TYPE_SSD_CACHE, &list);
    // The list gets its owner before the count is checked, so each return frees it. The space
    // returned is a node of this list and lives only as long as the caller keeps all.
    all.reset(list);
    if (count <= 0) {
        VLIBC_LOG(LOG_ERR, "No SSD Cache found, [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return nullptr;
    }
    for (SPACE_INFO *s = list; s; s = s->pNext) {
        // The UUID is a fresh heap copy, freed on each pass. A space whose UUID cannot be had is
        // skipped, not treated as an error.
        vlibc::UniqueMalloc<char> uuid(VEXOSpaceUuidGet(s));
        if (uuid.get() && conf.szSsdUuid && strcmp(uuid.get(), conf.szSsdUuid) == 0) {
            return s;
        }
    }
    VLIBC_LOG(LOG_ERR, "No SSD Cache space found, UUID: %s[0x%04X %s:%d]", conf.szSsdUuid ? conf.szSsdUuid : "",
              VLIBC_ERR_ARGS);
    VLIBC_ERR(VLIBC_E_SYSTEM2);
    return nullptr;
}

// The SSD space's array (the first of its arrays).
const RAID_INFO *SsdRaidFind(const SPACE_INFO &ssd) {
    if (VEXORaidListCount(ssd.pRaidList) < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to find RAID info of [%s]. [0x%04X %s:%d]", ssd.szSpacePath, VLIBC_ERR_ARGS);
        return nullptr;
    }
    for (const RAID_LIST *node = ssd.pRaidList; node; node = node->pNext) {
        // Entries without details are passed over, so the result is the first array with a pInfo,
        // not necessarily the first node.
        if (node->pInfo) {
            return node->pInfo;
        }
    }
    VLIBC_LOG(LOG_ERR, "RAID info of [%s] not found", ssd.szSpacePath);
    return nullptr;
}

// Word 11: where the array's member disks sit, "<container>-<slot>" joined by ",".
bool DiskListFill(const RAID_INFO &raid, FLASHCACHE_CONF &conf) {
    vexospace::ListPtr locations = vexospace::NewList(512);
    if (!locations) {
        return false;
    }
    for (const RAID_DISK_LIST *m = raid.pDisks; m; m = m->pNext) {
        char disk[128];
        // Members are partitions, but a location belongs to the whole disk: /dev/sda1 has to
        // become /dev/sda before it is looked up.
        if (VEXODiskPartitionNumRemove(m->szDevPath, disk, sizeof disk) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to remove partition number of [%s]. [0x%04X %s:%d]", m->szDevPath,
                      VLIBC_ERR_ARGS);
            return false;
        }
        DISK_PATH_INFO info;
        if (VEXODiskPathParse(disk, &info) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get disk info. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return false;
        }
        int container = 0;
        int slot = 0;
        if (VEXODiskGetCnrIdxShift(&info, disk, &container, &slot) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get the disk location. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return false;
        }
        char location[32];
        // Container 0 and slot 3 give "0-3"; with a second disk in slot 4 the joined text is
        // "0-3,0-4".
        snprintf(location, sizeof location, "%u-%u", unsigned(container), unsigned(slot));
        if (!vexospace::Push(locations, location)) {
            return false;
        }
    }
    int cbJoined = 64;
    char *joined = static_cast<char *>(calloc(1, cbJoined));
    // The buffer and its size go in by address so that the join can put a larger buffer in place
    // of the first 64 bytes. That is why it comes from the heap, and why joined is what gets freed
    // on failure.
    if (!joined || VLIBCSzListJoin(locations.get(), ",", &joined, &cbJoined) < 0) {
        free(joined);
        VLIBC_LOG(LOG_ERR, "Fail to join new disk list. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return false;
    }
    // The old text is dropped only now that the new one is complete, so a failure above keeps the
    // previous list. From here the configuration owns joined.
    free(conf.szDiskList);
    conf.szDiskList = joined;
    return true;
}

}  // namespace

extern "C" int FlashCache_Load(const VSPACE_LAYER_INPUT *pInput, char *szOut) try {
    if (!pInput || !pInput->szUnderPath || !pInput->pConf || !szOut) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    FLASHCACHE_CONF &conf = *static_cast<FLASHCACHE_CONF *>(pInput->pConf);
    // Keeps the list alive for ssd and for the array reached through it, so it must stay in scope
    // until the end of the function.
    vexospace::SpacePtr ssdSpaces;
    const SPACE_INFO *ssd = SsdSpaceFind(conf, ssdSpaces);
    if (!ssd) {
        return -1;
    }
    const RAID_INFO *raid = SsdRaidFind(*ssd);
    if (!raid) {
        return -1;
    }
    const bool crashed = raid->status & RAID_STATUS_CRASHED;
    conf.raidNotCrashed = crashed ? 0 : 1;
    if (!DiskListFill(*raid, conf)) {
        return -1;
    }
    // The configuration is refreshed even for a crashed SSD space, which is then not loaded.
    vexossd::Lib lib;
    auto set = FLASHCACHE_FIND(lib, VEXOFlashCacheConfigSet);
    if (!set) {
        VLIBC_LOG(LOG_ERR, "Failed to dlopen [%s] of [%s]. [0x%04X %s:%d]", "VEXOFlashCacheConfigSet",
                  VEXO_FLASHCACHE_LIB, VLIBC_ERR_ARGS);
        return -1;
    }
    if (set(&conf) < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to set cache config of [%s]", conf.szDevPath);
        return -1;
    }
    if (crashed) {
        VLIBC_LOG(LOG_ERR, "SSD cache crashed, skip loading");
        return -1;
    }
    char dev[FLASHCACHE_DEV_PATH_SIZE] = "";
    // A params[0] of 1 loads the cache from the configured SSD path. Any other value creates one
    // on the path the SSD space has now.
    if (conf.params[0] == 1) {
        auto load = FLASHCACHE_SYM(lib, VEXOFlashCacheLoad);
        if (!load || load(conf.szSsdPath, pInput->szUnderPath, dev, sizeof dev) < 0) {
            VLIBC_LOG(LOG_ERR, "Fail to load SSD cache");
            return -1;
        }
    } else if (!vexossd::CacheCreate(lib, conf, ssd->szSpacePath, pInput->szUnderPath, dev)) {
        return -1;
    }
    memcpy(szOut, dev, sizeof dev);
    return 0;
}
// Turns an exception, such as a failed allocation, into the -1 callers expect, since a C caller
// cannot handle one.
VLIBC_CATCH_ALL(-1)
