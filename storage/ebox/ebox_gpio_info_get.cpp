// One GPIO read through a handle, inside the chip's semaphore when asked.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_gpio_info_get");

extern "C" int EboxGpioInfoGet(int index, EBOX_HANDLE *pHandle, unsigned int *pValue, int lock) {
    if (!pHandle) {
        return 0;
    }
    if (!pHandle->ops.GpioRead) {
        return 1;
    }
    auto read = [&] {
        if (!pHandle->ops.GpioRead(pHandle, index, pValue)) {
            VLIBC_LOG(LOG_ERR, "Read GPIO fail");
            return 0;
        }
        return 1;
    };
    return lock ? vexoebox::Transaction(kUnit, pHandle, vexoebox::Report::kLog, read) : read();
}
