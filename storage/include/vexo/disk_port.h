// Port kinds of disks: which port of the unit a /dev/sd<letter> disk sits behind.
//
// The kind comes from four hexadecimal bit maps of the factory settings
// (internalportcfg, esataportcfg, usbportcfg, cacheportcfg in
// /etc.defaults/vexoinfo.conf): bit n stands for the disk whose first letter
// after "sd" is 'a' + n.  usbportcfg is required, the other three are
// optional.  The maps are read once per process, as soon as usbportcfg reads
// non-zero; until then they are read again on every call.
//
// An eSATA disk that an expansion-unit host lists in the vexo_device_list key
// of its /sys/class/scsi_host/host*/vexo_pm_info is an expansion-unit disk.
#ifndef VEXO_DISK_PORT_H
#define VEXO_DISK_PORT_H

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum DISK_PORT_TYPE {
    DISK_PORT_UNKNOWN = 0,   // bad name, not an sd device, or no USB map
    DISK_PORT_INTERNAL = 1,  // bit set in internalportcfg
    DISK_PORT_ESATA = 2,     // bit set in esataportcfg, not listed by an expansion unit
    DISK_PORT_EUNIT = 3,     // bit set in esataportcfg, listed by an expansion unit
    DISK_PORT_USB = 4,       // bit set in usbportcfg
    DISK_PORT_BOOT = 5,      // a name beginning "vexoboot"
    DISK_PORT_ISD = 6,       // a name beginning "isd"
    DISK_PORT_CACHE = 7,     // bit set in cacheportcfg
    DISK_PORT_OTHER = 8,     // an sd device in none of the maps
} DISK_PORT_TYPE;

// The error code of an expansion-unit disk list that does not fit the caller's buffer.
#define VEXO_DISK_PORT_E_NOROOM 0xBE00

// The port kind of a device name or path (/dev/sdc3, sdc); a partition number
// is ignored.  Never fails: every failure is DISK_PORT_UNKNOWN.  The eSATA map
// is tested first, so a disk in both the eSATA and the internal map is an
// eSATA or expansion-unit disk.
DISK_PORT_TYPE VEXODiskPortTypeGet(const char *szDevice);

// Writes the names (without "/dev/") of the disks that expansion-unit hosts
// list, each followed by one blank, hosts in alphabetical order; with bOpen
// only the disks whose /dev node opens read-write.  A list item is "/dev/"
// and 1 to 15 letters; the items of a host are separated by ",", and the
// first item of another form (also a name of more letters) ends that host's
// list.  0 when at least one disk was written; -1 when none was, for a null
// buffer or a size below 1 (0x0D00), an unreadable /sys/class/scsi_host/, or
// when a name does not fit the text so far (0xBE00; a last name that just fits
// without its blank is cut by the buffer's end).
int VEXODiskPortEnumEunit(int bOpen, char *szBuf, int cbBuf);

// Pushes the names of the present block devices (/sys/block) of that kind
// into *ppList (which may be replaced) and sorts the list byte-wise.  0 (also
// when none is present), or -1 for a kind that has no devices (8 and unknown
// kinds), a null list, or a failed directory read.
int VEXODiskPortEnum(DISK_PORT_TYPE type, VLIBC_SZLIST **ppList);

// The same names as one text, each followed by one blank, cut by the buffer's
// end.  The buffer is only written when some device matches the kind's name
// pattern.  0 or -1 as VEXODiskPortEnum.
int VEXODiskPortEnumSimple(DISK_PORT_TYPE type, char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif

#endif
