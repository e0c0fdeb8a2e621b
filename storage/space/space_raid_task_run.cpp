// Space tasks on a space's md arrays, and the loader of run-time libraries.
#include <dlfcn.h>

#include <memory>

#include "space_internal.h"
#include "vexo/raid.h"
#include "vexo/space_block.h"
#include "vexo/space_expand.h"
#include "vexo/space_map.h"
#include "vexo/space_raid_action.h"
#include "vexo/space_task.h"
#include "vexo/space_unused.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_raid_task_run");

extern "C" void *VEXOSpaceLibSymbolGet(void **ppHandle, const char *szLibPath, const char *szSymbol) {
    if (!ppHandle || !szSymbol || (!*ppHandle && !szLibPath)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    void *handle = *ppHandle;
    const bool opened = !handle;
    if (opened) {
        handle = dlopen(szLibPath, RTLD_LAZY | RTLD_NODELETE);
        if (!handle) {
            VLIBC_LOG(LOG_ERR, "Failed to dlopen [%s], errno=%m.", szLibPath);
            VLIBC_ERR(VLIBC_E_OPEN);
            return nullptr;
        }
    }
    dlerror();
    void *sym = dlsym(handle, szSymbol);
    if (const char *why = dlerror()) {
        VLIBC_LOG(LOG_ERR, "Failed to dlsym, errno=%s.", why);
        VLIBC_ERR(VLIBC_E_SYSTEM);
        if (opened) {
            dlclose(handle);  // a handle opened here is not kept
        }
        return nullptr;
    }
    *ppHandle = handle;
    return sym;
}

extern "C" void VEXOSpaceLibClose(void *pHandle) {
    if (pHandle) {
        dlclose(pHandle);
    }
}

extern "C" int VEXOSpaceRaidBlockGet(const RAID_INFO *pRaid, VEXO_BLOCK *pBlock) {
    if (!pRaid || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    for (const RAID_DISK_LIST *m = pRaid->pDisks; m; m = m->pNext) {
        const int rc = VEXOSpaceDiskBlockGet(m->szDevPath, pBlock);
        if (rc == 1) {
            return 1;
        }
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get VEXO-block of '%s'", m->szDevPath);
        }
    }
    return 0;
}

// --- progress

namespace {

void Send(SPACE_PROGRESS_CB pfnProgress, int stage, VLIBC_SZLIST *pPaths, SPACE_INFO *pSpace) {
    SPACE_PROGRESS progress = {stage, pPaths, pSpace};
    pfnProgress(&progress);
}

}  // namespace

int vexospace::ProgressSendPath(SPACE_PROGRESS_CB pfnProgress, int stage, const char *szPath, SPACE_INFO *pSpace) {
    if (!pfnProgress) {
        return 0;
    }
    ListPtr paths = NewList(128);
    if (!paths || (szPath && !Push(paths, szPath))) {
        VLIBC_LOG(LOG_ERR, "failed to alloc disks");
        return -1;
    }
    Send(pfnProgress, stage, paths.get(), pSpace);
    return 0;
}

extern "C" int SpaceProgressSend(const SPACE_RAID_TASK *pTask, int stage, VLIBC_SZLIST *pPaths) {
    if (pTask && pTask->pfnProgress) {
        Send(pTask->pfnProgress, stage, pPaths, pTask->pSpace);
    }
    return 0;
}

extern "C" int SpaceProgressSendDisk(const SPACE_RAID_TASK *pTask, int stage, const char *szDiskPath) {
    return pTask ? vexospace::ProgressSendPath(pTask->pfnProgress, stage, szDiskPath, nullptr) : 0;
}

extern "C" int SpaceProgressSendRaw(const SPACE_RAID_TASK *pTask, int stage, VLIBC_SZLIST *pPaths) {
    if (pTask && pTask->pfnProgress) {
        Send(pTask->pfnProgress, stage, pPaths, nullptr);
    }
    return 0;
}
