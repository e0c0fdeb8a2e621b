// Partitions of a disk as the platform's partitioning tool reports them.
#ifndef VEXO_PARTITION_H
#define VEXO_PARTITION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Start sector and type id of partition iPart (1 and up) of the disk (with or
// without its "/dev/" prefix), from the first line of the platform's sfdisk
// listing; returns its size in 512-byte sectors.  -1 (out values untouched) for
// bad arguments (both out pointers are required), a disk name too long for the
// command, a tool that cannot be run, or a missing or short line.
int64_t RCPartitionConfigs(int iPart, const char *szDisk, uint64_t *pStart, int *pType);

#ifdef __cplusplus
}
#endif

#endif
