// eSATA disks: whether one is plugged in.
//
// The hot-plug handling announces eSATA disks in /tmp/satatab (vexo/usb.h
// describes its lines).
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

#ifdef __cplusplus
}
#endif

#endif
