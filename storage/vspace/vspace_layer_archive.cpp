// The persistent copy of the layer status file.
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_archive");

extern "C" int VEXOVSpaceLayerArchive(void) {
    // The status file lies in /tmp: only a regular file of root's there is copied, and the
    // copy replaces the archive whole, so neither a link at either name is followed nor a
    // FIFO waited on.  Whether the copy worked is not examined.
    (void)vlibc::ReplaceWithCopy(kUnit, VSPACE_LAYER_STATUS_FILE, VSPACE_LAYER_CONF_FILE, 0644);
    return 0;
}
