// eSATA disks: whether one is plugged in, and the volume record of one.
//
// The hot-plug handling announces eSATA disks in /tmp/satatab (vexo/usb.h
// describes its lines).  The share of an eSATA volume is one of the shares
// on eSATA volumes (vexo/share.h).
#ifndef VEXO_SATA_H
#define VEXO_SATA_H

#include "vexo/volume.h"

#ifdef __cplusplus
extern "C" {
#endif

// The display name of every eSATA disk.
#define VEXO_SATA_DISPLAY_NAME "External SATA Disk"

// 1 when /tmp/satatab names a device (a first token of at least two
// characters), else 0; a read that stops early sets 0x0A00.
int VEXOSataDevEnum(void);

// The volume record of the eSATA disk /dev/<szDev> from its first mounted file
// system in /proc/mounts: mount path, type, sizes, state, and the first eSATA
// share whose folder is the mount path or lies under it.  A disk whose size or
// first sector cannot be read, or whose file system cannot be asked for its
// sizes, gets state 2; one without a mounted file system only the display
// name and that state.  0, or -1 (0x0D00 NULL arguments, 0x0900 /proc/mounts
// unreadable, 0x0200 no memory).
int VEXOSataGetVolInfo(const char *szDev, EXT_VOLUME_INFO *pInfo);

#ifdef __cplusplus
}
#endif

#endif
