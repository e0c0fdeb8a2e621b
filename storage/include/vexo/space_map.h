// The space map file: every storage space of the unit with its space path,
// reference path, md arrays, volume group and the volumes and iSCSI targets it
// carries, as XML in /tmp/space/space_mapping.xml.  Readers take no lock: the
// file is only ever replaced by a rename.
#ifndef VEXO_SPACE_MAP_H
#define VEXO_SPACE_MAP_H

#include "vexo/space.h"
#include "vexo/space_meta.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPACE_MAP_FILE "/tmp/space/space_mapping.xml"

// Reads a map file (the path must contain ".xml") and appends one record per
// space element to *ppList, in document order.  The records carry what the
// file says: paths, space type, the arrays (by path, level and UUID) and the
// volume group with its logical volumes; nothing is read from the system.  The
// number of records (0 when the file does not exist), or -1 (nothing appended).
int SpaceMapFileParse(const char *szPath, SPACE_INFO **ppList);

// Under the named lock "space" (taken for 50 s at most; else 0x0400): writes
// the map of the spaces through its .tmp file, the dated copy
// /etc/space/space_history_<local time>.xml with the arrays' member disks
// (keeping the 20 greatest names), and, once the copy is written, the space
// meta file from the meta records.  Attribute values are XML-escaped.  A step
// that cannot be written whole removes its .tmp file and leaves the file it
// would replace.  0, or -1 when the map or the dated copy was not written.
int SpaceMapFileWrite(const SPACE_INFO *pSpaces, const SPACE_META *pMetas);

// The space of the current map that holds the array, taken out for a map
// being rebuilt: a pool, SSD cache or unused space first, else a volume or LUN
// that lives on its own device (space path = device path); never one whose
// space path the new list already has.  A pool, SSD cache or unused space
// gets its reference mark back (@storage_pool, @ssd_cache, @unused).  1 with
// *ppSpace set (the caller frees it), 0 when none can be taken, -1 when the
// current spaces cannot be listed.
int SpaceSplitFromOldMap(const RAID_INFO *pRaid, const SPACE_INFO *pNewList, SPACE_INFO **ppSpace);

// Rebuilds the map and the space meta file from the live system: the md
// arrays with the super blocks on their disks, the volume groups and the pool
// metadata, and on a unit without RAID its ext3/ext4 data partition.  Arrays
// without members keep their space from the current map.  The number of
// spaces written, or -1.
int VEXOSpaceMapFileDump(void);

#ifdef __cplusplus
}
#endif

#endif
