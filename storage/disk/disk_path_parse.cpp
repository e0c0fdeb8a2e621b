// A disk device path as disk index, disk kind, index inside the unit and partition number.
#include <string.h>

#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vexo/ebox.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_path_parse");

namespace {

// The position (from 0) of a disk in its expansion unit's device list, -1
// when no unit lists it.
int EunitListPosition(const std::string &devPath) {
    char unitName[32];
    return VEXOEunitDiskNameGet(devPath.c_str(), unitName, sizeof unitName);
}

}  // namespace

extern "C" int DiskPortTypeToDiskType(int portType) {
    switch (portType) {
    case DISK_PORT_INTERNAL:
        return DISK_TYPE_INTERNAL;
    case DISK_PORT_ESATA:
        return DISK_TYPE_ESATA;
    case DISK_PORT_EUNIT:
        return DISK_TYPE_EUNIT;
    case DISK_PORT_USB:
        return DISK_TYPE_USB;
    case DISK_PORT_CACHE:
        return DISK_TYPE_CACHE;
    default:
        return -1;
    }
}

extern "C" int VEXODiskPathParse(const char *szPath, DISK_PATH_INFO *pInfo) try {
    if (!szPath || !pInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const DISK_PORT_TYPE port = VEXODiskPortTypeGet(szPath);
    if (port == DISK_PORT_UNKNOWN) {
        VLIBC_LOG(LOG_ERR, "bad paramters: unknown device, disk path: %s", szPath);
        return -1;
    }
    const char *work = strncmp(szPath, "/dev", 4) == 0 && szPath[4] == '/' ? szPath + 5 : szPath;
    char name[32];
    const int partition = VEXODiskPartitionNumGet(work, name, sizeof name);
    if (partition < 0) {
        return -1;  // a name without a number that does not fit 31 characters
    }
    const char *letters = strncmp(work, "sd", 2) == 0 ? work + 2 : work;
    int diskType = DiskPortTypeToDiskType(port);
    if (diskType < 0) {
        // Boot and isd devices and sd devices outside the maps.
        VLIBC_LOG(LOG_ERR, "Unknown diskType");
        diskType = DISK_TYPE_INTERNAL;
    }
    int diskIndex = letters[0] - 0x60;
    int unitIndex = 0;
    if (port == DISK_PORT_EUNIT) {
        unitIndex = letters[0] - 0x60;
        // A disk name of more than one letter: its place in its unit's list.
        // The list names whole disks, so a partition is looked up as its disk.
        const char *diskLetters = strncmp(name, "sd", 2) == 0 ? name + 2 : name;
        if (diskLetters[0] && diskLetters[1]) {
            std::string dev = vexodisk::DevPath(name).substr(0, 31);
            diskIndex = EunitListPosition(dev) + 1;
        }
    }
    pInfo->diskIndex = diskIndex;
    pInfo->diskType = diskType;
    pInfo->unitIndex = unitIndex;
    pInfo->partition = partition;
    return 0;
} VLIBC_CATCH_ALL(-1)
