// Names for new spaces that nothing uses yet: the lowest free volume paths, md
// devices, volume-group devices, reuse ids and SSD-cache names, tried upward
// from a fixed first number of each kind.
#ifndef VEXO_SPACE_UNUSED_H
#define VEXO_SPACE_UNUSED_H

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// The kinds of name, with the pattern tried and the first number.
enum {
    SPACE_UNUSED_VOLUME = 1,    // "/volume%d" from 1 (2 on a unit without RAID that drives expansion units)
    SPACE_UNUSED_MD = 2,        // "/dev/md%d" from 2: md0 and md1 are the system arrays
    SPACE_UNUSED_VG = 3,        // "/dev/vg%d" from 1
    SPACE_UNUSED_VG_HIGH = 4,   // "/dev/vg%d" from 1000
    SPACE_UNUSED_REUSE_ID = 5,  // "reuse_%d" from 1
    SPACE_UNUSED_SSD = 6,       // "ssd_%d" from 1
};

// Appends the first iCount free names of the kind to *ppList (which must exist),
// in rising order.  0 (nothing added when what is taken cannot be gathered),
// or -1 for a missing list or a kind outside 1 to 6.
int VEXOSpacePathUnusedGet(int kind, int iCount, VLIBC_SZLIST **ppList);
// Kinds 3 and 4: the first iCount free "/dev/vg%d" from iFirst on.  0, or -1.
int SpaceVgPathUnusedGet(int iFirst, int iCount, VLIBC_SZLIST **ppList);
// The first free reuse id into the buffer.  0, or -1.
int VEXOSpaceReuseIdGet(char *szBuf, int cbBuf);
// 1 when a space of this type gets a reuse id in its super block: a volume or
// LUN only when its space path equals its device path (fPathDiffers 0), a pool
// or an unused space always; else 0.
int SpaceReuseIdNeeded(int spaceType, int fPathDiffers);

#ifdef __cplusplus
}
#endif

#endif
