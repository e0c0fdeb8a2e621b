// The space map file: every storage space of the unit with its space path,
// reference path, md arrays, volume group and the volumes and iSCSI targets it
// carries, as XML in /tmp/space/space_mapping.xml.  Readers take no lock: the
// file is only ever replaced by a rename.
#ifndef VEXO_SPACE_MAP_H
#define VEXO_SPACE_MAP_H

#include "vexo/space.h"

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

#ifdef __cplusplus
}
#endif

#endif
