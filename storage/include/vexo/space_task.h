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

// The address of szSymbol in a library opened at run time, or null.  The
// library (szLibPath, needed only then) is opened on the first symbol, with
// lazy binding and never to be unloaded, and its handle kept in *ppHandle; a
// symbol that cannot be found leaves a handle opened for it unkept.  Errors:
// 0x0D00 bad arguments, 0x0900 the library does not open, 0x8000 no such
// symbol (both logged).
void *VEXOSpaceLibSymbolGet(void **ppHandle, const char *szLibPath, const char *szSymbol);
// Drops the reference of a handle from VEXOSpaceLibSymbolGet; null allowed.
void VEXOSpaceLibClose(void *pHandle);

#ifdef __cplusplus
}
#endif

#endif
