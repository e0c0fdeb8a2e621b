// The row of the snapshot-origin layer.
//
// Its operations are not written yet: every slot is absent, which the
// dispatchers take for a failure.
#include "vspace_internal.h"

VSPACE_LAYER_OPS vexovspace::SnapshotOriginRow() {
    VSPACE_LAYER_OPS row{};
    row.type = VSPACE_LAYER_SNAPSHOT_ORG;
    row.name = "SNAPSHOT_ORG";
    return row;
}
