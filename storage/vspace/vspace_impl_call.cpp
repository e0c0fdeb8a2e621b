// The steps the dispatchers share: calling a row's operations and recording
// a new layer.
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Wraps the optional slots of a layer row so that the dispatchers treat an empty one alike:
// building and unloading give kAbsent, a missing parameter check gives 0, which means not allowed.
// The path buffer is zeroed before a build and its last byte is forced to zero afterwards, so it
// is a terminated string whatever the operation did.
int vexovspace::CallBuild(BuildOp op, const VSPACE_LAYER_INPUT &in, char (&out)[VSPACE_LAYER_PATH_SIZE]) {
    memset(out, 0, sizeof out);
    const int rc = op ? op(&in, out) : kAbsent;
    out[sizeof out - 1] = '\0';
    return rc;
}

// The caller's unit and line go into the error, so it points at the dispatcher and not at this
// helper.
int vexovspace::CallUnload(const VSPACE_LAYER_OPS *row, const VSPACE_LAYER_UNLOAD_INPUT &in, const char *unit,
                           int line) {
    if (!row->pfnUnload) {
        VLIBCErrSet(VLIBC_E_NOTSUPPORTED, unit, line);
        return kAbsent;
    }
    return row->pfnUnload(&in);
}

int vexovspace::ParamAllows(const VSPACE_LAYER_OPS *row, int spaceType, void *conf, int action) {
    const VSPACE_LAYER_CHECK_INPUT in{spaceType, conf, action, 0};
    return row->pfnParamCheck ? row->pfnParamCheck(&in) : 0;
}

bool vexovspace::RecordLayer(VLIBC_SZHASH **ppHash, const SPACE_INFO *space, const VSPACE_LAYER_OPS *row,
                             const char *path) {
    return VLIBCSzHashSetValue(ppHash, "REFERENCE", space->szReferencePath) >= 0 &&
           VLIBCSzHashSetValue(ppHash, "SPACE", space->szSpacePath) >= 0 &&
           VLIBCSzHashSetValue(ppHash, row->name, path) >= 0;
}

// A null buffer or a size below 1 means the caller does not want the text, and that counts as
// success.
bool vexovspace::CopyOutGiven(std::string_view text, char *out, int cb, const char *unit, int line) {
    if (!out || cb <= 0) {
        return true;
    }
    if (!vlibc::CopyOut(text, out, cb)) {
        VLIBCErrSet(VLIBC_E_BUFFER, unit, line);
        return false;
    }
    return true;
}
