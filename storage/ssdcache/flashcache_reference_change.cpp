// Following a new reference path or RAID UUID of a cached space.
#include <string.h>

#include "../space/space_internal.h"
#include "ssdcache_internal.h"
#include "vexo/space_block.h"
#include "vexo/space_ssd_cache.h"

// Keeps the stored configuration of a cached space in step when its reference path or RAID UUID
// changes. FlashCache_ReferenceChange reads the configurations, finds the space's own, edits it as
// the flag bits say and stores it. SsdBlockUpdate writes a new UUID to the SSD side as well, and a
// record under the old UUID is removed at the end.
VLIBC_UNIT("flashcache_reference_change");

namespace {

// Writes the new RAID UUID into the super block of the SSD-cache space behind
// the space; failures are only logged.
void SsdBlockUpdate(const SPACE_INFO &space, const char *szNewUuid) {
    SSD_CACHE_QUERY query{nullptr, space.szSpacePath, nullptr};
    SPACE_INFO *found = nullptr;
    if (VEXOSSDCacheSpaceGet(&query, &found) != 0 || !found) {
        // A failed call may still have set found, and nothing owns it yet.
        VEXOSpaceInfoFree(found);
        VLIBC_LOG(LOG_ERR, "failed to get SSD Space by space path [%s]", space.szSpacePath);
        return;
    }
    vexospace::SpacePtr ssd(found);
    vexospace::BlockPtr block(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree);
    if (!block) {
        VLIBC_LOG(LOG_ERR, "failed to alloc SSD vexoblock for space path [%s]", space.szSpacePath);
        return;
    }
    // The block is read first and written back whole, so its other fields keep their values.
    if (VEXOSpaceBlockGet(ssd.get(), block.get()) != 1) {
        VLIBC_LOG(LOG_ERR, "failed to get SSD vexoblock of SSD space path [%s]", ssd->szSpacePath);
        return;
    }
    // The block's szSpacePath field carries the UUID here. A text too long for the field is cut,
    // but still terminated.
    snprintf(block->szSpacePath, sizeof block->szSpacePath, "%s", szNewUuid);
    if (VEXOSpaceBlockSet(ssd.get(), block.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to set SSD vexoblock of SSD space path [%s]", ssd->szSpacePath);
    }
}

}  // namespace

extern "C" int FlashCache_ReferenceChange(const VSPACE_LAYER_CHANGE_INPUT *pInput) try {
    if (!pInput || !pInput->pSpaceInfo || !pInput->flags) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const int flags = pInput->flags;
    // Bit 0 announces a new reference path and bit 1 a new RAID UUID: flags 3 does both, while
    // flags 4 concerns neither and succeeds with nothing done.
    if (!(flags & 3)) {
        return 0;
    }
    const SPACE_INFO &space = *pInput->pSpaceInfo;
    vexossd::Lib lib;
    auto get = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigGet);
    // Declared after lib, which it is given, so that it is destroyed before lib is.
    vexossd::ConfList list(lib);
    if (!get || get(0, list.addr()) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get cache config");
        return -1;
    }
    // This space's own record: with several caches the first record is another space's.
    FLASHCACHE_CONF *conf = nullptr;
    // The search goes by the reference path in the space, so the caller must pass the space with
    // the path its record was stored under, not the new one.
    VSPACE_LAYER_SEARCH_INPUT search{const_cast<SPACE_INFO *>(&space), list.get()};
    if (!FlashCache_ConfSearch(&search, reinterpret_cast<void **>(&conf)) || !conf) {
        return 0;
    }
    if (flags & 1) {
        if (!pInput->szNewReferencePath) {
            VLIBC_LOG(LOG_ERR, "bad parameters, please provide szNewReferencePath");
            return -1;
        }
        if (!vexossd::ReplaceText(&conf->szReferencePath, pInput->szNewReferencePath)) {
            return -1;
        }
    }
    bool uuidChanged = false;
    if (flags & 2) {
        const char *oldUuid = pInput->szOldRaidUuid;
        const char *newUuid = pInput->szNewRaidUuid;
        if (!oldUuid || !newUuid) {
            VLIBC_LOG(LOG_ERR, "bad parameters, please provide RAID UUID (old: %s, new: %s)", oldUuid ? oldUuid : "",
                      newUuid ? newUuid : "");
            return -1;
        }
        // Runs before the comparison below, so the block is rewritten even when the configuration
        // already has the new UUID.
        SsdBlockUpdate(space, newUuid);
        if (!conf->szRaidUuid || !conf->szRaidUuid[0] || strcmp(conf->szRaidUuid, newUuid) != 0) {
            if (!vexossd::ReplaceText(&conf->szRaidUuid, newUuid)) {
                return -1;
            }
            uuidChanged = true;
        }
    }
    auto set = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigSet);
    if (!set || set(conf) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove cache config %s", conf->szDevPath);
        return -1;
    }
    // The old record is removed only after the new one is stored, so a failed store loses nothing.
    // A failed removal is logged and the change still counts as done.
    if (uuidChanged) {
        if (!pInput->szOldRaidUuid[0]) {
            VLIBC_LOG(LOG_ERR, "No RAID Info found");
        } else {
            FLASHCACHE_KEY key{};
            key.kind = FLASHCACHE_KEY_RAID_UUID;
            key.szMatch = pInput->szOldRaidUuid;
            auto confDelete = FLASHCACHE_SYM(lib, VEXOFlashCacheConfigDelete);
            if (!confDelete || confDelete(&key) < 0) {
                VLIBC_LOG(LOG_ERR, "failed to remove cache config by space UUID [%s]", pInput->szOldRaidUuid);
            }
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
