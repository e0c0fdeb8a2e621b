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
#include "vlibc/impl/unit.h"

// Carries out a plan for changing a space: VEXOSpaceRaidTaskRun has the plan turned into a list of
// actions and passes them through a Run object in two phases. The first phase adds disks to
// existing arrays or migrates them and waits for their rebuilds; the second creates new arrays and
// expands others, writes the map file, and only then waits again. An action's szMdPath ties the
// steps together, as creation rewrites it and the later wait reads it. Disk adding, progress
// callbacks, block lookup and library loading are also offered as functions of their own.
VLIBC_UNIT("space_raid_task_run");

// Looks up a symbol in the handle given, or opens szLibPath when *ppHandle is null, so the path
// may be null once a handle exists. A newly opened handle is stored only on success and is then
// the caller's to give to VEXOSpaceLibClose.
extern "C" void *VEXOSpaceLibSymbolGet(void **ppHandle, const char *szLibPath, const char *szSymbol) {
    if (!ppHandle || !szSymbol || (!*ppHandle && !szLibPath)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    void *handle = *ppHandle;
    const bool opened = !handle;
    if (opened) {
        // RTLD_NODELETE keeps the library mapped after dlclose, so symbols already handed out stay
        // valid.
        handle = dlopen(szLibPath, RTLD_LAZY | RTLD_NODELETE);
        if (!handle) {
            VLIBC_LOG(LOG_ERR, "Failed to dlopen [%s], errno=%m.", szLibPath);
            VLIBC_ERR(VLIBC_E_OPEN);
            return nullptr;
        }
    }
    // Clears any older error. A symbol's value may itself be null, so failure is told by dlerror
    // after the lookup and not by the pointer.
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

// Takes the block from the first member that yields one. A member that fails is logged and the
// next is tried, so 0 means none gave a block, even when every read failed.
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

// Without a callback there is nothing to do and 0 is returned. A null path is sent as an empty
// list, and the list is freed on return, so the callback must not keep it.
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

// --- the runner

extern "C" int VEXOSpaceRaidAddDisk(const SPACE_RAID_TASK *pTask, const SPACE_RAID_ACTION *pAction,
                                    const VLIBC_SZLIST *pDevices) try {
    if (!pTask || !pAction || !pDevices) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    // Every disk of the task goes in this list, which the block update below needs; it is built
    // before the array is touched, so running out of memory here changes nothing on it. Disk
    // groups, when present, take the place of pDisks.
    vexospace::ListPtr disks = vexospace::NewList(256);
    bool ok = bool(disks);
    auto pushAll = [&](const VLIBC_SZLIST *from) {
        for (int i = 0; ok && from && i < from->nItem; ++i) {
            ok = vexospace::Push(disks, VLIBCSzListGet(from, i));
        }
    };
    if (pTask->pDiskGroups) {
        for (const SPACE_DISK_GROUP *g = pTask->pDiskGroups; g; g = g->pNext) {
            pushAll(g->pDisks);
        }
    } else {
        pushAll(pTask->pDisks);
    }
    if (!ok) {
        VLIBC_LOG(LOG_ERR, "Fail to allocate list");
        return -1;
    }
    for (int i = 0; i < pDevices->nItem; ++i) {
        const char *dev = VLIBCSzListGet(pDevices, i);
        if (VEXORaidAdd(pAction->szMdPath, dev) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to add %s into %s", dev, pAction->szMdPath);
            return -1;
        }
    }
    const VEXO_BLOCK_UPDATE_PARAM update = {pTask->pSpace, nullptr, nullptr, nullptr, nullptr, disks.get()};
    // The devices are already in the array here, so a failed update is logged and the call still
    // succeeds.
    if (VEXOSpaceBlockUpdate(&update) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to update vexo-block of %s", pTask->pSpace ? pTask->pSpace->szSpacePath : "");
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

namespace {

struct TaskActionFree {
    void operator()(SPACE_RAID_ACTION *p) const { VEXOSpaceRaidActionFree(p); }
};
using TaskActionPtr = std::unique_ptr<SPACE_RAID_ACTION, TaskActionFree>;

struct TaskRaidFree {
    void operator()(RAID_INFO *p) const { VEXORaidInfoFree(p); }
};
using TaskRaidPtr = std::unique_ptr<RAID_INFO, TaskRaidFree>;

int DeviceCount(const SPACE_RAID_ACTION &action) { return action.pDevices ? action.pDevices->nItem : 0; }

// The record of the action's array; null (logged) when it does not run.
TaskRaidPtr ArrayOf(const SPACE_RAID_ACTION &action) {
    RAID_INFO *raw = nullptr;
    const int rc = VEXORaidInfoGet(action.szMdPath, &raw);
    // Owned before the checks, so a record handed back with a return code other than 1 is freed
    // too.
    TaskRaidPtr info(raw);
    if (rc != 1 || !info) {
        VLIBC_LOG(LOG_ERR, "Failed to get RAID info of '%s'", action.szMdPath);
        return nullptr;
    }
    return info;
}

// The status mask a rebuild must end in: normal for one redundant disk, normal or degraded
// for two.
int WaitMask(int redundancy) {
    switch (redundancy) {
    case 1: return RAID_STATUS_NORMAL;
    case 2: return RAID_STATUS_NORMAL | RAID_STATUS_DEGRADED;
    }
    // Other counts give a mask with every bit set and do not stop the run here; CreateArray is
    // what refuses them.
    VLIBC_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", redundancy);
    return ~0;
}

// Actions 7 and 5: the devices join the array, which grows by their number.
bool AddAndGrow(const SPACE_RAID_TASK &task, const SPACE_RAID_ACTION &action) {
    const int count = DeviceCount(action);
    if (count < 1) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return false;
    }
    if (!ArrayOf(action)) {
        return false;
    }
    if (VEXOSpaceRaidAddDisk(&task, &action, action.pDevices) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to add disk into RAID: %s", action.szMdPath);
        return false;
    }
    // The increase is passed, not the new total: adding 2 devices passes 2, whatever the array
    // held. The adding comes first so that the larger array has disks to grow onto.
    if (VEXORaidDevCountChange(action.szMdPath, count) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to change disk count (%d) of RAID [%s]", count, action.szMdPath);
        return false;
    }
    return true;
}

// Action 8: the array's first member and the action's device make the new RAID 5.
bool MigrateToRaid5(const SPACE_RAID_TASK &task, const SPACE_RAID_ACTION &action) {
    if (DeviceCount(action) < 1) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return false;
    }
    TaskRaidPtr info = ArrayOf(action);
    if (!info) {
        return false;
    }
    // The request borrows the first member's path from info, so info has to live until the call
    // returns. Only the action's first device is passed on.
    const SPACE_MIGRATE_RAID1_TO_5 req = {task.pSpace, info.get(), info->pDisks ? info->pDisks->szDevPath : nullptr,
                                          VLIBCSzListGet(action.pDevices, 0), task.pfnProgress};
    if (VEXOSpaceMigrateRaid1To5(&req) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to migrate '%s' from RAID 1 to RAID 5", action.szMdPath);
        return false;
    }
    return true;
}

// Action 1: a new array of the devices at the first md path free now, added to the space.
// The action then names the array made: the decision gave every new array of one plan the
// same path, the first free one at that time.
bool CreateArray(const SPACE_RAID_TASK &task, SPACE_RAID_ACTION *pAction) {
    if (!task.pSpace || DeviceCount(*pAction) < 1) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return false;
    }
    // Smallest device count for a new array: 2 with one redundant disk, 4 with two. It is checked
    // before a path is looked up, so too short a list creates nothing.
    int minimal = 0;
    switch (task.pSpace->fxrRedundancy) {
    case 1: minimal = 2; break;
    case 2: minimal = 4; break;
    default:
        VLIBC_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", task.pSpace->fxrRedundancy);
        VLIBC_LOG(LOG_ERR, "Get no minimal disk for FXR");
        return false;
    }
    if (DeviceCount(*pAction) < minimal) {
        VLIBC_LOG(LOG_ERR, "Partition counts should >= %d", minimal);
        return false;
    }
    vexospace::ListPtr unused = vexospace::NewList(128);
    if (!unused) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate list, errno=%X", VLIBCErrGet());
        return false;
    }
    // The call gets the address of the list pointer and may change it. Ownership is therefore
    // given up first and taken back whatever the result, so that the pointer freed is the current
    // one.
    VLIBC_SZLIST *raw = unused.release();
    const int rc = VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 1, &raw);
    unused.reset(raw);
    if (rc != 0 || unused->nItem < 1 || !*VLIBCSzListGet(unused.get(), 0)) {
        VLIBC_LOG(LOG_ERR, "Failed to get unused RAID path for creating RAID-0");
        return false;
    }
    // Set before creation, since the remapping, the handled list and the second wait all take the
    // path from the action. With two create actions, the second looks up its path after the first
    // array exists.
    vexospace::SetField(pAction->szMdPath, VLIBCSzListGet(unused.get(), 0));
    if (VEXOSpaceExpandByCreateRaid(task.pSpace, pAction->szMdPath, pAction->level, pAction->pDevices) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create RAID 5 to expand");
        return false;
    }
    return true;
}

