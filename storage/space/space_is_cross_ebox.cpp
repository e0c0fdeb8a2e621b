// Whether disks span more than one enclosure.
#include "vexo/space.h"
#include "vexo/space_delete.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_is_cross_ebox");

extern "C" int VEXOSpaceIsCrossEbox(const VLIBC_SZLIST *pDisks) {
    if (!pDisks) {
        return 0;
    }
    SPACE_CONTAINER_INFO container{};
    if (VEXOSpaceDiskListContainerType(pDisks, &container) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get disk container type");
        return 0;
    }
    return container.containerType == SPACE_CONTAINER_MIXED ? 1 : 0;
}
