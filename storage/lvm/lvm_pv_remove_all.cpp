// Removing stray LVM from the disks before they are given to new spaces.
#include "lvm_internal.h"
#include "vexo/disk_port.h"

VLIBC_UNIT("lvm_pv_remove_all");

namespace {

// One pass: the physical volumes on disks of the internal, eSATA, expansion-unit and USB
// ports are removed, with their vg<N> groups.  The number removed, or -1.
int Pass() {
    if (VEXOLvmPvscan() != 0) {
        return -1;
    }
    LVM_PV_SB_LIST *list = nullptr;
    vlibc::ScopeExit freeList([&] { VEXOLvmPvSbListFree(list); });
    if (VEXOLvmPvSbEnum(&list) < 0) {
        return -1;
    }
    int removed = 0;
    for (const LVM_PV_SB_LIST *n = list; n; n = n->pNext) {
        const DISK_PORT_TYPE port = VEXODiskPortTypeGet(n->pvSb.szPvPath);
        if (port < DISK_PORT_INTERNAL || port > DISK_PORT_USB) {
            continue;
        }
        if (vexolvm::IsVgPath(n->pvSb.szVgPath)) {
            VEXOLvmRemove(n->pvSb.szVgPath, nullptr);
        }
        if (VEXOLvmPvRemove(n->pvSb.szPvPath) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace

// A new pass starts only after one that removed a physical volume: a removal that keeps
// failing would otherwise repeat for ever.
extern "C" int VEXOLvmPvRemoveAll(void) try {
    int removed;
    while ((removed = Pass()) > 0) {
    }
    return removed < 0 ? -1 : 0;
} VLIBC_CATCH_ALL(-1)
