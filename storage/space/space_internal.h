// Shared by the units of the space records: fixed-field copies and the steps
// of the space enumeration.
#ifndef VEXO_SPACE_INTERNAL_H
#define VEXO_SPACE_INTERNAL_H

#include <stdio.h>

#include <memory>
#include <string_view>

#include "vexo/space.h"
#include "vexo/space_block.h"
#include "vexo/space_build.h"
#include "vexo/space_task.h"
#include "vlibc/szlist.h"

namespace vexospace {

// Whether the files of /tmp/space may be used: the folder is missing (false, errno ENOENT) or a
// directory of root's own that nobody else may write in (true); anything else at its name
// (another user's entry, root's folder left open to others) is replaced by an empty folder of
// root's first (and so there is nothing to read).  False with errno when no folder of root's can be had.
bool SpaceTmpFolderUsable();

// A space list freed with its owner.
struct SpaceInfoFree {
    void operator()(SPACE_INFO *p) const { VEXOSpaceInfoFree(p); }
};
using SpacePtr = std::unique_ptr<SPACE_INFO, SpaceInfoFree>;

// Copies text into a fixed field, cut to the field's size less its NUL.
template <size_t N>
inline void SetField(char (&field)[N], std::string_view text) {
    snprintf(field, N, "%.*s", int(text.size() < N ? text.size() : N - 1), text.data());
}

// An owned string list; a push may move its block.
using ListPtr = std::unique_ptr<VLIBC_SZLIST, decltype(&VLIBCSzListFree)>;
inline ListPtr NewList(int cbInit) { return ListPtr(VLIBCSzListAlloc(cbInit), VLIBCSzListFree); }
inline bool Push(ListPtr &list, const char *item) {
    VLIBC_SZLIST *raw = list.release();
    const int rc = VLIBCSzListPush(&raw, item);
    list.reset(raw);
    return rc >= 0;
}
// An owned super block record.
using BlockPtr = std::unique_ptr<VEXO_BLOCK, decltype(&VEXOSpaceBlockFree)>;

inline bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Sends {stage, a new list holding szPath (empty for null), pSpace} to the
// callback when there is one.  0, or -1 when the list cannot be made (logged:
// "failed to alloc disks"; nothing is sent).
int ProgressSendPath(SPACE_PROGRESS_CB pfnProgress, int stage, const char *szPath, SPACE_INFO *pSpace);

// A full detailed copy of a map record: its arrays read afresh, its volume
// group copied with the logical volumes' sizes, size, device type, status and
// container type decided.  Null when no record can be allocated.
SPACE_INFO *DetailedCopy(const SPACE_INFO &map);
// A light copy: the map record's fields without arrays or volume group.
SPACE_INFO *LightCopy(const SPACE_INFO &map);
// A copy of a volume-group record (physical and logical volumes too), share
// count 0; null when it cannot be allocated.
LVM_VG_INFO *VgInfoDup(const LVM_VG_INFO &vg);
// A copy of a RAID list in the same order, share count 0; null for an empty
// list or when a copy cannot be allocated.
RAID_LIST *RaidListDup(const RAID_LIST *list);
// The space a building-space file describes; null when no record can be allocated.
SPACE_INFO *FromBuilding(const SPACE_BUILD_INFO &build);

}  // namespace vexospace

#endif
