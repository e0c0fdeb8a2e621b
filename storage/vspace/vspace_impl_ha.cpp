// The row of the HA layer.
#include "vspace_internal.h"

VSPACE_LAYER_OPS vexovspace::HaRow() {
    VSPACE_LAYER_OPS row{};
    row.type = VSPACE_LAYER_HA;
    row.name = "HA";
    return row;
}
