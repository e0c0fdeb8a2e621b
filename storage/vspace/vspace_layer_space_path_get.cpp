// The space of a layer device.
#include "vexo/vspace.h"
#include "vlibc_internal.h"

VLIBC_UNIT("vspace_layer_space_path_get");

// No layer status file is kept yet, so no line can name the device.
extern "C" int VEXOVSpaceLayerSpacePathGet(const char *szDevPath, char *szBuf, int cbBuf) {
    if (!szDevPath || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_ERR(VLIBC_E_SYSTEM2);
    return -1;
}
