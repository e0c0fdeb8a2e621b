// Virtual-space layers: the devices stacked on a space's own device (an HA
// mirror, a snapshot origin, an SSD cache), recorded one line per space in
// /tmp/vspace_layer.status.
//
// The layers are not kept yet: every space reads as a space without layers.
#ifndef VEXO_VSPACE_H
#define VEXO_VSPACE_H

#include "vexo/space.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VSPACE_LAYER_STATUS_FILE "/tmp/vspace_layer.status"

// The space path of the space one of whose layers presents szDevPath.  0 with
// the path copied, or -1 (0x0D00 bad arguments, 0x8100 no status file, 0x0600
// no space names the device).
int VEXOVSpaceLayerSpacePathGet(const char *szDevPath, char *szBuf, int cbBuf);
// Fills the space's snapshot-origin and top-layer paths from its layer record
// (both empty for a space without layers).  0 (also for a null space), or -1.
int VEXOVSpaceInfoCheck(SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
