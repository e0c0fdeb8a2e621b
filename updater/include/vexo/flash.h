// Boot images on units that keep them in raw flash memory: the flash
// partitions "/dev/mtd0" to "/dev/mtd7", saved into the update directory,
// written with the patch's images partition by partition, laid out anew when
// an image no longer fits, and written back from the saved copies.
//
// These functions work on the run's image table (gUpdt.images, gUpdt.cImages),
// its update directory and its group-update flag; row i of the table is the
// partition of device "/dev/mtd<i>".  All sizes are bytes unless they say erase
// blocks.
#ifndef VEXO_FLASH_H
#define VEXO_FLASH_H

#include <stddef.h>
#include <stdint.h>

#include "vexo/updater.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_FLASH_PARTS 8
// Saved partitions: "mtd_<name>" in this folder of the update directory.
#define UPDT_FLASH_BACKUP_DIR "b@ckup"

// One flash partition; a table holds 8, one record every 256 bytes.
typedef struct UPDT_FLASH_PART {
    char name[16];
    uint32_t offset;  // the sum of the sizes of the partitions before it
    uint32_t size;
    uint32_t used;    // bytes in use
    char reserved[256 - 28];
} UPDT_FLASH_PART;

// The erase block of the flash and its size (both set by the patch
// information), and the bytes copied or compared so far out of the total that
// UPDTCopyFile and UPDTVerifyFile report as progress (set by their caller).
extern uint32_t gEraseBlockSize;
extern uint32_t gFlashSize;
extern int64_t gFlashCopyDone;
extern int64_t gFlashCopyTotal;

// The 8 partitions' sizes and used lengths from the flash driver, names from
// the image table in row order, offsets accumulated: 8, or -1.
int UPDTMSysGetPartitionInfo(UPDT_FLASH_PART *pParts);
// Formats the flash (967 erase blocks) and lays out count (8) partitions of
// the given sizes in erase blocks: 0 or -1.
int UPDTMSysFormat(const int *pBlocks, int count);
// 1 for the partitions that are never moved nor lend erase blocks: "vexocfg",
// "vendor", "RedBoot Config", "FIS Directory" (case ignored); else 0.
int IsReservedPartition(const char *szName);
// Gives every row with a negative balance erase blocks from the rows that can
// spare the most, then moves starts and sizes of the rows after them: 0, or
// -1 when no row can lend.
int ErrUPDTAdjustPartitionSize(UPDT_IMAGE_INFO *pImages, int count);
// The index of the first record of that name (case ignored), or -1.
int GetIdxByName(const char *szName, const UPDT_FLASH_PART *pParts, int count);
// The device of a partition of the image table (case ignored), or NULL.
const char *SzUPDTGetDeviceByName(const char *szName);
// The CRC and size texts (the first two words of the checksum program's
// output, at most 15 characters each) into 16-byte buffers: 0 or -1.
int FileCksumGet(const char *szPath, char *szCrc, char *szSize);
// Fills an image row from the partition as it is: 0 (-1 on a null argument).
int ImageInfoFromPartition(UPDT_IMAGE_INFO *pImage, const UPDT_FLASH_PART *pPart);
// The image table from the partition table and the patch, with the erase
// block of the flash device: 0 or -1.
int UPDTInitPatchInfo(const UPDT_FLASH_PART *pParts, int count);
// The same for the fixed geometry (967 erase blocks of 16384 bytes).
int UPDTMSysInitPatchInfo(const UPDT_FLASH_PART *pParts, int count);
// Saves every partition into the backup folder of the update directory,
// cleared first: 0 or -1.
int UPDTBackupOldPartition(const UPDT_FLASH_PART *pParts, int count);
// Writes the images that need it, after laying the flash out anew when an
// image does not fit (then *pfRepartitioned is 1 and every row is written):
// 0 or -1.
int UPDTMSysDoPatch(const UPDT_FLASH_PART *pParts, int count, int *pfRepartitioned);
// Writes the saved partitions back, after restoring the old layout when the
// flash was laid out anew: 0 or -1.
int UPDTMSysRollBack(const UPDT_FLASH_PART *pParts, int count, int fRepartitioned);
// Copies szSource chunk by chunk into the existing szTarget (not created, not
// truncated: a flash device), or compares the two files chunk by chunk.  A
// source whose length is not cbExpected fails after the whole of it was
// copied or compared: 0 or -1.
int UPDTCopyFile(const char *szSource, const char *szTarget, int64_t cbExpected, size_t cbChunk);
int UPDTVerifyFile(const char *szFirst, const char *szSecond, int64_t cbExpected, size_t cbChunk);
// Compares dotted versions ("4.1.rc.2"): 1 when the first is higher, -1 when
// lower, 0 when equal or an argument is NULL.
int VersionStringCompare(const char *szFirst, const char *szSecond);

#ifdef __cplusplus
}
#endif

#endif
