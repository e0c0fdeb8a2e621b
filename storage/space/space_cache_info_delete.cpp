// Forgetting the SSD cache of a space.
#include <stdio.h>
#include <string.h>

#include "space_block_internal.h"
#include "vexo/lvm.h"
#include "vexo/space.h"
#include "vexo/space_pool_meta.h"

VLIBC_UNIT("space_cache_info_delete");

namespace {

// The space types that can have an SSD cache: volumes, iSCSI target spaces, SSD caches.
constexpr int kCacheTypes = 1 | 2 | 8;

}  // namespace

extern "C" int VEXOSpaceCacheInfoDelete(SPACE_INFO *pSpace) try {
    if (!pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if ((pSpace->spaceType & kCacheTypes) == 0) {
        return 0;
    }
    if (strcmp(pSpace->szSpacePath, pSpace->szDevicePath) == 0) {
        // No volume group: the binding lives in the super block.
        vexoblock::BlockPtr block(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree);
        if (!block || VEXOSpaceBlockGet(pSpace, block.get()) != 1) {
            VLIBC_LOG(LOG_ERR, "Fail to get vexoblock of space [%s]", pSpace->szSpacePath);
            return -1;
        }
        block->cacheMode = VEXO_BLOCK_CACHE_NONE;
        block->szCacheUuid[0] = '\0';
        if (VEXOSpaceBlockSet(pSpace, block.get()) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to set vexoblock of space [%s]", pSpace->szSpacePath);
            return -1;
        }
        return 0;
    }
    // In a volume group: the binding lives in the group's pool metadata, under the volume's name.
    if (!pSpace->pVg) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int vg = 0;
    char lv[256] = "";
    if (sscanf(pSpace->szSpacePath, "/dev/vg%d/%255s", &vg, lv) != 2) {
        VLIBC_LOG(LOG_ERR, "Fail to parse lv name from [%s]", pSpace->szSpacePath);
        return -1;
    }
    char key[300];
    for (const char *fmt : {"%s_cache_mode", "%s_cache_uuid"}) {
        snprintf(key, sizeof key, fmt, lv);
        if (VEXOSpacePoolMetaDelete(pSpace->pVg->szPath, key) != 0) {
            VLIBC_LOG(LOG_ERR, "Fail to delete space meta [%s] of [%s]. [0x%04X %s:%d]", key, pSpace->pVg->szPath,
                      VLIBC_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
