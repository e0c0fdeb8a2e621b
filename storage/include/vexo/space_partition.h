// The planned data partitions of a space: one element per partition number,
// with its size and the disks that carry it, so that the partitions of one
// number on several disks can form one md array.
#ifndef VEXO_SPACE_PARTITION_H
#define VEXO_SPACE_PARTITION_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// The partition number of an element whose disks are used whole.
#define SPACE_PARTITION_WHOLE_DISK (-1)

// One planned data-partition number (a singly linked list, appended at the end).
typedef struct SPACE_PARTITION {
    int32_t num;          // 3: the one primary data partition; 5 and up: logical; -1: whole disks
    uint64_t ullSize;     // sectors
    VLIBC_SZLIST *pDisks; // the disks' device paths, as given (/dev/sda)
    struct SPACE_PARTITION *pNext;
} SPACE_PARTITION;

// Pushes one device path per disk of every element, in order, into *ppList
// (which may be replaced): the disk itself for partition -1, else the path of
// that partition of the disk.  0, or -1 for bad parameters (logged) or a path
// that cannot be formed or is longer than 15 characters (what was pushed stays).
int VEXOSpacePartitionDump2List(const SPACE_PARTITION *pPlan, VLIBC_SZLIST **ppList);
// Frees a plan with each element's disk list; null allowed.
void VEXOSpacePartitionListFree(SPACE_PARTITION *pPlan);

#ifdef __cplusplus
}
#endif

#endif
