// The Marvell SoC SATA driver's own way of taking ATA commands: the block it
// expects with SCSI_IOCTL_SEND_COMMAND (the request number comes from the
// system's <scsi/scsi_ioctl.h>).  The driver answers through the same block.
// Usable from C and C++ (the disk's test stand-in is written in C).
#ifndef PLATFORM_MVSATA_H
#define PLATFORM_MVSATA_H

#include <assert.h>  // static_assert in C
#include <stdint.h>

// The text the driver gives as its SCSI host's proc_name.
#define MVSATA_PROC_NAME "mvSata\n"

// Bytes of command data in a request, and the lengths both directions carry.
#define MVSATA_CMD_DATA_SIZE 540

// Places in the command data.
#define MVSATA_OP 0          // always MVSATA_OP_ATA
#define MVSATA_SUBOP 4       // always MVSATA_SUBOP_TASKFILE
#define MVSATA_ATA_CMD 6     // ATA command register
#define MVSATA_ATA_SECTOR 7  // sector number (LBA low)
#define MVSATA_ATA_FEATURE 8 // feature register
#define MVSATA_ATA_COUNT 9   // sector count register; CHECK POWER MODE's answer
#define MVSATA_DATA 6        // where a 512-byte answer begins

#define MVSATA_OP_ATA 0x0C
#define MVSATA_SUBOP_TASKFILE 6

// One request: both lengths are MVSATA_CMD_DATA_SIZE, native byte order.
typedef struct {
    uint32_t inlen;
    uint32_t outlen;
    uint8_t data[MVSATA_CMD_DATA_SIZE];
} MVSATA_ATA_REQUEST;

static_assert(sizeof(MVSATA_ATA_REQUEST) == 548, "the driver takes a 548-byte request");
static_assert(MVSATA_DATA + 512 <= MVSATA_CMD_DATA_SIZE, "a sector fits the answer");

#endif
