// The configurations of every virtual-space layer type.
#include <stdlib.h>

#include "vexo/vspace_change.h"
#include "vspace_internal.h"
#include "vlibc/impl/unit.h"

// Builds an array with one configuration list per row of the layer table and frees it again; the
// caller owns the array and passes it to VEXOVSpaceConfFree.
VLIBC_UNIT("vspace_conf_enum");

extern "C" int VEXOVSpaceConfEnum(VSPACE_CONF **ppConf) {
    if (!ppConf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *rows = vexovspace::LayerTable();
    const int count = static_cast<int>(vexovspace::TableEnd(rows) - rows);
    // One zeroed entry more than there are rows: with 3 rows, conf[3].type is 0 and ends the loop
    // in VEXOVSpaceConfFree, which gets no count.
    auto *conf = static_cast<VSPACE_CONF *>(calloc(static_cast<size_t>(count) + 1, sizeof(VSPACE_CONF)));
    if (!conf) {
        VLIBC_LOG(LOG_ERR, "failed to calloc, errno=%m");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        conf[i].type = rows[i].type;
        conf[i].pConfList = VEXOVSpaceImplConfGet(rows[i].type);
    }
    *ppConf = conf;
    return count;
}

extern "C" void VEXOVSpaceConfFree(VSPACE_CONF *pConf) {
    if (!pConf) {
        return;
    }
    for (VSPACE_CONF *c = pConf; c->type; ++c) {
        VEXOVSpaceImplConfFree(c->type, c->pConfList);
    }
    free(pConf);
}
