// One GPIO write through a handle, inside the chip's semaphore when asked.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_gpio_info_set");

extern "C" int EboxGpioInfoSet(EBOX_HANDLE *pHandle, unsigned int value, int lock) {
    if (!pHandle) {
        return 0;
    }
    if (!pHandle->ops.GpioWrite) {
        return 1;
    }
    auto write = [&] {
        if (!pHandle->ops.GpioWrite(pHandle, value)) {
            VLIBC_LOG(LOG_ERR, "Write GPIO fail");
            return 0;
        }
        return 1;
    };
    return lock ? vexoebox::Transaction(kUnit, pHandle, vexoebox::Report::kLog, write) : write();
}
