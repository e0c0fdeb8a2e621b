// Partitions of a disk as the platform's partitioning tool reports them, and
// the table of known partition layouts.
//
// Every disk that holds a storage space has an MS-DOS layout: partition 1 the
// system (a member of md0 on units that support RAID), partition 2 swap (md1),
// partition 3 or logical partitions 5 and up the data.  A fixed table of known
// layouts, each with a layout version, decides how a new disk is partitioned
// and which version a disk or the unit carries.  Sizes and positions are in
// 512-byte sectors.
#ifndef VEXO_PARTITION_H
#define VEXO_PARTITION_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// One partition of a layout.
typedef struct PARTITION_LAYOUT_PART {
    uint64_t ullStart;
    uint64_t ullSize;
    uint32_t type;  // 0x83 Linux, 0x82 Linux swap, 0xfd Linux RAID autodetect
} PARTITION_LAYOUT_PART;

// The start and size of a data partition 3, which the layout leaves open.
#define PARTITION_LAYOUT_ANY UINT64_MAX

// One row of the layout table.
typedef struct PARTITION_LAYOUT {
    uint32_t version;        // 1, 2, 3, 5, 6 or 7
    uint32_t raid;           // 1 for units that support RAID ("supportraid")
    uint64_t ullSysSize;     // partition 1's size
    uint64_t ullSwapSize;    // partition 2's size
    uint64_t ullDataGap;     // free sectors between the end of partition 2 and the data partition
    PARTITION_LAYOUT_PART part[3];  // partitions 1, 2 and 3
    uint32_t buildin;        // 1 for units with built-in storage ("support_buildin_storage")
} PARTITION_LAYOUT;

#define PARTITION_LAYOUT_COUNT 11
// The table, searched in row order; callers read a row by its index.
extern const PARTITION_LAYOUT gPartitionLayoutTable[PARTITION_LAYOUT_COUNT];

// Kinds of partition table.
enum {
    PARTITION_TABLE_NONE = 1,   // no 0x55 0xAA signature in sector 0
    PARTITION_TABLE_MSDOS = 2,
    PARTITION_TABLE_GPT = 3,    // an MS-DOS table with a protective entry of type 0xEE
};

// Start sector and type id of partition iPart (1 and up) of the disk (with or
// without its "/dev/" prefix), from the first line of the platform's sfdisk
// listing; returns its size in 512-byte sectors.  -1 (out values untouched) for
// bad arguments (both out pointers are required), a disk name too long for the
// command, a tool that cannot be run, or a missing or short line.
int64_t RCPartitionConfigs(int iPart, const char *szDisk, uint64_t *pStart, int *pType);

// The kind of partition table in sector 0 of the disk (PARTITION_TABLE_).  0, or -1.
int VEXOPartitionTableTypeGet(const char *szDisk, int *pKind);
// 1 when partitions 1 and 2 of the disk equal those of a row with this RAID
// flag and the unit's built-in-storage flag (start, size and type), writing the
// row's version when pVersion is given; 0 otherwise, also for a null disk or
// one whose partitions cannot be read.
int VEXOPartitionCheckLayout(const char *szDisk, int raid, int *pVersion);
// The index of the row with this version (0 stands for 7), RAID flag and the
// unit's built-in-storage flag, or -1.
int VEXOPartitionLayoutIndexGet(int version, int raid);
// The layout version of the unit: that of the first member of md0 that
// matches a row, else of the first internal disk that matches (and on RAID
// units is a member of an array below md100), else 7.  0, or -1.
int VEXOPartitionVersionGet(int *pVersion);
// The one layout version all listed disks carry.  0, or -1 (logged) when a disk
// matches no row or carries another version than the disk before it.
int VEXOPartitionLayoutGetByDisk(const VLIBC_SZLIST *pDisks, int *pVersion);

// --- writing partition tables through the platform's sfdisk.  Every change is
// one run of the tool, its exit status decides; these functions log their
// failures and set no error code of their own.

// One partition to create.
typedef struct PARTITION_PARAM {
    int32_t num;       // partition number
    uint32_t type;     // partition type id
    uint64_t ullGap;   // free sectors between the end of the previous partition (partition 1: the
                       // start of the disk) and this one
    uint64_t ullSize;  // sectors; 0: up to the end of the disk
} PARTITION_PARAM;

// Modes of VEXOPartitionExec.
enum {
    PARTITION_EXEC_CREATE = 1,
    PARTITION_EXEC_EMPTY = 2,
};
// Flags of VEXOPartitionCreate; with both only the data partition is made.
enum {
    PARTITION_CREATE_SYSTEM = 1,  // partitions 1 and 2
    PARTITION_CREATE_DATA = 2,    // partition 3
};
// Kinds of VEXOPartitionClean.
enum {
    PARTITION_CLEAN_SYSTEM = 1,  // partitions 1 and 2
    PARTITION_CLEAN_DATA = 2,    // partitions 3 to 128
    PARTITION_CLEAN_ALL = 3,
};

// Writes an MS-DOS signature on the disk.  0, or -1.
int VEXOPartitionTableAdd(const char *szDisk);
// Deletes the partitions of the kind (any other kind deletes nothing), then
// writes the signature; a failure of either is only logged.  0, or -1 for a
// null disk.
int VEXOPartitionClean(const char *szDisk, int kind);
// Wipes the RAID superblock of partition iPart (1 and up) of the disk.  0, or -1.
int VEXOPartitionSuperblockClean(const char *szDisk, int iPart);
// Creates (PARTITION_EXEC_CREATE; partition 1 after the signature) or empties
// (PARTITION_EXEC_EMPTY) the partition; the tool's output goes to
// /tmp/partition.<disk name> or /tmp/partition_create.<disk name>.  0, or -1.
int VEXOPartitionExec(int mode, const char *szDisk, const PARTITION_PARAM *pParam);
// Creates the system partitions 1 and 2 after the signature, or the data
// partition 3 (up to the end of the disk, or at the size the HA library gives
// it while HA runs), by the layout row of the version (null: the unit's) and
// the unit's RAID capability, which also picks the types (fd with RAID; 83,
// 82 and 83 without).  0, or -1.
int VEXOPartitionCreate(const char *szDisk, int flags, const int *pVersion);
// Creates logical partition iPart (5 and up) of ullSize sectors (0: up to the
// end; while HA runs the HA library's size of partition 2 when it gives one)
// 16096 sectors behind the partition before it.  Partition 5 first deletes
// the data partitions and, on an MS-DOS table, makes partition 3 the extended
// partition over the disk but a reserved end; on a GPT table it goes behind
// partition 2 and the layout's data gap.  The tool's output is appended to
// /var/log/partition; a failed run is tried once more.  0, or -1.
int VEXOPartitionLogicalCreate(const char *szDisk, const int *pVersion, int iPart, uint64_t ullSize, uint32_t type);

#ifdef __cplusplus
}
#endif

#endif
