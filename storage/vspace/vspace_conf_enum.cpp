// The configurations of the virtual-space layer types.
//
// For now no layer type keeps configurations here: the answer is the end entry
// alone, as on a unit without SSD-cache configurations.
#include <stdlib.h>

#include "vexo/vspace_change.h"
#include "vlibc_internal.h"

VLIBC_UNIT("vspace_conf_enum");

extern "C" int VEXOVSpaceConfEnum(VSPACE_CONF **ppConf) {
    if (!ppConf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto *conf = static_cast<VSPACE_CONF *>(calloc(1, sizeof(VSPACE_CONF)));
    if (!conf) {
        VLIBC_LOG(LOG_ERR, "failed to calloc, errno=%m");
        return -1;
    }
    *ppConf = conf;
    return 0;
}

extern "C" void VEXOVSpaceConfFree(VSPACE_CONF *pConf) { free(pConf); }
