// The layer table by type: the row, its name and its configurations.
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Looks a layer type up in the table and forwards to the row's configuration operations. An
// unknown type or an empty slot gives null or does nothing, and the unknown type is logged.
VLIBC_UNIT("vspace_impl_find");

extern "C" const VSPACE_LAYER_OPS *VEXOVSpaceImplFind(int type) {
    const VSPACE_LAYER_OPS *row = vexovspace::RowOf(type);
    if (!row) {
        VLIBC_LOG(LOG_ERR, "Not found implementation of %d", type);
    }
    return row;
}

extern "C" const char *VEXOVSpaceImplNameGet(int type) {
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    return row ? row->name : nullptr;
}

extern "C" void *VEXOVSpaceImplConfGet(int type) {
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    return row && row->pfnConfGet ? row->pfnConfGet() : nullptr;
}

extern "C" void *VEXOVSpaceImplConfSearch(int type, const VSPACE_LAYER_SEARCH_INPUT *pInput) {
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    void *conf = nullptr;
    if (row && row->pfnConfSearch) {
        row->pfnConfSearch(pInput, &conf);
    }
    // Null stands for an unknown type, a row without a search and a search that set nothing.
    return conf;
}

extern "C" void VEXOVSpaceImplConfFree(int type, void *pConfList) {
    if (!pConfList) {
        return;
    }
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    if (row && row->pfnConfFree) {
        row->pfnConfFree(pConfList);
    }
}

// One matching row without a size operation is enough for 0, as with the FCACHE row, which leaves
// that slot empty. A mask that matches no row gives 1.
extern "C" int VEXOVSpaceImplCanResizeOnline(int mask) {
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        if ((row->type & mask) && !row->pfnSizeUpdate) {
            return 0;
        }
    }
    return 1;
}
