// The device kind of a disk for its SMART commands.
#include "vexo/disk.h"

// Every disk of this system speaks ATA commands, directly or through its driver.
extern "C" int DiskDeviceTypeGet(const char *) { return DISK_DEVICE_TYPE_ATA; }
