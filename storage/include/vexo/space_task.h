// Space tasks carried out on a space's md arrays, and the services beside them.
#ifndef VEXO_SPACE_TASK_H
#define VEXO_SPACE_TASK_H

#include "vexo/raid.h"
#include "vexo/space_block.h"

#ifdef __cplusplus
extern "C" {
#endif

// The space super block of an array, from the first of its members (in the
// record's order) that has one; a member that cannot be read is passed by.
// 1 read, 0 none, -1 for a missing argument.
int VEXOSpaceRaidBlockGet(const RAID_INFO *pRaid, VEXO_BLOCK *pBlock);

#ifdef __cplusplus
}
#endif

#endif
