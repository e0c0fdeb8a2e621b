// The layer types a space carries.
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Gets the record of a space and ORs together the types of the rows that have a value in it;
// *pMask is written only on success.
VLIBC_UNIT("vspace_layer_num_get");

extern "C" int VEXOVSpaceLayerNumGet(const SPACE_INFO *pSpace, int *pMask) {
    if (!pSpace || !pMask) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZHASH *hash = nullptr;
    if (VEXOVSpaceCommonInputGet(pSpace, nullptr, &hash) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    int mask = 0;
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        const char *value = VLIBCSzHashGetValue(hash, row->name);
        // An empty value counts as no layer; rows of types 1 and 4 with paths would give 5.
        if (value && *value) {
            mask |= row->type;
        }
    }
    VEXOVSpaceCommonInputFree(nullptr, hash);
    *pMask = mask;
    return 0;
}