// One run: the actions, the handled arrays, and the arrays whose remapping was switched on.
class Run {
public:
    // Takes over the action list and frees it at the end; the task is only referenced and must
    // outlive the object.
    Run(SPACE_RAID_TASK *pTask, SPACE_RAID_ACTION *pActions, vexospace::ListPtr handled)
        : task_(*pTask), actions_(pActions), handled_(std::move(handled)) {}
    // Switches remapping off again on the way out, after the second wait or on an early failure,
    // for just those arrays where switching it on worked.
    ~Run() {
        for (int i = 0; remapped_ && i < remapped_->nItem; ++i) {
            const char *md = VLIBCSzListGet(remapped_.get(), i);
            VLIBC_LOG(LOG_ERR, "close bad sector of RAID: %s", md);
            VEXORaidBadSectorRemap(md, 0);
        }
    }

    bool FirstPhase();
    bool WaitFirstPhase(int mask);
    bool SecondPhase();
    bool DumpMap();
    void WaitSecondPhase(int mask);

private:
    bool Handled(const SPACE_RAID_ACTION &action) { return vexospace::Push(handled_, action.szMdPath); }
    // Waits for the rebuilds of the actions of the codes, in list order; false at the first that fails.
    bool Wait(int mask, std::initializer_list<int> codes);

