// The device paths of a layer record: one layer's, the top layer's, the one
// under a layer; and the layer paths of a space record.
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Reads device paths out of a layer record, where a layer's key is its row's name and SPACE holds
// the device at the bottom. Table order is stacking order, so the top is the last recorded row and
// the device below a layer is found among the rows before it.
VLIBC_UNIT("vspace_impl_layer_path_get");

extern "C" int VEXOVSpaceImplLayerPathGet(const VLIBC_SZHASH *pHash, int type, char *szBuf, int cbBuf) {
    if (!pHash || !szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "BAD PARAMETERS");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *row = vexovspace::RowOf(type);
    const char *value = row ? VLIBCSzHashGetValue(pHash, row->name) : nullptr;
    if (!value) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    if (!vlibc::CopyOut(value, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}

// With no layer in the record this returns 0 and leaves szBuf as it was, so the caller has to fill
// the buffer beforehand.
extern "C" int VEXOVSpaceImplTopPathGet(const VLIBC_SZHASH *pHash, char *szBuf, int cbBuf) {
    if (!pHash || !szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "BAD PARAMETERS");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *top = nullptr;
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        if (const char *value = VLIBCSzHashGetValue(pHash, row->name)) {
            top = value;  // an empty value counts here
        }
    }
    if (top && !vlibc::CopyOut(top, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}

// Finds the nearest lower layer with a non-empty path. With rows X, Y, Z from the bottom, X=/dev/x
// and Y empty, asking for Z gives /dev/x, and asking for X gives the SPACE value.
extern "C" int VEXOVSpaceImplUnderPathGet(int type, const VLIBC_SZHASH *pHash, char *szBuf, int cbBuf) {
    if (!pHash || !szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "BAD PARAMETERS");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *under = nullptr;
    // The loop stops only at the type itself, so an unknown type would run past the end of the
    // table. It gets the SPACE value instead.
    if (vexovspace::RowOf(type)) {
        for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type != type; ++row) {
            const char *value = VLIBCSzHashGetValue(pHash, row->name);
            if (value && *value) {
                under = value;
            }
        }
    }
    if (!under && !(under = VLIBCSzHashGetValue(pHash, "SPACE"))) {
        VLIBC_LOG(LOG_ERR, "Failed to load [%s] for layer [%X]", "SPACE", type);
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    if (!vlibc::CopyOut(under, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
