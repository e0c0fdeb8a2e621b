// A fresh layer record of a space.
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Resets the caller's hash to a record with only the reference and space paths, dropping the
// layers it held; a failed set leaves it partly filled.
VLIBC_UNIT("vspace_layer_init");

extern "C" int VEXOVSpaceLayerInit(const SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash) {
    if (!pSpace || !ppHash || !*ppHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBCSzHashClear(*ppHash);
    if (VLIBCSzHashSetValue(ppHash, "REFERENCE", pSpace->szReferencePath) < 0 ||
        VLIBCSzHashSetValue(ppHash, "SPACE", pSpace->szSpacePath) < 0) {
        return -1;
    }
    return 0;
}
