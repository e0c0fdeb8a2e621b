// The temperature a disk reports.
#include <fcntl.h>

#include "vexo/disk.h"
#include "vexo/smart.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Asks a disk for its temperature only while sysfs reports it as running; otherwise the answer is
// -1. A SAS disk is read through ScsiTemperatureGet, others through their SMART values, with the
// airflow temperature as second choice.
VLIBC_UNIT("disk_temperature_get");

namespace {

// Readings above this are not temperatures.
constexpr int kMaxCelsius = 200;
// The temperature in the SAS interface's answer.
constexpr int kScsiTemperatureAt = 9;

int ScsiTemperatureGet(const char *szDevPath) {
    vlibc::UniqueFd fd(open(szDevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "open %s failed.", szDevPath);
        return -1;
    }
    unsigned char data[SMART_SECTOR_SIZE] = {};
    if (sas_command_interface(fd.get(), SMART_CMD_SCSI_TEMPERATURE, data) != 0) {
        VLIBC_LOG(LOG_ERR, "sas_command_interface get temp failed.");
        return -1;
    }
    // The byte is unsigned, so a reading lies between 0 and 255 and cannot be mistaken for the -1
    // of a failure.
    return data[kScsiTemperatureAt];
}

}  // namespace

extern "C" int VEXODiskTemperatureGet(const char *szDevPath) {
    if (!szDevPath || !DiskDeviceStateIsRunning(szDevPath)) {
        return -1;
    }
    int celsius;
    if (DiskDeviceTypeGet(szDevPath) == DISK_DEVICE_TYPE_SAS) {
        celsius = ScsiTemperatureGet(szDevPath);
    } else {
        SMART_VALUES values;
        if (SmartDataRead(szDevPath, &values, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "read value %s fail", szDevPath);
            return -1;
        }
        celsius = SmartTemperatureGet(&values);
        if (celsius == -1) {
            celsius = SmartAirflowTemperatureGet(&values);
        }
    }
    // A reading of 200 stays, 201 becomes 0, and -1 passes through as the failure value.
    return celsius > kMaxCelsius ? 0 : celsius;
}
