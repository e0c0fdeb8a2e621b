// The row of the SSD-cache layer.
//
// Its operations are not written yet: every slot is absent, which the
// dispatchers take for a failure.
#include "vspace_internal.h"

VSPACE_LAYER_OPS vexovspace::FlashCacheRow() {
    VSPACE_LAYER_OPS row{};
    row.type = VSPACE_LAYER_FCACHE;
    row.name = "FCACHE";
    return row;
}
