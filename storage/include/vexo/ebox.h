// Expansion units: the port-multiplier chips behind the eSATA ports and the
// units they form.
//
// Each chip shows up as a SCSI host whose directory under /sys/class/scsi_host/
// holds vexo_pm_info (a key=value description: deviceid, EMID, Unique,
// vendorid, port_no, sata_host, vexo_device_list, error_handle,
// deepsleep_support) and vexo_pm_gpio (the chip's GPIO lines: a word written
// as "0x%x" selects a group or register or sets outputs; key gpio then reads
// the input).  A chip handle carries the operations its family and unit model
// support; a unit handle forwards to the unit's chips.  Everything is built
// afresh on every call; nothing is cached but the expansion-unit support
// answer of the BIOS device.
//
// Chips of one SCSI host serialise their GPIO transactions between processes
// through one System V semaphore per host (key 0x10953726 + host number),
// taken and given back with SEM_UNDO.
#ifndef VEXO_EBOX_H
#define VEXO_EBOX_H

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_EBOX_SCSI_HOST_DIR "/sys/class/scsi_host/"
#define VEXO_EBOX_UNIT_SEQ_FILE "/tmp/eunitseq"
#define VEXO_EBOX_SEM_KEY 0x10953726

// A GPIO step, a Wait or a Signal of a chip failed (also: the chip's
// error-handling state could not be read).
#define VEXO_EBOX_E_GPIO 0x2A00
// The operation needs another operation the handle does not have.
#define VEXO_EBOX_E_NOSLOT 0x2D00

// Modes of the LED operations.
enum {
    EBOX_RAID_LED_OFF = 0,
    EBOX_RAID_LED_1 = 1,
    EBOX_RAID_LED_2 = 2,
    EBOX_DISK_LED_OFF = 3,
    EBOX_DISK_LED_ON = 4,
};

struct EBOX_HANDLE;

