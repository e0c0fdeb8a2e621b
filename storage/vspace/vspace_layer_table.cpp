// The layer table: the rows of the layer types in layer order.
#include "vspace_internal.h"

namespace vexovspace {

namespace {

const VSPACE_LAYER_OPS *g_rows = nullptr;  // rows of a test, or NULL

}  // namespace

const VSPACE_LAYER_OPS *LayerTable() {
    if (g_rows) {
        return g_rows;
    }
    static const VSPACE_LAYER_OPS table[] = {HaRow(), SnapshotOriginRow(), FlashCacheRow(), VSPACE_LAYER_OPS{}};
    return table;
}

void LayerTableSet(const VSPACE_LAYER_OPS *rows) { g_rows = rows; }

const VSPACE_LAYER_OPS *RowOf(int type) {
    for (const VSPACE_LAYER_OPS *row = LayerTable(); row->type; ++row) {
        if (row->type == type) {
            return row;
        }
    }
    return nullptr;
}

int TypeOf(std::string_view name) {
    for (const VSPACE_LAYER_OPS *row = LayerTable(); row->type; ++row) {
        if (row->name && name == row->name) {
            return row->type;
        }
    }
    return -1;
}

const VSPACE_LAYER_OPS *TableEnd(const VSPACE_LAYER_OPS *rows) {
    while (rows->type) {
        ++rows;
    }
    return rows;
}

}  // namespace vexovspace
