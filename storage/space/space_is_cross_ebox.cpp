// Whether disks span more than one enclosure.
#include "space_block_internal.h"
#include "vexo/space_delete.h"

extern "C" int VEXOSpaceIsCrossEbox(const VLIBC_SZLIST *pDisks) {
    // The super block's cross flag asks the same of its disks.
    return pDisks ? vexoblock::CrossFlag(pDisks) : 0;
}