// The operation slots of a handle, in slot order.  Every operation takes the
// handle first.  A null slot: the chip or unit does not support it.
// Results are 1 done / 0 failed unless said otherwise.
typedef struct EBOX_OPS {
    // 0: the command word that selects a GPIO group or register.
    int (*GpioCmdGet)(struct EBOX_HANDLE *pHandle, int index);
    // 1: a transformation of the words GpioWrite writes; no handle fills it.
    int (*GpioCmdGet2)(struct EBOX_HANDLE *pHandle, int value);
    // 2: reads a group or register.
    int (*GpioRead)(struct EBOX_HANDLE *pHandle, int index, unsigned int *pValue);
    // 3: writes a word.
    int (*GpioWrite)(struct EBOX_HANDLE *pHandle, unsigned int value);
    // 4: 1 on, 0 off, -1 error; pGiven (may be null: read it) is an input word already read.
    int (*IsPowerOn)(struct EBOX_HANDLE *pHandle, unsigned int *pGiven);
    // 5: bit mask of the failed fans, 0 none, -1 error.
    int (*WhichFanErr)(struct EBOX_HANDLE *pHandle, unsigned int *pGiven);
    // 6: the fan speed code (1, 4, 5 or 6).
    int (*FanSpeedGet)(struct EBOX_HANDLE *pHandle);
    // 7: the model text, "Vexotron-" and the model, or "Unknown" (a constant).
    const char *(*UniqueGet)(struct EBOX_HANDLE *pHandle);
    // 8: switches the unit on or off; 0 also when it already is.
    int (*PowerControl)(struct EBOX_HANDLE *pHandle, int on);
    // 9: mode EBOX_RAID_LED_OFF, _1 or _2.
    int (*LedRaidReadyControl)(struct EBOX_HANDLE *pHandle, int mode);
    // 10: mode EBOX_DISK_LED_OFF or _ON for one disk.
    int (*LedDiskStatusControl)(struct EBOX_HANDLE *pHandle, int mode, unsigned int index, int count);
    // 11: the same for all disks.
    int (*LedDiskStatusAllControl)(struct EBOX_HANDLE *pHandle, int mode);
    // 12: speed code 1-9.
    int (*FanControl)(struct EBOX_HANDLE *pHandle, int speed);
    // 13, 14: vendorid (cbBuf >= 1) and deviceid (cbBuf >= 32) of the info file.
    int (*VendorIdGet)(struct EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
    int (*DeviceIdGet)(struct EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
    // 15: number of failed power supplies (0-2), their bits (1, 2) in *pBits; -1 error.
    int (*RedundantPowerStatGet)(struct EBOX_HANDLE *pHandle, int *pBits);
    // 16: the disk device paths, separated by "," (cbBuf >= 128).
    int (*DiskPathGet)(struct EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
    // 17: 1 with *pInErrorHandling 0 or 1, 0 when it cannot be told.
    int (*ErrorProcessGet)(struct EBOX_HANDLE *pHandle, int *pInErrorHandling);
    // 18: 1 when the chip lists disks.
    int (*DeviceListExist)(struct EBOX_HANDLE *pHandle);
    // 19, 20: disks behind the chip (of a unit: of the whole unit) and fans of the
    // unit model; -1 for an unknown model.
    int (*MaxDiskGet)(struct EBOX_HANDLE *pHandle);
    int (*MaxFanGet)(struct EBOX_HANDLE *pHandle);
    // 21, 22: takes and gives back the chip's GPIO semaphore.
    int (*Wait)(struct EBOX_HANDLE *pHandle);
    int (*Signal)(struct EBOX_HANDLE *pHandle);
    // 23: mutes the power-supply buzzer (a unit: -1 when unsupported).
    int (*PsuBuzzerMute)(struct EBOX_HANDLE *pHandle);
    // 24, 25: the power button; 25 answers 1 disabled, 0 enabled, -1 error.
    int (*PowerBtnDisableSet)(struct EBOX_HANDLE *pHandle, int disable);
    int (*IsPowerBtnDisabled)(struct EBOX_HANDLE *pHandle);
    // 26: 1 when the power button can be disabled, 0 not, -1 error.
    int (*IsSupportPowerBtnDisable)(struct EBOX_HANDLE *pHandle);
    // 27: the mode switch, 0 or 1; -1 error, -2 in error handling.
    int (*SwitchModeGet)(struct EBOX_HANDLE *pHandle);
    // 28: the deep-sleep LED.
    int (*DeepSleepLedCtl)(struct EBOX_HANDLE *pHandle, int on);
    // 29: the disk lights.
    int (*LedDiskLight)(struct EBOX_HANDLE *pHandle, int on);
} EBOX_OPS;

// One chip, or a whole unit.
typedef struct EBOX_HANDLE {
    char szGpioPath[4096];  // the host directory and "vexo_pm_gpio"
    char szInfoPath[4096];  // the host directory and "vexo_pm_info"
    int hostNo;             // SCSI host number
    int Semid;              // the GPIO semaphore; negative: got again by the next Wait or Signal
    // A chip: the next chip of its unit.  A unit: the unit's first chip (the head).
    struct EBOX_HANDLE *pNext;
    EBOX_OPS ops;
} EBOX_HANDLE;

// One expansion-unit SCSI host, or after merging one unit.
typedef struct EBOX_HOST_INFO {
    char szVendorId[32];
    char szDeviceId[32];
    char szHostPath[4096];    // "/sys/class/scsi_host/hostN/"
    int hostNo;
    int unitSeq;              // unit number from /tmp/eunitseq (1 without one, 0 when no entry matched)
    int deepSleep;            // 1 when the unit supports deep sleep
    VLIBC_SZLIST *pDiskList;  // disk device paths; of a unit: all its chips' in chip order
    EBOX_HANDLE handle;       // a host: its chip handle; a unit: the unit handle
    struct EBOX_HOST_INFO *pNext;
} EBOX_HOST_INFO;

// --- hosts and units

// Builds the list of expansion units into *ppList (initially null): the
// hosts of /sys/class/scsi_host/ in alphabetical order, merged into units
// (head chip first, further chips by EMID).  The number of units, 0 when none
// formed (*ppList may then hold the hosts that were found: the caller frees
// whatever it holds), -1 for a null address or an unreadable directory.
int VEXOEboxHostInfoEnum(EBOX_HOST_INFO **ppList);
// Frees a host or unit list with its disk lists and chip chains (null allowed).
void VEXOEboxHostInfoFree(EBOX_HOST_INFO *pList);
// Merges a list of hosts into units: a new list (null when no unit formed);
// the hosts stay the caller's.  A unit's number is the 1-based position of
// the first /tmp/eunitseq entry that begins the name of its first disk.
EBOX_HOST_INFO *VEXOEboxHostInfoMerge(EBOX_HOST_INFO *pRaw);

// Fills the chip handle of the host directory szHostDir ("/" at its end):
// the operations its family and unit model support.  1, or 0 for null
// arguments, a host that is no expansion-unit host, or an info file without
// deviceid, EMID or Unique.
int VEXOEboxHandleGet(const char *szHostDir, EBOX_HANDLE *pHandle, int hostNo);
// Frees a chain of chip handles (null allowed).
void VEXOEboxHandleFree(EBOX_HANDLE *pChain);
// Fills the unit handle of a unit's head host, with a zeroed head chip handle
// in pNext (freed with VEXOEboxHandleFree).  1, or 0.
int VEXOEboxUnitHandleGet(const char *szHostDir, EBOX_HANDLE *pHandle, int hostNo);

// EMID or Unique of the handle's info file into szBuf (cbBuf >= 32).  1, or 0 (logged).
int VEXOEboxHostInfoDeviceEmidGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);
int VEXOEboxHostInfoDeviceUniqueGet(EBOX_HANDLE *pHandle, char *szBuf, int cbBuf);

// The position (from 0) of a disk path ("/dev/sdn") in its unit's disk list,
// with the unit model, a dash and the unit number ("KE206-1") in szBuf; -1
// when no unit lists it or expansion units are not supported.
int VEXOEunitDiskNameGet(const char *szDiskPath, char *szBuf, int cbBuf);

// 1 when this model drives expansion units and the host directory's chip
// lists disks, else 0.
int EboxHostIsEunit(const char *szHostDir);
// The same for "/sys/class/scsi_host/host<hostNo>/".
int EboxHostNoIsEunit(unsigned int hostNo);
// 1 when the host's or unit's IsPowerOn (nothing given) answers non-zero.
int EboxHostIsPowerOn(EBOX_HOST_INFO *pHost);

// --- chip access shared by both families

// The chip's GPIO semaphore, created with value 1 when it does not exist yet.  1, or 0.
int VEXOEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pId);
// Takes (blocking) and gives back the chip's semaphore.  1, or 0 (logged).
int VEXOEBox3xxxWait(EBOX_HANDLE *pHandle);
int VEXOEBox3xxxSignal(EBOX_HANDLE *pHandle);
// One read or write through the handle's GpioRead or GpioWrite, with lock
// inside Wait and Signal.  A handle without that slot answers 1 and touches
// nothing.  1, or 0 (logged).
int EboxGpioInfoGet(int index, EBOX_HANDLE *pHandle, unsigned int *pValue, int lock);
int EboxGpioInfoSet(EBOX_HANDLE *pHandle, unsigned int value, int lock);
// Writes one word to the chip's GPIO file as "0x%x".  1, or 0.
int EboxGpioFileWrite(EBOX_HANDLE *pHandle, unsigned int word);
// The Silicon Image output word as the inputs show it now (unlocked).  1, or 0.
int EBox3xxxAllInputInfoGet(EBOX_HANDLE *pHandle, unsigned int *pWord);
// The chip families by deviceid: Silicon Image 3726/3826 and Marvell 9705.
int EboxIs3xxx(const char *szDeviceId);
int EboxIs9705(const char *szDeviceId);
// Disks behind one chip and fans of the unit by the handle's model text; -1
// for an unknown model, a chip in error handling or one whose state cannot be read.
int EboxMaxDiskGet(EBOX_HANDLE *pHandle);
int EboxMaxFanGet(EBOX_HANDLE *pHandle);

#ifdef __cplusplus
}
#endif

#endif
