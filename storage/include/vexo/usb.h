// Removable devices: the hot-plug tables of USB and eSATA devices, the kernel's
// USB device list, the local USB ID list, card readers and USB backup disks.
//
// The hot-plug handling announces devices in /tmp/usbtab and /tmp/satatab:
// text lines whose first token (up to a blank, '=', tab or line end) is a
// kernel device name.  /tmp/usbtab lines are key=value, the value ending in
// "/<bus number>/<device number>".  The tables are replaced whole by their
// writer and read here without locks.
#ifndef VEXO_USB_H
#define VEXO_USB_H

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_USB_TABLE "/tmp/usbtab"
#define VEXO_SATA_TABLE "/tmp/satatab"
#define VEXO_CARDREADER_LIST "/tmp/cardreader"
#define VEXO_USB_ID_FILE "/usr/vexo/etc.defaults/usb.map"

// Device kinds by name, also the kind bits of VEXOUSBDevEnum.
typedef enum USBDEV_TYPE {
    USBDEV_OTHER = 0x1,    // a name of no listed prefix (kind only)
    USBDEV_DISK = 0x2,     // "sd" and "usb" names
    USBDEV_PRINTER = 0x4,  // "lp" names
    USBDEV_IP = 0x8,       // "ip" names
    USBDEV_ESATA = 0x10,   // "sd" names of /tmp/satatab (enumeration bit only)
} USBDEV_TYPE;

// One USB device as the kernel's device list describes it.
typedef struct USB_DEV_INFO {
    int type;       // USBDEV_TYPE of the device name
    int bus;        // "T:" Bus
    int level;      // "T:" Lev
    int devNum;     // "T:" Dev#
    int speed;      // "T:" Spd in whole Mbit/s (1.5 reads as 1)
    int cls;        // "I:" Cls, 0 when the record has no interface line
    int subCls;     // "I:" Sub
    int port;       // "T:" Port
    int vendorId;   // "P:" Vendor
    int productId;  // "P:" ProdID
    int ifCount;    // "C:" #Ifs
    char szDriver[128];
    char szManufacturer[128];  // from the ID file when it names the vendor, else "S:" Manufacturer
    char szProduct[128];       // from the ID file when it names the product, else "S:" Product
    char szSerial[128];        // "S:" SerialNumber
    char szId[128];  // "%04lx:%04lx:%s" of vendor, product and serial; written only when all three are there
} USB_DEV_INFO;

// Lists the device names of the tables: USBDEV_DISK, USBDEV_PRINTER and
// USBDEV_IP names from /tmp/usbtab, USBDEV_ESATA names from /tmp/satatab, in
// file order.  A disk is listed only when its /dev node opens.  A name needs
// sizeof(char *) + its length + 1 bytes: with ppBlock NULL and cbBlock 0 the
// call only adds them up into *pcbNeed; otherwise ppBlock[i] points at the
// i-th name, the names stored from the block's end downwards.  The number of
// names, or -1 (0x0D00 bad arguments, 0x0100 the block is too small, 0x0900
// a table cannot be opened, 0x0A00 it cannot be read).  A missing table lists
// nothing.
int VEXOUSBDevEnum(int kinds, char **ppBlock, int cbBlock, int *pcbNeed);

// The bus and device number of a device name from /tmp/usbtab.  0 or -1.
int VEXOUSBIGetNumByName(const char *szName, int *pBus, int *pDevNum);

// The record of a USB device from the kernel's device list.  A device whose
// node reports no medium fails at once.  0, or -1 (0x0D00 no name, or no bus
// and device number; no code when the list lacks the device).
int VEXOUSBDevGetInfo(const char *szName, USB_DEV_INFO *pInfo);
// The record of the device with that bus and device number.  0 or -1.
int USBDevInfoFromProc(const char *szName, USB_DEV_INFO *pInfo, int bus, int devNum);

// The vendor name and, when the ID file lists it under the vendor, the
// product name of a vendor and product id; each buffer is written only with a
// name found.  Vendor 0x1D6B (the Linux root hubs) is left alone: 0.  0 when
// the vendor's product lines were looked through, -1 when the file ended first
// (also after the vendor name was written) or cannot be opened (0x0900).
int VEXOUSBDevLookup(int vendorId, char *szVendor, int cbVendor, int productId, char *szProduct, int cbProduct);

// The item that follows the first item equal to szKey; NULL when the key is
// absent or the last item.
const char *SzListValueAfterKey(const VLIBC_SZLIST *pList, const char *szKey);

// 1 when the disk is a card reader: its sysfs flag vexo_cardreader reads "1",
// or (without the flag) its sysfs device lies under the path that the first
// line of /tmp/cardreader names.  Else 0.
int VEXOUSBIsCardReader(const char *szName);

// 0 when the disk is a USB backup disk: partition 1 of its MBR is of type
// 0x07, 0x0B or 0x83 and starts at sector 16065, and sector 16064 (read into
// szBuf, 512 bytes) begins with "U6S5B4B3K2P1M0G" and a zero byte.  *pFsType
// gets the FS_TYPE of the partition when the type and start match: 4 for
// 0x07, 1 for 0x0B, for 0x83 the reiserfs variant (0), the ext kind, or the
// factory defaultfs when it is one of those (else -1).  -1 otherwise.
int VEXOUSBBkpIsDevBkpDisk(const char *szDevPath, char *szBuf, int *pFsType);

#ifdef __cplusplus
}
#endif

#endif
