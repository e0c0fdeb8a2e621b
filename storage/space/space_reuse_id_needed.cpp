// Which spaces carry a reuse id in their super block.
#include "vexo/space_unused.h"

extern "C" int SpaceReuseIdNeeded(int spaceType, int fPathDiffers) {
    switch (spaceType) {
    case 1:  // volume
    case 2:  // iSCSI target
        return fPathDiffers == 0 ? 1 : 0;
    case 4:   // storage pool
    case 16:  // unused
        return 1;
    default:
        return 0;
    }
}