    SPACE_RAID_TASK &task_;
    TaskActionPtr actions_;
    vexospace::ListPtr handled_;
    vexospace::ListPtr remapped_{nullptr, VLIBCSzListFree};
};

// Works on the arrays that exist already. A break leads to Handled, which notes the path for the
// progress event; a continue skips that, as for create and expand actions, which SecondPhase does.
bool Run::FirstPhase() {
    for (SPACE_RAID_ACTION *a = actions_.get(); a; a = a->pNext) {
        switch (a->action) {
        case SPACE_TASK_BASIC_TO_RAID1:
            if (!AddAndGrow(task_, *a)) {
                VLIBC_LOG(LOG_ERR, "Failed to migrate Basic to RAID 1: [%s]", a->szMdPath);
                return false;
            }
            break;
        case SPACE_TASK_RAID1_TO_RAID5:
            if (!MigrateToRaid5(task_, *a)) {
                VLIBC_LOG(LOG_ERR, "Failed to migrate RAID 1 to RAID 5: [%s] with disk [%s]", a->szMdPath,
                          DeviceCount(*a) ? VLIBCSzListGet(a->pDevices, 0) : "");
                return false;
            }
            // Paths noted so far are dropped: with a repair of one array followed by this
            // migration, the phase event names just the migrated array and those after it.
            VLIBCSzListRemoveAll(handled_.get());
            break;
        case SPACE_TASK_REPAIR:
            if (VEXOSpaceRaidAddDisk(&task_, a, a->pDevices) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to add disk into RAID: %s", a->szMdPath);
                return false;
            }
            break;
        case SPACE_ACTION_CREATE_RAID:
        case SPACE_TASK_EXPAND:
            continue;
        default:
            VLIBC_LOG(LOG_ERR, "unknown task: %d", a->action);
            continue;
        }
        if (!Handled(*a)) {
            return false;
        }
    }
    return true;
}

