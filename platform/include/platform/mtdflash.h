// The flash driver of units whose boot images live in raw flash memory: the
// MTD devices "/dev/mtd0" to "/dev/mtd7", one per flash partition, and the
// driver's own requests on them for the partition table.  The geometry of a
// device (MEMGETINFO) is the kernel's standard request.
//
// The driver's requests encode a 32-bit argument word in their size field,
// whatever the record they take: the argument is always a pointer to the
// record below.  Built with the kernel's _IOC macros, so they hold on whatever
// platform this is built for.  Usable from C and C++ (the device's test
// stand-in is written in C).
#ifndef PLATFORM_MTDFLASH_H
#define PLATFORM_MTDFLASH_H

#include <stdint.h>
#include <sys/ioctl.h>

// Device of partition n: this prefix followed by n.
#define VEXO_MTD_DEVICE_PREFIX "/dev/mtd"
// The device that takes the table requests.
#define VEXO_MTD_TABLE_DEVICE "/dev/mtd0"
#define VEXO_MTD_PARTITIONS 8

// One partition as the driver reports it: its size and the bytes of it in use.
typedef struct {
    uint32_t size;
    uint32_t used;
} VEXO_MTD_PART_USAGE;

// The answer of VEXO_MTD_IOC_PART_INFO: the partitions in device order.
typedef struct {
    VEXO_MTD_PART_USAGE part[VEXO_MTD_PARTITIONS];
} VEXO_MTD_PART_TABLE;

// The argument of VEXO_MTD_IOC_PARTITION: the size of every partition in
// erase blocks, in device order.
typedef struct {
    uint32_t blocks[VEXO_MTD_PARTITIONS];
} VEXO_MTD_PART_BLOCKS;

#ifdef __cplusplus
static_assert(sizeof(VEXO_MTD_PART_TABLE) == 64, "the driver answers 8 pairs of 32-bit words");
static_assert(sizeof(VEXO_MTD_PART_BLOCKS) == 32, "the driver takes 8 32-bit block counts");
#else
_Static_assert(sizeof(VEXO_MTD_PART_TABLE) == 64, "the driver answers 8 pairs of 32-bit words");
_Static_assert(sizeof(VEXO_MTD_PART_BLOCKS) == 32, "the driver takes 8 32-bit block counts");
#endif

#define VEXO_MTD_IOC_TYPE 'M'
// Reads the partition table (a VEXO_MTD_PART_TABLE).
#define VEXO_MTD_IOC_PART_INFO _IOC(_IOC_READ, VEXO_MTD_IOC_TYPE, 0x1A, sizeof(uint32_t))
// Formats the flash as a whole: a uint32_t, the number of erase blocks it has.
#define VEXO_MTD_IOC_FORMAT _IOC(_IOC_WRITE, VEXO_MTD_IOC_TYPE, 0x18, sizeof(uint32_t))
// Lays the partitions out anew (a VEXO_MTD_PART_BLOCKS).
#define VEXO_MTD_IOC_PARTITION _IOC(_IOC_WRITE, VEXO_MTD_IOC_TYPE, 0x19, sizeof(uint32_t))

// The flash of the fixed-geometry units: 967 erase blocks of 16384 bytes.
#define VEXO_MTD_FIXED_ERASE_BLOCK 16384u
#define VEXO_MTD_FIXED_UNITS 967u

#endif
