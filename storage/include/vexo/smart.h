// SMART: ATA commands to a disk for its SMART values and thresholds and its
// IDENTIFY data (serial number, firmware revision), and the reading of
// attribute raw values.
//
// A command reaches the disk through one of four interfaces, chosen per device
// by SmartCommandInterfaceGet: the drive-command ioctl (ATA), SCSI generic
// pass-through with ATA PASS-THROUGH(16) (SAT), the Marvell SoC SATA driver's
// own ioctl (Marvell), and SAS, which is a stub that fails every command.
//
// Failures are logged to syslog at priority 3 where said, and set the error
// state: 0x0D00 for a bad argument or command number, 0x0900 when the device
// cannot be opened, VEXO_DISK_E_IO (0x6C00) when a command failed or its
// answer is damaged, 0xD900 for every command to the SAS stub.
#ifndef VEXO_SMART_H
#define VEXO_SMART_H

#include <assert.h>  // static_assert in C
#include <stddef.h>
#include <stdint.h>

#include "vexo/disk.h"

#ifdef __cplusplus
extern "C" {
#endif

// Every data buffer handed to an interface is one sector.
#define SMART_SECTOR_SIZE 512

// Command numbers of the interfaces.
typedef enum SMART_CMD {
    SMART_CMD_ENABLE = 0,            // SMART ENABLE OPERATIONS
    SMART_CMD_READ_VALUES = 1,       // SMART READ DATA: 512 bytes
    SMART_CMD_READ_THRESHOLDS = 2,   // SMART READ THRESHOLDS: 512 bytes
    SMART_CMD_READ_SELFTEST_LOG = 3, // SMART READ LOG, the self-test log: 512 bytes
    SMART_CMD_CHECK_POWER_MODE = 4,  // 1 byte: the sector count register
    SMART_CMD_IDLE = 5,              // standby timer from the buffer's first byte (Marvell only)
    SMART_CMD_STANDBY = 6,           // STANDBY IMMEDIATE
    SMART_CMD_IDENTIFY = 7,          // IDENTIFY DEVICE: 512 bytes
    SMART_CMD_PIDENTIFY = 8,         // IDENTIFY PACKET DEVICE: 512 bytes
    SMART_CMD_PROBE = 9,             // does the interface answer at all; no data
    // SAS interface only.
    SMART_CMD_SCSI_IDENTIFY = 10,        // bytes 32-35: firmware revision
    SMART_CMD_SCSI_SERIAL = 11,          // byte 3: length, from byte 4: serial number
    SMART_CMD_SCSI_TEMPERATURE = 15,     // byte 9: temperature
    SMART_CMD_SCSI_MODE_SELECT = 18,
    SMART_CMD_SCSI_MODE_SENSE_CURRENT = 19,
    SMART_CMD_SCSI_MODE_SENSE_CHANGEABLE = 20,
} SMART_CMD;

// One entry of the attribute table.  The disk sends 16-bit fields low byte
// first; they sit at odd offsets, so every field is bytes.
typedef struct SMART_ATTRIBUTE {
    uint8_t id;  // 0: an empty entry
    uint8_t flags[2];
    uint8_t current;
    uint8_t worst;
    uint8_t raw[6];  // raw byte 0 first
    uint8_t reserved;
} SMART_ATTRIBUTE;

#define SMART_ATTRIBUTE_COUNT 30

// The sector of SMART READ DATA.  SmartValuesRead leaves the 16-bit fields
// (revision, offline_time, capability, the attributes' flags) in the host's
// byte order.
typedef struct SMART_VALUES {
    uint8_t revision[2];
    SMART_ATTRIBUTE attributes[SMART_ATTRIBUTE_COUNT];
    uint8_t offline_status;
    uint8_t selftest_status;
    uint8_t offline_time[2];  // seconds of an off-line data collection
    uint8_t vendor1;
    uint8_t offline_capability;
    uint8_t capability[2];
    uint8_t reserved[141];
    uint8_t checksum;  // the 8-bit sum of all 512 bytes is 0
} SMART_VALUES;

static_assert(sizeof(SMART_ATTRIBUTE) == 12, "a 12-byte attribute entry");
static_assert(sizeof(SMART_VALUES) == SMART_SECTOR_SIZE, "one sector");
static_assert(offsetof(SMART_VALUES, offline_time) == 364 && offsetof(SMART_VALUES, capability) == 368 &&
                  offsetof(SMART_VALUES, checksum) == 511,
              "the fields where the disk puts them");

// An interface: sends command cmd over the open device fd with a 512-byte
// buffer, which the data commands fill (CHECK POWER MODE: its first byte).
// 0, or -1.
typedef int (*SMART_CMD_INTERFACE)(int fd, unsigned int cmd, unsigned char *pBuf);

int ata_command_interface(int fd, unsigned int cmd, unsigned char *pBuf);
int sat_command_interface(int fd, unsigned int cmd, unsigned char *pBuf);
int marvell_command_interface(int fd, unsigned int cmd, unsigned char *pBuf);
int sas_command_interface(int fd, unsigned int cmd, unsigned char *pBuf);

// The interface for a device: SAT or SAS by its device kind, else Marvell when
// the disk hangs on the Marvell SoC SATA driver, else ATA.  Never NULL.
SMART_CMD_INTERFACE SmartCommandInterfaceGet(const char *szDevPath);

// Turns SMART on for the disk szDevPath open at fd.  0, or -1.
int SmartEnable(const char *szDevPath, int fd);
// SMART READ DATA into pValues.  0, or the interface's non-zero answer
// (-1 at once for SAS).
int SmartValuesRead(const char *szDevPath, int fd, SMART_VALUES *pValues);
// Opens the disk and reads its SMART values, enabling SMART and trying once
// more when the first read fails; with pThresholds (512 bytes) also the
// thresholds sector, which must carry a good checksum.  0, or -1.
int SmartDataRead(const char *szDevPath, SMART_VALUES *pValues, unsigned char *pThresholds);
// The firmware revision and the serial number from the disk's IDENTIFY data,
// without surrounding white space, each cut to its buffer's size - 1
// characters.  cbFirm must be at least 8 and cbSerial at least 20.  0, or -1.
int SmartFirmAndSerialRead(const char *szDevPath, char *szFirm, int cbFirm, char *szSerial, int cbSerial);

// Degrees Celsius: raw byte 0 of the first attribute 194 (temperature),
// respectively 190 (airflow temperature); -1 when the table has none.
int SmartTemperatureGet(const SMART_VALUES *pValues);
int SmartAirflowTemperatureGet(const SMART_VALUES *pValues);

// The raw value of an attribute as a number, written in decimal to szBuf
// (16 bytes): raw byte 0 for 190 and 194, else the 48-bit number of the raw
// bytes (byte 0 lowest).  -1 for null arguments.
int64_t SmartAttribRawValueParse(char *szBuf, const SMART_ATTRIBUTE *pAttr);
// The raw value read in the byte order of a named format ("msec24hour32",
// "raw64", "hex64", else the plain six raw bytes), cut by attribute (3, 5,
// 196: 16 bits; 9: 32 bits; 190, 194: raw byte 0), written in decimal to
// szBuf (SMART_RAW_TEXT_SIZE bytes).  -1 for null arguments.
#define SMART_RAW_TEXT_SIZE 24
int64_t SmartAttribRawValueFormat(char *szBuf, const SMART_ATTRIBUTE *pAttr, const char *szFormat);

// The 8-bit sum of the 512 bytes of a sector (0 for a sector whose checksum holds).
uint8_t SmartChecksum(const unsigned char *pSector);
// Copies cbLen (at most 64) bytes of an IDENTIFY text field to szDst with the
// two bytes of every 16-bit word exchanged, without leading and trailing
// white space.  szDst must hold cbLen + 1 bytes.
void SmartIdentifyStringCopy(char *szDst, const unsigned char *pSrc, int cbLen);

#ifdef __cplusplus
}
#endif

#endif
