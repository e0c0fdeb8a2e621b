// The persistent copy of the layer status file.
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_archive");

extern "C" int VEXOVSpaceLayerArchive(void) {
    // The copy's own exit status is not examined.
    if (VLIBCExec("/bin/cp", "-f", VSPACE_LAYER_STATUS_FILE, VSPACE_LAYER_CONF_FILE, nullptr) < 0) {
        return -1;
    }
    return 0;
}
