// The temperature of a disk.
#include "vexo/disk.h"
#include "vlibc_internal.h"

VLIBC_UNIT("disk_temperature_get");

// The temperature comes from the disk's SMART values, which this library does
// not read yet: every temperature is unknown until the SMART readers replace
// this unit.
extern "C" int VEXODiskTemperatureGet(const char *szDevPath) {
    (void)szDevPath;
    return -1;
}
