// Whether a disk already belongs to a space.
#include "vexo/space.h"
#include "vexo/space_delete.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Loads the volume, iSCSI and pool spaces once and searches them for each offered disk; the first
// member found ends the search with 1, and a null list gives 0.
VLIBC_UNIT("space_disk_is_in_use");

extern "C" int VEXOSpaceDiskIsInUse(const VLIBC_SZLIST *pDisks) {
    if (!pDisks) {
        return 0;
    }
    SPACE_INFO *spaces = nullptr;
    // Bound to the variable by reference, so it frees what the enumeration stores later, on every
    // return.
    vlibc::ScopeExit freeSpaces([&] { VEXOSpaceInfoFree(spaces); });
    if (VEXOSpaceInfoEnumByType(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL, &spaces) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum spaces'");
        return -1;
    }
    for (int i = 0; i < pDisks->nItem; ++i) {
        SPACE_FILTER byMember{};
        byMember.szMemberPath = VLIBCSzListGet(pDisks, i);
        if (VEXOSpaceInfoSearch(spaces, &byMember, nullptr) == 1) {
            return 1;
        }
    }
    return 0;
}
