// The number of attributes of an open stream file.
#include "eas_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("eas_attr_count");

extern "C" int VEXOEASAttrCount(int fd) {
    VEXO_EAS *pEas = VEXOEASOpen(fd, VEXO_EAS_LOCK_READ);
    if (!pEas) {
        return -1;
    }
    const int count = pEas->header.attrCount;
    return VEXOEASClose(pEas) == 0 ? count : -1;
}
