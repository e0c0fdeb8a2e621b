// The command interface of a disk.
#include "vexo/disk.h"
#include "vexo/smart.h"

// The device type decides first; the Marvell driver is asked about only when the disk is neither
// SAT nor SAS.
extern "C" SMART_CMD_INTERFACE SmartCommandInterfaceGet(const char *szDevPath) {
    switch (DiskDeviceTypeGet(szDevPath)) {
    case DISK_DEVICE_TYPE_SAT: return sat_command_interface;
    case DISK_DEVICE_TYPE_SAS: return sas_command_interface;
    }
    return VEXODiskIsMvSocDriver(szDevPath) == 1 ? marvell_command_interface : ata_command_interface;
}
