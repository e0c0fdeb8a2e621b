// The chip's GPIO file: one word written, the input read back as key gpio.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_gpio_file");

extern "C" int EboxGpioFileWrite(EBOX_HANDLE *pHandle, unsigned int word) {
    if (!pHandle) {
        return 0;
    }
    char text[16];
    int len = snprintf(text, sizeof text, "0x%x", word);
    // Write-only and truncating, never created: the file belongs to the kernel.
    // path-ok: /sys: the unit's GPIO file
    vlibc::UniqueFd fd(open(pHandle->szGpioPath, O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) {
        return 0;
    }
    ssize_t n;
    do {
        n = write(fd.get(), text, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? 1 : 0;
}

namespace vexoebox {

bool GpioFileRead(const EBOX_HANDLE *h, unsigned *pValue) {
    char text[kIdSize];
    if (!InfoKeyGet(h->szGpioPath, "gpio", text, sizeof text) || !text[0]) {
        return false;
    }
    *pValue = static_cast<unsigned>(strtoul(text, nullptr, 16));
    return true;
}

}  // namespace vexoebox