bool Run::Wait(int mask, std::initializer_list<int> codes) {
    for (const SPACE_RAID_ACTION *a = actions_.get(); a; a = a->pNext) {
        bool wanted = false;
        for (int c : codes) {
            wanted = wanted || a->action == c;
        }
        if (wanted && VEXORaidRebuildWait(a->szMdPath, mask) != 0) {
            VLIBC_LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", a->szMdPath);
            return false;
        }
    }
    return true;
}

bool Run::WaitFirstPhase(int mask) {
    // Sent before the wait, while the list still holds this phase's arrays; it is emptied
    // afterwards so that the next event names the second phase's alone.
    SpaceProgressSend(&task_, SPACE_PROGRESS_PHASE1_DONE, handled_.get());
    if (!Wait(mask, {SPACE_TASK_REPAIR, SPACE_TASK_BASIC_TO_RAID1, SPACE_TASK_RAID1_TO_RAID5})) {
        return false;
    }
    VLIBCSzListRemoveAll(handled_.get());
    return true;
}

bool Run::SecondPhase() {
    for (SPACE_RAID_ACTION *a = actions_.get(); a; a = a->pNext) {
        switch (a->action) {
        case SPACE_ACTION_CREATE_RAID:
            if (!remapped_) {
                remapped_ = vexospace::NewList(128);
            }
            if (!remapped_ || !CreateArray(task_, a)) {
                VLIBC_LOG(LOG_ERR, "Failed to create RAID 5 to expand");
                return false;
            }
            VLIBC_LOG(LOG_ERR, "open bad sector of RAID: %s", a->szMdPath);
            // Failing to switch remapping on does not stop the run; the array is then not listed
            // and the destructor leaves it alone.
            if (VEXORaidBadSectorRemap(a->szMdPath, 1) == 0 && !vexospace::Push(remapped_, a->szMdPath)) {
                return false;
            }
            break;
        case SPACE_TASK_EXPAND:
            if (!AddAndGrow(task_, *a)) {
                VLIBC_LOG(LOG_ERR, "Failed to expand RAID [%s] by add disks", a->szMdPath);
                return false;
            }
            break;
        default:
            continue;
        }
        if (!Handled(*a)) {
            return false;
        }
    }
    return true;
}

bool Run::DumpMap() {
    SpaceProgressSend(&task_, SPACE_PROGRESS_PHASE2_DONE, handled_.get());
    if (VEXOSpaceMapFileDump() < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to dump map file for space: '%s' ", task_.pSpace->szSpacePath);
        return false;
    }
    VLIBC_LOG(LOG_ERR, "[Info] Success Dump map file");
    return true;
}

// The result is not passed on: by now the arrays and the map are in place, so a failed rebuild is
// just logged.
void Run::WaitSecondPhase(int mask) { Wait(mask, {SPACE_ACTION_CREATE_RAID, SPACE_TASK_EXPAND}); }

}  // namespace

extern "C" int VEXOSpaceRaidTaskRun(SPACE_RAID_TASK *pTask, SPACE_PARTITION *pPlan) try {
    if (!pTask || !pTask->pSpace || !pPlan) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const int mask = WaitMask(pTask->pSpace->fxrRedundancy);
    SPACE_RAID_ACTION *actions = nullptr;
    if (VEXOSpaceRaidActionDecide(SPACE_TASK_EXPAND, pTask->pSpace, pPlan, &actions) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to decide partition");
        return -1;
    }
    vexospace::ListPtr handled = vexospace::NewList(64);
    if (!handled) {
        // No Run owns the actions yet, so they have to be freed by hand here.
        VEXOSpaceRaidActionFree(actions);
        VLIBC_LOG(LOG_ERR, "Failed to alloc RAID path list");
        return -1;
    }
    Run run(pTask, actions, std::move(handled));
    // The order matters and the first failure ends the chain: second-phase work starts only when
    // the waits for the first phase's rebuilds have succeeded. Run's destructor still cleans up.
    if (!run.FirstPhase() || !run.WaitFirstPhase(mask) || !run.SecondPhase() || !run.DumpMap()) {
        return -1;
    }
    run.WaitSecondPhase(mask);
    return 0;
}
VLIBC_CATCH_ALL(-1)
